// Cost of reading tables of growing size into the index, and of one
// convert_segment_record after that, the record's segment named by the
// table's last line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "segment/conversion_table.h"
#include "record/hex_record.h"
#include "segment/segment_record.h"

namespace {

// Shared by both table benchmarks: each opens it on a freshly written table, uses it, then closes
// it at the end.
velnor::LineFile table;
velnor::LinePiece record;
velnor::LinePiece table_piece;

std::string write_table(long lines) {
  const std::string path = "/tmp/velnor-bench-table-" + std::to_string(lines) + ".dat";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Every line but the last gets four upper-case digits for the old segment (counting up from
  // 2000, wrapping at 10000) and for the new one (from 0000), each ending CR LF.
  for (long i = 0; i + 1 < lines; ++i) std::fprintf(f, "%04lX %04lX old segment\r\n", (i + 0x2000) & 0xFFFF, i & 0xFFFF);
  std::fputs("1234 5678 the one that matches\r\n", f);
  std::fclose(f);
  return path;
}

void BM_LoadConversionTable(benchmark::State& state) {
  const long lines = state.range(0);
  const std::string path = write_table(lines);
  static_cast<void>(velnor::open_for_reading(table, path.c_str()));  // made above
  for (auto _ : state) {
    // Each iteration loads the table again through the same open file, so the time covers reading
    // every line.
    if (velnor::load_conversion_table(table, table_piece, nullptr) != velnor::TableLoad::loaded) {
      state.SkipWithError("not loaded");
      break;
    }
  }
  // Counting table lines lets the rate compare across table sizes.
  state.SetItemsProcessed(state.iterations() * lines);  // table lines read
  static_cast<void>(velnor::close_file(table));  // read only
  std::remove(path.c_str());
}
// A multiplier of 16 gives runs of 1, 16, 256, 4096 and 65536 lines.
BENCHMARK(BM_LoadConversionTable)->RangeMultiplier(16)->Range(1, 65536);

void BM_ConvertSegmentRecord(benchmark::State& state) {
  const long lines = state.range(0);
  const std::string path = write_table(lines);
  static_cast<void>(velnor::open_for_reading(table, path.c_str()));  // made above
  // Loaded once, outside the loop, so that only the conversion is timed.
  if (velnor::load_conversion_table(table, table_piece, nullptr) != velnor::TableLoad::loaded) {
    state.SkipWithError("not loaded");
  }
  velnor::SegmentDecision decision;
  for (auto _ : state) {
    // The record is rewritten in place, so it is restored each time; 17 bytes include the NUL, and
    // length 16 leaves it out. Checksum B6: 02+00+00+02+12+34 = 4A, and 100 - 4A = B6.
    std::memcpy(record.text, ":020000021234B6\n", 17);
    record.length = 16;
    if (velnor::convert_segment_record(record, table, table_piece, decision, nullptr) !=
        velnor::ConvertResult::rewritten) {
      state.SkipWithError("no match");
      break;
    }
  }
  static_cast<void>(velnor::close_file(table));  // read only
  std::remove(path.c_str());
}
BENCHMARK(BM_ConvertSegmentRecord)->RangeMultiplier(16)->Range(1, 65536);

// Cost of reading one data record of 16 bytes, digits checked, bytes
// decoded and summed, with the way the build chose and with each other way.
template <velnor::HexDecoding (*decode)(const char*, std::size_t, std::uint8_t*)>
void BM_DecodeRecordDigits(benchmark::State& state) {
  const char text[] = ":10010000214601360121470136007EFE09D2190140";
  std::uint8_t bytes[velnor::kMaxRecordBytes + velnor::kHexDecodeSlack];
  for (auto _ : state) {
    // Skipping the colon and dropping the NUL leaves 42 digits, which decode to 21 bytes.
    benchmark::DoNotOptimize(decode(text + 1, sizeof text - 2, bytes));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DecodeRecordDigits<velnor::decode_hex_bytes>)->Name("DecodeRecordDigits/bytes");
BENCHMARK(BM_DecodeRecordDigits<velnor::decode_hex_swar>)->Name("DecodeRecordDigits/swar");
#if defined(VELNOR_HAVE_SSE2_SCAN)
BENCHMARK(BM_DecodeRecordDigits<velnor::decode_hex_sse2>)->Name("DecodeRecordDigits/sse2");
#endif

void BM_ReadRecord(benchmark::State& state) {
  const char text[] = ":10010000214601360121470136007EFE09D2190140";
  velnor::Record record;
  for (auto _ : state) {
    // The whole 43-character record, colon included, without the NUL.
    benchmark::DoNotOptimize(velnor::read_record(text, sizeof text - 1, record));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReadRecord);

}  // namespace

BENCHMARK_MAIN();
