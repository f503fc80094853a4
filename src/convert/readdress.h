// The copy loop's moves by address (a linear table with address lines):
// each data record whose data a line moves gets a new load offset and
// checksum, keeping its bytes and its length; a record that would cross
// 64 KiB at its new address, or whose data two lines move apart, is split
// there; type 04 records are written where the new addresses enter another
// window, and the input's own dropped where the data after them needs
// another base. Every other line passes through as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/placed_addresses.h"
#include "moves/address_moves.h"
#include "record/hex_digits.h"
#include "record/hex_record.h"
#include "textfile/line_file.h"

namespace velnor {

struct Readdress {
  Base input_base;           // what the input's latest address record set, as read
  Base output_base;          // what OutputHexFile's latest address record sets
  // The input's latest address record, not written yet: it is written as
  // read before the data after it when that data needs its base, and
  // dropped when the data needs another one.
  bool held;
  bool held_damaged;  // its checksum is wrong
  std::uint64_t held_line;  // its input line
  std::uint64_t line;  // the input line of the piece at hand, set by the caller
  Base held_base;
  char held_text[kMaxPieceLength];
  std::size_t held_length;
  AddressMove move;          // the stretch last looked up
  std::uint16_t new_offset;  // quick_readdress's rewrite: the offset and the
  std::uint8_t new_checksum; // checksum to write (rewrite_quickly)
  // A line longer than a piece, gathered up to the longest record; past it,
  // the line goes through as it came.
  char long_text[kMaxRecordLength];
  std::size_t long_length;
  bool long_open;
  bool long_passing;
};

enum class QuickReaddress {
  as_read,  // the line goes through as it is
  rewrite,  // a data record that rewrite_quickly gives its new offset
  general,  // the line needs readdress_line
};

void start_readdress(Readdress& readdress);

namespace readdress_detail {
// Each character's value as a hexadecimal digit (either case), -1 for any
// other: a lookup, as every data record's offset and checksum are read.
inline constexpr auto kHexValues = [] {
  struct Values {
    std::int8_t of[256];
  } values{};
  for (int c = 0; c < 256; ++c) {
    values.of[c] = static_cast<std::int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                   : -1);
  }
  return values;
}();
// The byte two digits spell, or a negative value when either is no digit.
inline int hex_pair(const char* text) {
  const int high = kHexValues.of[static_cast<unsigned char>(text[0])];
  const int low = kHexValues.of[static_cast<unsigned char>(text[1])];
  return (high | low) < 0 ? -1 : high << 4 | low;
}
}  // namespace readdress_detail

// What a whole line of `length` characters (its line end left out) needs,
// decided quickly for the lines of most images: the common data record
// stays inside the stretch of the record before, in the same window of the
// output, with no input address record waiting.
[[nodiscard, gnu::always_inline]] inline QuickReaddress quick_readdress(Readdress& readdress, const char* text,
                                                                       std::size_t length) {
  using readdress_detail::hex_pair;
  if (readdress.held) return QuickReaddress::general;
  if (length < kMinRecordLength || text[0] != ':') return QuickReaddress::as_read;
  if (text[7] != '0' || text[8] != '0') {
    // Address records set the base; other records go through.
    return text[7] == '0' && (text[8] == '2' || text[8] == '4') ? QuickReaddress::general : QuickReaddress::as_read;
  }
  const int offset_high = hex_pair(text + 3);
  const int offset_low = hex_pair(text + 5);
  const int checksum = hex_pair(text + length - 2);
  // A record whose byte count is its length's: a damaged one goes the
  // general way.
  if (length % 2 == 0 || hex_pair(text + 1) != static_cast<int>((length - kMinRecordLength) / 2) || offset_high < 0 ||
      offset_low < 0 || checksum < 0 ||
      !readdress.input_base.linear || !readdress.output_base.linear) {
    return QuickReaddress::general;
  }
  const std::uint64_t count = (length - kMinRecordLength) / 2;
  const std::uint64_t start = readdress.input_base.address + static_cast<std::uint64_t>(offset_high << 8 | offset_low);
  if (start < readdress.move.first || start + count > readdress.move.end) return QuickReaddress::general;
  if (readdress.move.shift == 0) {
    return readdress.output_base.address == readdress.input_base.address ? QuickReaddress::as_read
                                                                          : QuickReaddress::general;
  }
  const std::uint64_t moved = (start + readdress.move.shift) % kAddressSpan;
  if ((moved & 0xFFFF) + count > 0x10000 || (moved & ~std::uint64_t{0xFFFF}) != readdress.output_base.address) {
    return QuickReaddress::general;
  }
  readdress.new_offset = static_cast<std::uint16_t>(moved);
  // Moved by whole windows: the record stays as written, digits in their case.
  if (readdress.new_offset == (offset_high << 8 | offset_low)) return QuickReaddress::as_read;
  // The checksum changes by as much as the offset's bytes.
  readdress.new_checksum = static_cast<std::uint8_t>(checksum + offset_high + offset_low -
                                                     (readdress.new_offset >> 8) - (readdress.new_offset & 0xFF));
  return QuickReaddress::rewrite;
}

// Writes the load offset `offset` and the checksum `checksum` into a data
// record of `length` characters.
inline void put_offset_and_checksum(char* text, std::size_t length, std::uint16_t offset, std::uint8_t checksum) {
  text[3] = hex_digit(static_cast<unsigned>(offset >> 12));
  text[4] = hex_digit(static_cast<unsigned>(offset >> 8));
  text[5] = hex_digit(static_cast<unsigned>(offset >> 4));
  text[6] = hex_digit(offset);
  text[length - 2] = hex_digit(static_cast<unsigned>(checksum >> 4));
  text[length - 1] = hex_digit(checksum);
}

// Writes the offset and checksum quick_readdress gave a data record of
// `length` characters.
[[gnu::always_inline]] inline void rewrite_quickly(const Readdress& readdress, char* text, std::size_t length) {
  put_offset_and_checksum(text, length, readdress.new_offset, readdress.new_checksum);
}

// Gives the data record of `length` characters at `text` the load offset
// `offset`, and a checksum changed by as much as the offset's bytes: a
// sound record stays sound, a damaged one stays as damaged as it was.
void rewrite_offset(char* text, std::size_t length, std::uint16_t offset);

// The general way, for a whole line of `length` characters at `text` (its
// line end left out; `line_end` whether it had one): written to `output`
// as the moves need it. *written*, or why not.
enum class ReaddressResult {
  written,
  write_failed,     // the output refused bytes
  damaged,          // a record with a wrong checksum would have to be split,
                    // which would hide the damage: nothing written
  unreadable,       // a line that begins as a data record the moves take
                    // elsewhere, but whose digits, length or line end are not
                    // those of one: it cannot be moved
  damaged_address,  // an address record with a wrong checksum would be
                    // dropped for a new one, which would hide the damage
};
[[nodiscard]] ReaddressResult readdress_line(Readdress& readdress, LineFile& output, const char* text,
                                             std::size_t length, bool line_end);

// A piece of a line as read_piece delivered it (`starts_line` when it
// starts its line), through readdress_line once its line is whole.
[[nodiscard]] ReaddressResult readdress_piece(Readdress& readdress, LineFile& output, const LinePiece& piece,
                                              bool starts_line);

// Writes the input's address record that waits, as read: a record of the
// kind that does not need it (a start record, the end) comes.
[[nodiscard]] bool write_held_record(Readdress& readdress, LineFile& output);

// The input has ended: a long line still gathered, and the address record
// that waits, are written.
[[nodiscard]] ReaddressResult finish_readdress(Readdress& readdress, LineFile& output);

}  // namespace velnor
