// The check of every line of InputHexFile as the copy loop copies it: each
// record read, its data placed in the map of occupied addresses, and what is
// wrong kept as findings for the diagnostics. Nothing here changes what is
// written; only a moved record that lands on occupied addresses stops the
// run.
//
// Lines are counted from 1 by their line feeds, as an editor counts them.
// Each kind of finding is kept once, at its first line, with the number of
// lines that had it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/move_figures.h"
#include "image/placed_addresses.h"
#include "moves/address_moves.h"
#include "record/hex_record.h"
#include "textfile/line_file.h"

namespace velnor {

enum class InputNote : std::uint8_t {
  no_start_code,        // a line that is not blank does not begin with ':'
  not_hexadecimal,      // a character after the colon is no hexadecimal digit
  length_mismatch,      // the byte count does not match the record's length
  wrong_checksum,       // the checksum is not what the bytes give
  unknown_type,         // a record type above 05
  wrong_size,           // an address, start or end record with the wrong byte count
  records_after_end,    // a record after the end-of-file record
  overlap,              // data on addresses other data holds, neither of them moved
  past_first_mebibyte,  // moved data at address 0x100000 or above
  no_end_of_file,       // the input has no end-of-file record
  data_after_ctrl_z,    // a Ctrl-Z ended the data, and more than padding followed it
  split_block,          // data runs on from the end of one segment's 64 KiB into
                        // the next segment's start, and the table moves the two
                        // segments apart
  moved_overlap,        // error: moved data on occupied addresses, or data on
                        // addresses moved data holds; the record is not written
  no_records,           // error: no line is an Intel HEX record
  utf16,                // error: the input is UTF-16 text
  cut_short,            // error: no end-of-file record, and the last line is a
                        // record cut before its end
  lone_carriage_returns,  // error: a carriage return alone ends a line before a
                          // record: dropped, it would join the two lines
  records_after_ctrl_z,   // error: a record follows the Ctrl-Z that ends the data,
                          // and would be lost
  segment_zero_moved,     // error: data before the first address record lies in
                          // segment 0000, which the table moves, but no record
                          // holds that segment to be rewritten
  start_out_of_reach,     // error: a start address moved with the data it points
                          // into would need a CS outside 0000-FFFF (or, linear,
                          // an address past 4 GiB)
  too_many_blocks,        // error: the image's data lies in more separate blocks
                          // than the check keeps (kMaxBlocks)
  start_not_followed,     // a start record of the type the mode does not move
                          // (type 05 in segment mode, type 03 under --linear)
                          // points into moved data, and stays as it is
  start_before_data,      // a start record came before the data it points into,
                          // which moved elsewhere than the record names: it
                          // stays (no --move-start, or standard output has it)
  range_cut,              // data runs on across an old address where one table
                          // line's range ends and another's starts, and the two
                          // move it apart (moves by address)
  outside_slot,           // error: moved data lands outside every --slot
  past_top,               // error: a line of addresses would move data past
                          // the top of 4 GiB
};
inline constexpr std::size_t kInputNoteCount = 26;

struct InputFinding {
  InputNote note;
  std::uint64_t line;   // the first line that had it
  std::uint64_t lines;  // how many lines had it; 0 while none did
  // not_hexadecimal: the character and its position (from 0 at the colon).
  char character;
  std::size_t position;
  // length_mismatch: the byte count and the length before the line end.
  std::uint8_t byte_count;
  std::size_t length;
  // wrong_checksum: as written, and what the bytes give.
  std::uint8_t checksum;
  std::uint8_t expected_checksum;
  // unknown_type, wrong_size: the record type (and byte_count).
  std::uint8_t type;
  // overlap, moved_overlap: the first stretch of the record's addresses
  // that other data holds, the line of that data (0 when not known), and
  // the table lines that moved the record and the other data (0 when not
  // moved).
  // past_first_mebibyte: `first`. split_block: `first`, the first address
  // of the second segment, and `moved_by`, the table line that moves one of
  // the two.
  std::uint32_t first;
  std::uint32_t last;
  std::uint64_t other_line;
  std::uint32_t moved_by;
  std::uint32_t other_moved_by;
  // split_block: the two segments.
  std::uint16_t segment;
  std::uint16_t next_segment;
  // segment_zero_moved: `moved_by`, the table line that moves segment
  // 0000, and `next_segment`, the segment it gives.
  // start_out_of_reach: `segment` and `next_segment` the CS and IP,
  // `moved_by` the table line that moves the data, `first` where it lands.
  // start_not_followed, start_before_data: `type` 3 or 5, the start
  // address in `segment` and `next_segment` (CS and IP, or the upper and
  // lower half), `first` the address it names, `moved_by` the table line
  // that moved the data there and `other_line` the line of that data (0
  // when not known; `moved_by` 0: data nothing moved).
  // range_cut: `first` the old address where the block is cut, `moved_by`
  // and `other_moved_by` the lines that move the data from there on and
  // the data before it (0: stays).
  // past_top: `first` the first address of the input whose data would
  // land past 4 GiB, `moved_by` the line that moves it.
  // outside_slot: `first` the first address of moved data outside every
  // slot, `moved_by` the line that moved it there, `count` the slot the
  // data began in (first << 32 | last), or 0 when it began in none.
  // records_after_end: the line of the end-of-file record.
  // records_after_ctrl_z: the line of the Ctrl-Z.
  // data_after_ctrl_z: the bytes not copied; `more` when counting stopped.
  std::uint64_t count;
  bool more;
  // start_before_data: where the record would point with its data (upper
  // and lower half, or CS and IP), and why it stays: no --move-start, or
  // the record went to standard output before the data came.
  std::uint16_t new_high;
  std::uint16_t new_low;
  bool reachable;
  bool on_stream;
};

struct InputCheck;

// Finds the first line before line `before` whose data the check placed at
// `address` of the image written (line_finder.h), or 0 when it cannot be
// told (standard input).
using LineFinder = std::uint64_t (*)(const InputCheck& check, std::uint64_t address, std::uint64_t before);


// A start record decided before any data lay where it points: looked at
// again when the input ends.
struct HeldStart {
  std::uint64_t line;
  bool linear_start;      // type 05 (an address), not type 03 (CS:IP)
  std::uint16_t high;     // CS, or the upper half, as read
  std::uint16_t low;      // IP, or the lower half
  std::uint64_t written;  // the address the record names as written
  // A record of the type the mode moves, which the copy loop settles: where
  // OutputHexFile has its first character, and its 19 characters as
  // written. The other type is only looked at.
  bool followed;
  std::uint64_t position;
  char text[19];
};
inline constexpr std::size_t kHeldStarts = 16;

struct InputCheck {
  // Set by the caller, kept by start_input_check: type 04 records are the
  // ones the table moves.
  bool linear_mode;
  // Set by the caller, kept: how a finding finds the line of other data;
  // null when it cannot.
  LineFinder find_line;
  // When set, what each table line moved is gathered here as data is
  // placed (kept across start_input_check, which clears the figures).
  MoveFigures* figures;
  // Set by the caller, kept: the table moves the data of a linear image by
  // address (moves/address_moves.h), not by its type 04 records; and the
  // slots moved data must land in (none: anywhere).
  bool by_address;
  const Slot* slots;
  std::size_t slot_count;
  // By address or with slots, a data record is placed quickly only inside
  // the addresses [range_first, range_end) of its base, where `shift` and
  // `moved_by` hold and moved data lands inside a slot; empty until a
  // record has gone the general way. By address the base is the input's
  // and the move is added as data is placed; otherwise the base is the
  // moved one.
  bool ranged;
  std::uint64_t range_first;
  std::uint64_t range_end;
  std::uint64_t move_first;  // by address: the old address of the line that
                             // decides [range_first, range_end)
  std::uint64_t line;       // lines checked so far, the last one's number
  bool line_open;           // pieces of a line longer than a piece have come
  // The first piece of such a line was a segment record the table
  // rewrote: its first 15 characters as written, and the deciding table
  // line, wait for the line's end.
  bool rewrite_pending;
  char pending_rewrite[kAddressRecordLength];
  std::uint64_t pending_table_line;
  bool last_line_ended;     // the last line checked ended with a line feed
  bool address_line;        // the line just checked is an address record the table moves,
                            // which set the base
  bool end_of_file_seen;
  std::uint64_t end_of_file_line;
  Base base;                // the latest type 02 or 04 record's base
  std::uint32_t moved_by;   // the table line that moved that type 02 record, or 0
  std::uint32_t shift;      // what that move adds to the addresses, mod 2^32, or 0
  // The latest address record of the type the table moves, as read before
  // any move: its value (a segment, or in linear mode the window of 64 KiB
  // a type 04 record opens), its line, and whether anything of this file
  // may still end up split there: data at the last address of the segment
  // or window before it, which the table moves apart from this one (known
  // when the next base comes, or at the end).
  std::uint16_t address_value;
  std::uint64_t address_record_line;  // 0 while none came
  std::uint64_t base_delta;        // the move: new base - old base, mod 2^64
  bool split_pending;
  InputFinding split;                 // ...its finding so far; `count`: the
                                      // move of the segment before
  // A type 04 record came; some data lies at or above the first MiB (the
  // first such address in `past_first_mebibyte`), moved or not.
  bool linear_records;
  // A type 02 or 04 record came; before the first, data lies in segment
  // 0000 with no record to say so: the first line of such data, or 0.
  bool address_record_seen;
  std::uint64_t segment_zero_line;
  // A data record came, and the line of the first.
  bool data_seen;
  std::uint64_t first_data_line;
  bool data_past_first_mebibyte;
  std::uint32_t past_first_mebibyte;
  std::size_t moved_value_count;  // entries of moved_values, below
  bool records_seen;        // a line read as a record (a wrong checksum counts)
  std::uint64_t cut_line;   // the last line that was a record cut short, or 0
  // A line longer than a piece, gathered up to the longest record; the
  // count goes on past it.
  char long_line[kMaxRecordLength];
  std::size_t long_length;
  std::size_t long_first_non_hex;  // past the gathered part: position, or 0
  InputFinding findings[kInputNoteCount];
  HeldStart held_starts[kHeldStarts];
  std::size_t held_start_count;
  // The error that stopped the run, when `failed`.
  bool failed;
  InputFinding error;
  Record record;
  // The large tables last, so that a run touches only the pages it uses.
  // For each segment (in linear mode, each window) whose records a table
  // line moved: that line (0 for none) and the new segment or window; and
  // the values moved, in the order they came, to forget them again. A table
  // line moves one old value, always to the same new one.
  std::uint32_t moved_line_of[65536];
  std::uint16_t moved_to[65536];
  std::uint16_t moved_values[65536];
  // The values of the address records of the type the table does not move
  // (type 04 in segment mode, type 02 in linear mode), for the hint that
  // the table names them: the mode may be the wrong one.
  std::uint64_t other_values[65536 / 64];
  bool other_values_seen;
  PlacedAddresses placed;
};

// True when an address record of the type the table does not move has
// `value`.
inline bool other_type_has(const InputCheck& check, std::uint16_t value) {
  return check.other_values_seen && (check.other_values[value / 64] >> (value % 64) & 1) != 0;
}

// Starts the check of a new input.
void start_input_check(InputCheck& check);

// Checks one whole line of `length` characters at `text`, its line end left
// out. False when the line must not be written: the check failed, and
// `check.error` says why.
[[nodiscard]] bool check_line(InputCheck& check, const char* text, std::size_t length);

// A sound data record of `count` bytes at `offset`, with nothing to note:
// placed right after the data of the record before, with the same move.
// False, nothing changed, when check_line must decide: the bytes wrap, meet
// or touch other data, go on from elsewhere, or lie past the first MiB for
// the first time or moved (segment mode). `kLinear` is the check's
// linear_mode, known when compiling: the copy loop picks the one for its
// mode once, not for every record.
template <bool kLinear>
[[nodiscard, gnu::always_inline]] inline bool place_quickly(InputCheck& check, std::uint16_t offset, std::size_t count) {
  if (count == 0) return true;
  const std::uint64_t start = check.base.address + offset;
  if (check.base.linear ? start + count > kAddressSpan : std::uint64_t{offset} + count > kSegmentSpan) return false;
  if (check.ranged && (start < check.range_first || start + count > check.range_end)) return false;
  if constexpr (!kLinear) {
    if (start + count > kFirstMebibyte && (check.moved_by != 0 || !check.data_past_first_mebibyte)) return false;
  }
  // By address the base is the input's, and the move is added here; else
  // the base is the moved one already.
  std::uint64_t landing = start;
  if constexpr (kLinear) {
    if (check.by_address) {
      landing = (start + check.shift) % kAddressSpan;
      if (landing + count > kAddressSpan) return false;
    }
  }
  if (!extend_block_simply(check.placed, landing, count, check.shift, check.moved_by)) return false;
  if (check.figures != nullptr && check.moved_by != 0) {
    if (check.by_address) {
      note_moved_by_address(*check.figures, check.moved_by, static_cast<std::uint32_t>(check.move_first),
                            check.shift, start, count, true);
    } else {
      note_moved_data(*check.figures, check.base.address, offset, count);
    }
  }
  return true;
}

// A sound data record of `length` characters (odd, 11 or more) that
// place_quickly places, or one after the end-of-file record once that was
// counted: checked, counted and true. False, nothing changed, for any other
// line or one with anything to note.
// `digits` is the summary of the characters after the colon.
template <bool kLinear>
[[nodiscard, gnu::always_inline]] inline bool data_record_decided(InputCheck& check, std::size_t length, HexSummary digits) {
  // Digits only, the byte count that the length gives, type 00 and the
  // bytes adding up to 0: what read_record takes for a sound data record.
  const std::size_t count = (length - kMinRecordLength) / 2;
  if (!digits.all_hex || digits.sum != 0 || (digits.head & 0xFF0000FFu) != count) return false;
  if (check.end_of_file_seen) {
    InputFinding& after = check.findings[static_cast<std::size_t>(InputNote::records_after_end)];
    if (after.lines == 0) return false;
    ++after.lines;
  } else {
    // Bytes 1 and 2 of the record, high byte first. The first data record
    // goes the general way, which notes its line.
    const auto load_offset = __builtin_bswap16(static_cast<std::uint16_t>(digits.head >> 8));
    if (!check.data_seen || !place_quickly<kLinear>(check, load_offset, count)) return false;
  }
  ++check.line;
  check.address_line = false;
  return true;
}

// data_record_decided out of line, for records of other lengths than 16
// and 32 bytes.
[[nodiscard]] bool other_data_record_decided(InputCheck& check, const char* text, std::size_t length);

// A line that is a sound data record of 16 or 32 bytes (of other lengths,
// out of line) that data_record_decided takes: checked, counted and true.
// False, nothing changed, for any other line. A line taken is a colon and
// hexadecimal digits, nothing else.
template <bool kLinear>
[[nodiscard, gnu::always_inline]] inline bool data_line_decided(InputCheck& check, const char* text, std::size_t length) {
  constexpr std::size_t k16 = kMinRecordLength + 2 * 16;
  constexpr std::size_t k32 = kMinRecordLength + 2 * 32;
  if (length < kMinRecordLength || text[0] != ':') return false;
  // The lengths objcopy and srec_cat write, with the summary's length known
  // when compiling; then the others.
  if (length == k16) return data_record_decided<kLinear>(check, length, summarise_hex<k16 - 1>(text + 1));
  if (length == k32) return data_record_decided<kLinear>(check, length, summarise_hex<k32 - 1>(text + 1));
  return length % 2 == 1 && other_data_record_decided(check, text, length);
}

// check_line, with the line of most images decided inline by
// data_line_decided. Any other line goes to check_line as it came.
template <bool kLinear>
[[nodiscard, gnu::always_inline]] inline bool check_line_quickly(InputCheck& check, const char* text, std::size_t length) {
  return data_line_decided<kLinear>(check, text, length) || check_line(check, text, length);
}

// The same for a check in either mode, decided by its linear_mode.
[[nodiscard]] inline bool check_line_quickly(InputCheck& check, const char* text, std::size_t length) {
  return check.linear_mode ? check_line_quickly<true>(check, text, length)
                           : check_line_quickly<false>(check, text, length);
}

// Checks a piece as read_piece delivers it: whole lines at once, longer
// lines once their last piece has come. False as for check_line.
[[nodiscard]] bool check_piece(InputCheck& check, const LinePiece& piece);

// The segment record just checked (as read) was rewritten by table line
// `table_line` to `rewritten`, whose first 15 characters are the record,
// whatever follows them: its segment is the base from here on, moved when
// it differs.
void segment_rewritten(InputCheck& check, const LinePiece& rewritten, std::uint64_t table_line);

// The input ended (`input` reached its end of data): a line still open is
// checked, and the end-of-file record and what followed a Ctrl-Z with it.
// False as for check_line, also when no line was a record, when a record
// followed the Ctrl-Z that ended the data, or when the last line is a record
// cut short and no end-of-file record came: that last line has been written
// already.
[[nodiscard]] bool finish_input_check(InputCheck& check, const LineFile& input);

// A piece of input line `line` was just read from `input`: false, the check
// failed, when a carriage return alone stood before a ':' so far (classic
// Mac OS line ends): the records it ended would be read as one line.
[[nodiscard]] bool refuse_line_ends(InputCheck& check, std::uint64_t line);
[[nodiscard]] inline bool check_line_ends(InputCheck& check, const LineFile& input, std::uint64_t line) {
  return !input.record_after_lone_carriage_return || refuse_line_ends(check, line);
}

// Table line `table_line` moves segment 0000 to `new_segment`, and data lay
// there before the first address record (`segment_zero_line`): it has no
// record to rewrite. Fails the check.
void refuse_segment_zero_move(InputCheck& check, std::uint64_t table_line, std::uint16_t new_segment);

}  // namespace velnor
