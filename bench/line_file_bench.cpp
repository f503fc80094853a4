// Throughput of the line-file conventions alone: read_piece over a HEX file
// in the page cache, each piece written with write_text to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "textfile/line_file.h"

namespace {

velnor::LineFile input;
velnor::LineFile output;
velnor::LinePiece piece;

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

void copy_pieces(benchmark::State& state, const char* line_end) {
  const std::string path = make_hex_file(line_end);
  std::size_t bytes = 0;
  for (auto _ : state) {
    velnor::open_for_reading(input, path.c_str());
    velnor::open_for_writing(output, "/dev/null");
    while (velnor::read_piece(input, piece) == velnor::ReadResult::piece) {
      bytes += piece.length;
      velnor::write_text(output, piece);
    }
    velnor::close_file(input);
    velnor::close_file(output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  std::remove(path.c_str());
}

void BM_CopyPiecesCRLF(benchmark::State& state) { copy_pieces(state, "\r\n"); }
void BM_CopyPiecesLF(benchmark::State& state) { copy_pieces(state, "\n"); }
BENCHMARK(BM_CopyPiecesCRLF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPiecesLF)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
