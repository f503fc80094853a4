// Extended Segment Address records (Intel HEX type 02) and their rewrite
// through the conversion information file.
//
// The one form recognised, positions counted from 0 at the colon:
//   0      ':'
//   1-2    byte count "02"
//   3-6    load offset "0000"
//   7-8    record type "02"
//   9-12   segment value, four hexadecimal digits, high byte first
//   13-14  checksum, two hexadecimal digits
//   15-    line end
// A conversion information file line holds the old segment at positions 0-3,
// any separator at 4 and the new segment at 5-8; anything after is ignored.
// Its lines are counted from 1 by their line feeds, as an editor counts
// them; a UTF-8 byte order mark at the very start of the table is skipped.
//
// A Start Segment Address record (type 03, CS:IP) is never changed; its CS
// stands at positions 9-12 of ":04000003" records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textfile/line_file.h"

namespace velnor {

// Table lines are counted in 64 bits: a table read from a pipe may have
// more lines than 32 bits count.
using TableLine = std::uint64_t;

inline constexpr char kSegmentRecordPrefix[] = ":02000002";
inline constexpr std::size_t kSegmentRecordPrefixLength = sizeof kSegmentRecordPrefix - 1;
inline constexpr std::size_t kSegmentValuePosition = 9;
inline constexpr std::size_t kChecksumPosition = 13;
inline constexpr std::size_t kSegmentRecordLength = 15;  // characters before the line end

inline constexpr char kStartAddressPrefix[] = ":04000003";
inline constexpr std::size_t kStartAddressLength = 19;  // characters before the line end
static_assert(sizeof kStartAddressPrefix == sizeof kSegmentRecordPrefix);

inline constexpr std::size_t kOldSegmentPosition = 0;
inline constexpr std::size_t kNewSegmentPosition = 5;
inline constexpr std::size_t kConversionLineLength = 9;  // characters before the line end
inline constexpr std::size_t kSegmentValueLength = 4;

enum class ConvertResult {
  rewritten,            // a table line matched: new segment value and checksum in place
  unchanged,            // no table line applies; the record is exactly as read
  no_new_segment,       // the deciding line ends before its new segment; record as read
  invalid_new_segment,  // the deciding line's new segment is not four hexadecimal
                        // digits; the record is as read and must not be written
  rewind_failed,        // the table cannot be read again from its start; record as read
  read_failed,          // the platform refused a read of the table; the record is as read
};

// True when the piece begins with ":02000002", compared byte for byte.
inline bool is_segment_record(const LinePiece& piece) {
  return piece.length >= kSegmentRecordPrefixLength &&
         std::memcmp(piece.text, kSegmentRecordPrefix, kSegmentRecordPrefixLength) == 0;
}

// True when the piece begins with ":04000003", compared byte for byte.
inline bool is_start_address_record(const LinePiece& piece) {
  return piece.length >= kSegmentRecordPrefixLength &&
         std::memcmp(piece.text, kStartAddressPrefix, kSegmentRecordPrefixLength) == 0;
}

// True for "0"-"9" and "A"-"F".
inline bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// True when the four characters of a segment are all hexadecimal digits.
inline bool are_hex_digits(const char* segment) {
  return is_hex_digit(segment[0]) && is_hex_digit(segment[1]) && is_hex_digit(segment[2]) &&
         is_hex_digit(segment[3]);
}

// Looks the segment value of `record` up in `table`, searched from its first
// line, reading table pieces into `table_piece`. The record's positions 9-12
// are compared upper-cased (a-z only) with the upper-cased old segment of each
// line; the first line that equals them decides, and `deciding_line` tells
// which (0 when none does). Its new segment is not looked up again. A record
// with fewer than 15 characters before its line end is left unchanged
// without a look at the table. After *invalid_new_segment* and
// *no_new_segment*, `table_piece` still holds the deciding line.
ConvertResult convert_segment_record(LinePiece& record, LineFile& table, LinePiece& table_piece,
                                     TableLine& deciding_line);

inline ConvertResult convert_segment_record(LinePiece& record, LineFile& table, LinePiece& table_piece) {
  TableLine deciding_line;
  return convert_segment_record(record, table, table_piece, deciding_line);
}

// What the copy loop notices in the table without stopping for it.
enum class TableNote {
  repeated_segment,    // a line begins with the old segment of an earlier line and
                       // can never decide
  no_new_segment,      // a line decides a segment record but holds no new segment
  start_address_kept,  // a line moves the CS of a start address record, which stays
};

struct TableFinding {
  TableNote note;
  TableLine line;          // the table line concerned, counted from 1
  TableLine earlier_line;  // repeated_segment: the line that takes the segment first
  char segment[4];           // the old segment, upper-cased
  char new_segment[4];       // start_address_kept: the new segment the line gives
};

// Receives the findings of the copy loop, one call for each time it meets
// one: the same finding may come again for every record it concerns.
using FindingReport = void (*)(const TableFinding& finding);

// True when the table starts with a UTF-16 byte order mark (FF FE or FE FF),
// as a table saved as "Unicode" does: its lines can never match. Reads the
// table's first piece into `table_piece`. A table that cannot be read again
// from its start is not looked at, and counts as no UTF-16.
bool starts_as_utf16(LineFile& table, LinePiece& table_piece);

// Positions 9-12 of a record, upper-cased (a-z only).
void record_segment(const LinePiece& record, char* segment);

// Reports every table line whose old segment, four hexadecimal digits, an
// earlier line already begins with: the earlier one always decides. Stops
// quietly where the table cannot be read.
void report_repeated_segments(LineFile& table, LinePiece& table_piece, FindingReport report);

// Reports a start address record whose CS a table line moves to another
// valid segment. Whatever the table does, the record stays as it is.
void check_start_address(const LinePiece& record, LineFile& table, LinePiece& table_piece, FindingReport report);

// Writes at positions 13-14 the Intel HEX checksum of the six bytes that the
// hexadecimal pairs at positions 1-12 encode.
void set_segment_checksum(char* record);

// Value of two hexadecimal digits, high digit first. Nothing is validated:
// '0'-'9' count as 0-9 and any other character as its code minus 0x37, so
// 'A'-'F' give 10-15 and 'G' gives 16, which is ORed into the low digit.
std::uint8_t hex_pair_to_byte(const char* pair);

// The value 0-65535 of four hexadecimal digits, high byte first, for sets of
// segments.
std::size_t segment_value(const char* digits);

// Writes `value` as two upper-case hexadecimal digits, high digit first.
void byte_to_hex_pair(std::uint8_t value, char* pair);

}  // namespace velnor
