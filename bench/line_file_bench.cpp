// Throughput of the line files over a HEX file in the page cache, written to
// /dev/null: every piece through read_piece and write_text, and the tool's
// copy loop (convert_hex_file, against an empty table). Throughput counts the
// bytes of the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "convert/convert_hex_file.h"
#include "segment/segment_record.h"
#include "textfile/line_file.h"

namespace {

velnor::LineFile input;
velnor::LineFile output;
velnor::LineFile table;
velnor::LinePiece piece;
velnor::LinePiece table_piece;

std::size_t file_size(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return static_cast<std::size_t>(size);
}

std::string make_hex_file(const char* line_end) {
  const std::string path = std::string("/tmp/velnor-bench-") + (line_end[0] == '\r' ? "crlf" : "lf") + ".hex";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < 200000; ++i) {
    if (i % 4096 == 0) std::fprintf(f, ":02000002%04X%02X%s", (i / 4096) << 12, 0, line_end);
    std::fprintf(f, ":10%04X00000102030405060708090A0B0C0D0E0F00%s", (i * 16) & 0xFFFF, line_end);
  }
  std::fclose(f);
  return path;
}

// Copies the file to /dev/null: every piece through read_piece and
// write_text, or, with `copy_loop`, through the tool's copy loop: plain lines
// straight from buffer to buffer and only the rest as pieces.
void copy_file(benchmark::State& state, const char* line_end, bool copy_loop) {
  const std::string path = make_hex_file(line_end);
  const std::size_t size = file_size(path);
  const std::string table_path = path + ".dat";
  std::fclose(std::fopen(table_path.c_str(), "wb"));
  for (auto _ : state) {
    // The files are made above, and /dev/null takes everything: a refusal
    // would show as a time far too short, not as a wrong figure.
    static_cast<void>(velnor::open_for_reading(input, path.c_str()));
    static_cast<void>(velnor::open_for_writing(output, "/dev/null"));
    if (copy_loop) {
      static_cast<void>(velnor::open_for_reading(table, table_path.c_str()));
      velnor::convert_hex_file(input, output, table, piece, table_piece);
      static_cast<void>(velnor::close_file(table));
    } else {
      while (velnor::read_piece(input, piece) == velnor::ReadResult::piece) {
        static_cast<void>(velnor::write_text(output, piece));
      }
    }
    static_cast<void>(velnor::close_file(input));
    static_cast<void>(velnor::close_file(output));
  }
  std::remove(table_path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(size * state.iterations()));
  std::remove(path.c_str());
}

void BM_CopyLoopCRLF(benchmark::State& state) { copy_file(state, "\r\n", true); }
void BM_CopyLoopLF(benchmark::State& state) { copy_file(state, "\n", true); }
BENCHMARK(BM_CopyLoopCRLF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLoopLF)->Unit(benchmark::kMillisecond);

void BM_CopyPiecesCRLF(benchmark::State& state) { copy_file(state, "\r\n", false); }
void BM_CopyPiecesLF(benchmark::State& state) { copy_file(state, "\n", false); }
BENCHMARK(BM_CopyPiecesCRLF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPiecesLF)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
