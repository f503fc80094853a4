// Cost of reading tables of growing size into the index, and of one
// convert_segment_record after that, the record's segment named by the
// table's last line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "segment/conversion_table.h"
#include "segment/segment_record.h"

namespace {

velnor::LineFile table;
velnor::LinePiece record;
velnor::LinePiece table_piece;

std::string write_table(long lines) {
  const std::string path = "/tmp/velnor-bench-table-" + std::to_string(lines) + ".dat";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (long i = 0; i + 1 < lines; ++i) std::fprintf(f, "%04lX %04lX old segment\r\n", (i + 0x2000) & 0xFFFF, i & 0xFFFF);
  std::fputs("1234 5678 the one that matches\r\n", f);
  std::fclose(f);
  return path;
}

void BM_LoadConversionTable(benchmark::State& state) {
  const long lines = state.range(0);
  const std::string path = write_table(lines);
  velnor::open_for_reading(table, path.c_str());
  for (auto _ : state) {
    if (velnor::load_conversion_table(table, table_piece, nullptr) != velnor::TableLoad::loaded) {
      state.SkipWithError("not loaded");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);  // table lines read
  velnor::close_file(table);
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadConversionTable)->RangeMultiplier(16)->Range(1, 65536);

void BM_ConvertSegmentRecord(benchmark::State& state) {
  const long lines = state.range(0);
  const std::string path = write_table(lines);
  velnor::open_for_reading(table, path.c_str());
  if (velnor::load_conversion_table(table, table_piece, nullptr) != velnor::TableLoad::loaded) {
    state.SkipWithError("not loaded");
  }
  velnor::SegmentDecision decision;
  for (auto _ : state) {
    std::memcpy(record.text, ":020000021234B6\n", 17);
    record.length = 16;
    if (velnor::convert_segment_record(record, table, table_piece, decision, nullptr) !=
        velnor::ConvertResult::rewritten) {
      state.SkipWithError("no match");
      break;
    }
  }
  velnor::close_file(table);
  std::remove(path.c_str());
}
BENCHMARK(BM_ConvertSegmentRecord)->RangeMultiplier(16)->Range(1, 65536);

}  // namespace

BENCHMARK_MAIN();
