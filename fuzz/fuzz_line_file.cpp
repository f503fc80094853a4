// Feeds arbitrary bytes to the line-file reader, rewinding part way through
// and after the end, and checks every piece against the reading conventions.
//
// Input layout:
//   byte 0     pieces to read before the first rewind
//   byte 1     filler length in units of 521 bytes (0 to about 130 KB), so
//              that the fuzzed bytes can fall across the reader's 64 KiB
//              buffer and its refills
//   bytes 2-3  the filler, repeated
//   bytes 4-   the file's bytes after the filler
// A missing header byte counts as 0, so that even the shortest inputs reach
// the library.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "textfile/line_file.h"

namespace {

using velnor::LineFile;
using velnor::LinePiece;
using velnor::ReadResult;

LineFile file;
LinePiece piece;

// Reads up to `limit` pieces, or to the end; the reader may never report an
// error on a memory file.
void read_pieces(std::size_t limit, velnor_fuzz::Pieces& pieces) {
  pieces.clear();
  while (pieces.count() < limit) {
    velnor_fuzz::mark_unwritten(piece);
    const ReadResult result = velnor::read_piece(file, piece);
    FUZZ_CHECK(result != ReadResult::error);
    if (result == ReadResult::end) break;
    velnor_fuzz::check_piece_as_read(piece);
    pieces.add(piece.text, piece.length);
  }
}

// Kept from run to run, so that their memory is reused.
std::string raw;
velnor_fuzz::Pieces expected;
velnor_fuzz::Pieces first;
velnor_fuzz::Pieces all;
velnor_fuzz::Pieces again;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velnor_fuzz::MemoryFile memory("velnor-line-file");
  const auto header = [&](std::size_t at) { return at < size ? data[at] : std::uint8_t{0}; };
  const std::size_t before_rewind = header(0);
  const std::size_t filler_length = header(1) * std::size_t{521};
  raw.assign(filler_length, static_cast<char>(header(2)));
  for (std::size_t i = 1; i < filler_length; i += 2) raw[i] = static_cast<char>(header(3));
  if (size > 4) raw.append(reinterpret_cast<const char*>(data) + 4, size - 4);
  memory.set(raw);
  velnor_fuzz::expected_pieces(raw, expected);

  FUZZ_CHECK(velnor::open_for_reading(file, memory.path()));
  read_pieces(before_rewind, first);
  FUZZ_CHECK(velnor::rewind_file(file));
  read_pieces(SIZE_MAX, all);
  // After a partial read and a rewind the file reads from its first byte.
  FUZZ_CHECK(first.begin(all));
  // Pieces of at most 127 characters that join up to the text.
  FUZZ_CHECK(all == expected);
  // The end stays the end until a rewind, which starts afresh.
  FUZZ_CHECK(velnor::read_piece(file, piece) == ReadResult::end);
  FUZZ_CHECK(velnor::rewind_file(file));
  read_pieces(1, again);
  FUZZ_CHECK(again.count() == (all.count() == 0 ? 0u : 1u) && again.begin(all));
  FUZZ_CHECK(velnor::close_file(file));
  return 0;
}
