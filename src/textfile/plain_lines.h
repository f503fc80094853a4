// The fast path of the copy loop: whole plain lines moved straight from one
// line file's buffer to another's, each handed to a check first.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "line_file.h"
#include "line_scan.h"

namespace velnor {

// What a line check says of a line: copy it, refuse it (it is passed over,
// and copying stops), or leave it, unread, to read_piece and write_text.
enum class LineVerdict { copy, refuse, leave };
inline LineVerdict line_verdict(bool accepted) { return accepted ? LineVerdict::copy : LineVerdict::refuse; }
inline LineVerdict line_verdict(LineVerdict verdict) { return verdict; }

// Moves whole lines straight from `from`'s buffer to `to`'s, exactly as
// read_piece and write_text would move them piece by piece, as long as they
// are plain lines: fewer than 127 characters, ending in LF or CR LF with no
// other carriage return, and beginning neither with the `stop_length` bytes
// at `stop_prefix` nor with those at `other_stop_prefix` (1 to 127 of them,
// neither CR nor LF among them). Stops before any other line and whenever a
// buffer would need the platform, leaving that to read_piece and write_text.
//
// Each line is first handed to `check(text, length)`, its line end left out
// (`text` lies in `from`'s buffer, and the check may change its characters,
// not its length, before it is copied). When the check returns false (or
// LineVerdict::refuse) the line is passed over, not written, copying stops
// and the result is false; LineVerdict::leave stops copying before the
// line, which stays unread; otherwise the line is copied. The result is
// false only for a refused line.
//
// Most files repeat one line length, so a line is first tried at the length
// of the line before: when CR LF or LF follows there, `take(text, length)`
// may take it whole, in place of the search for its end and of `check` (and
// change its characters as `check` may). It must take only a line that `check` would pass, whose characters hold no CR
// or LF and that begins with neither prefix; a line it leaves (false) it must
// leave as it was, and the line then goes the common way.
template <typename LineCheck, typename LineTake>
[[nodiscard]] bool copy_plain_lines(LineFile& from, LineFile& to, const char* stop_prefix,
                                    const char* other_stop_prefix, std::size_t stop_length, LineCheck&& check,
                                    LineTake&& take) {
  constexpr unsigned char kCarriageReturn = 0x0D;
  constexpr unsigned char kLineFeed = 0x0A;
  constexpr std::size_t kRawLineWindow = kMaxPieceLength + 1;
  if (to.failed || from.fill - from.start < kRawLineWindow || from.after_carriage_return) return true;
  bool accepted = true;
  unsigned char* bytes = from.buffer;
  // Lines that start here or earlier end inside the data if they are plain.
  const std::size_t last_start = from.fill - kRawLineWindow;
  std::size_t start = from.start;
  std::size_t out = to.fill;
  // Both prefixes' last bytes, and no third one when they differ in one bit
  // (as '2' and '3' do), pass `(byte | last_fold) == last_folded`.
  const auto stop_last = static_cast<unsigned char>(stop_prefix[stop_length - 1]);
  const auto other_last = static_cast<unsigned char>(other_stop_prefix[stop_length - 1]);
  const auto last_fold = static_cast<unsigned char>(stop_last ^ other_last);
  const auto last_folded = static_cast<unsigned char>(stop_last | other_last);
  // The carriage returns and line feeds of one 64-byte block of the buffer,
  // those before `start` cleared. Blocks are aligned to the buffer, whose size
  // is a multiple of 64, so a block never reaches past it.
  static_assert(sizeof from.buffer % 64 == 0);
  std::size_t block = 0;
  std::uint64_t ends = 0;
  // The length of the line before, without its line end (0: none yet), and
  // whether `ends` must be worked out again for `start` (at first, and after
  // lines taken at that length).
  std::size_t guess = 0;
  bool ends_stale = true;
  // The line of `content` characters at `start` and its end, which ends at
  // `line_feed`, copied.
  const auto copy_line = [&](std::size_t content, std::size_t line_feed) {
    // A copy of fixed size compiles to a few vector moves; what it takes
    // beyond the line lands in the buffer's free room and is overwritten.
    if (content < 64) {
      std::memcpy(to.buffer + out, bytes + start, 64);
    } else {
      std::memcpy(to.buffer + out, bytes + start, kRawLineWindow);
    }
    out += content;
    to.buffer[out++] = kCarriageReturn;
    to.buffer[out++] = kLineFeed;
    start = line_feed + 1;
  };
  while (start <= last_start && sizeof to.buffer - out >= kRawLineWindow) {
    if (guess != 0) {
      // The line at the length of the one before; its end lies inside the
      // data, as start <= last_start and guess < kMaxPieceLength.
      std::size_t line_feed = start + guess;
      if (bytes[line_feed] == kCarriageReturn) ++line_feed;
      if (bytes[line_feed] == kLineFeed && take(reinterpret_cast<char*>(bytes + start), guess)) {
        copy_line(guess, line_feed);
        ends_stale = true;
        continue;
      }
    }
    if (ends_stale) {
      block = start & ~std::size_t{63};
      ends = line_end_mask(bytes + block) & (~std::uint64_t{0} << (start - block));
      ends_stale = false;
    }
    // The first CR or LF of the line: it must come within 126 characters.
    while (ends == 0 && block + 64 <= start + kMaxPieceLength) {
      block += 64;
      ends = line_end_mask(bytes + block);
    }
    if (ends == 0) break;
    const std::size_t end = block + static_cast<std::size_t>(std::countr_zero(ends));
    const std::size_t content = end - start;
    std::size_t line_feed = end;
    if (bytes[end] == kCarriageReturn) ++line_feed;
    unsigned char* raw = bytes + start;
    if (content >= kMaxPieceLength || bytes[line_feed] != kLineFeed) break;
    // Most lines differ from both prefixes in their last byte (":02000002"
    // and ":04000003" against the record type of any other record), which
    // one comparison tells and spares the calls.
    if ((raw[stop_length - 1] | last_fold) == last_folded &&
        (std::memcmp(raw, stop_prefix, stop_length) == 0 ||
         std::memcmp(raw, other_stop_prefix, stop_length) == 0)) {
      break;
    }
    // The line is the check's before it is copied; one it refuses is
    // passed over, and copying stops there.
    const LineVerdict verdict = line_verdict(check(reinterpret_cast<char*>(raw), content));
    if (verdict == LineVerdict::leave) break;
    if (verdict == LineVerdict::refuse) {
      start = line_feed + 1;
      accepted = false;
      break;
    }
    copy_line(content, line_feed);
    guess = content;
    // Drop the line's own CR and LF from the block's marks.
    if (start - block >= 64) {
      block = start & ~std::size_t{63};
      ends = block + 64 <= sizeof from.buffer ? line_end_mask(bytes + block) : 0;
    }
    ends &= ~std::uint64_t{0} << (start - block);
  }
  from.start = start;
  to.fill = out;
  return accepted;
}

}  // namespace velnor
