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
// A Start Segment Address record (type 03, CS:IP) holds its CS at positions
// 9-12 of ":04000003" records, its IP at 13-16 and its checksum at 17-18; it
// is changed only when asked for (convert_start_address_record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record/hex_digits.h"
#include "textfile/line_file.h"

namespace velnor {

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
  no_new_segment,       // the deciding line ends before its new segment; the record
                        // is as read and must not be written
  invalid_new_segment,  // the deciding line's new segment is not four hexadecimal
                        // digits; the record is as read and must not be written
  damaged_record,       // a table line would rewrite a record whose own digits or
                        // checksum are wrong; the record is as read and must not
                        // be written, since a rewrite would hide the damage
  other_notation,       // the deciding line writes the move in another notation
                        // (table_notation()); the record is as read and must not
                        // be written
  rewind_failed,        // the table cannot be read again from its start; record as read
  read_failed,          // the platform refused a read of the table; the record is as read
};

// The extended linear address record (type 04) has the shape of a segment
// record, its upper 16 address bits where the segment stands; the start
// linear address record (type 05) that of a start segment address record,
// its 32-bit address where CS and IP stand.
inline constexpr char kLinearAddressPrefix[] = ":02000004";
inline constexpr char kStartLinearPrefix[] = ":04000005";
static_assert(sizeof kLinearAddressPrefix == sizeof kSegmentRecordPrefix);
static_assert(sizeof kStartLinearPrefix == sizeof kSegmentRecordPrefix);

// True when the piece begins with the nine characters at `prefix`.
inline bool begins_with(const LinePiece& piece, const char* prefix) {
  return piece.length >= kSegmentRecordPrefixLength && std::memcmp(piece.text, prefix, kSegmentRecordPrefixLength) == 0;
}

// True when the piece begins with ":02000002", compared byte for byte.
inline bool is_segment_record(const LinePiece& piece) { return begins_with(piece, kSegmentRecordPrefix); }

// True when the piece begins with ":04000003", compared byte for byte.
inline bool is_start_address_record(const LinePiece& piece) { return begins_with(piece, kStartAddressPrefix); }

// True when the four characters of a segment are all hexadecimal digits,
// "0"-"9" and "A"-"F".
inline bool are_hex_digits(const char* segment) {
  return is_upper_hex_digit(segment[0]) && is_upper_hex_digit(segment[1]) && is_upper_hex_digit(segment[2]) &&
         is_upper_hex_digit(segment[3]);
}

// What the copy loop notices in the table without stopping for it. The table
// code reports each finding once; diagnostics only formats and counts.
enum class TableNote {
  repeated_segment,     // a line begins with the old segment of an earlier line and
                        // can never decide
  start_address_kept,   // a line moves the CS of a start address record, which stays
  line_not_at_start,    // the deciding piece is the part of a line longer than 127
                        // characters from character 128 on
  unused_line,          // a line's old segment is that of no segment record
  no_old_segments,      // no line begins with four hexadecimal digits, and the
                        // input has segment records (line: 0)
  no_segment_records,   // the input has no segment record, and `line` names one
  lone_carriage_returns,  // carriage returns that no line feed ends join lines here
  hex_prefixes,         // a line writes both values with 0x: `segment` and
                        // `new_segment` are their digits, upper-cased
  invalid_old_segment,  // a line reads as a conversion but its old segment is not
                        // four hexadecimal digits (`segment`): it moves nothing
  start_address_in_data,  // a start address points into data placed before it:
                          // where that data went decides, not its CS alone
  unused_address,       // an address line's range (from `address` on) holds no
                        // data of the input
  repeated_address,     // an address line names the old address (`address`) of
                        // an earlier one (`earlier_line`) and can never decide
};

struct TableFinding {
  TableNote note;
  std::uint64_t line;          // the table line concerned, counted from 1
  std::uint64_t earlier_line;  // repeated_segment: the line that takes the segment first
  char segment[4];             // the old segment, upper-cased
  char new_segment[4];         // start_address_kept, line_not_at_start: the new segment
  // unused_line: a segment of the input's segment records that no line
  // moved and that differs from `segment` in one digit (a likely typo), and
  // the input line of its first record; near_line 0 when there is none.
  char near_segment[4];
  std::uint64_t near_line;
  // start_address_in_data: the start address (CS in `segment`, its IP), the
  // input line of the data it points into, and `line` the table line that
  // moved that data (`moved`) to CS `new_segment`, `moved_here` when the
  // record was rewritten so, `reachable` false when no CS reaches it; or
  // (not `moved`) the line that names the CS, whose data no line moved. The
  // line that names the CS, when it moves the CS elsewhere: `value_line`,
  // and the CS it gives.
  std::uint16_t ip;
  std::uint64_t data_line;
  bool moved;
  bool moved_here;
  bool reachable;
  std::uint64_t value_line;
  char value_segment[4];
  std::uint32_t address;  // repeated_address: the old address
  std::uint16_t new_ip;   // start_address_in_data, moved: the IP (the lower
                          // half of a linear address) with `new_segment`
};

// Receives the findings of the copy loop, each once.
using FindingReport = void (*)(const TableFinding& finding);

// What a segment record's own characters say, for one that a table line
// would rewrite.
struct SegmentRecordCheck {
  bool hex_digits;        // positions 1-14 are hexadecimal digits (a-f too)
  std::uint8_t stated;    // hex_digits: the checksum at positions 13-14
  std::uint8_t computed;  // hex_digits: the checksum that positions 1-12 give
};

// True when positions 1-14 of a segment record of at least 15 characters are
// hexadecimal digits, upper or lower case, and its checksum is right.
[[nodiscard]] bool check_segment_record(const LinePiece& record, SegmentRecordCheck& check);

// What a segment record met, for the caller to report.
struct SegmentDecision {
  std::uint64_t line;       // the deciding table line, 0 when none
  char new_segment[4];      // invalid_new_segment: the new segment as read
  SegmentRecordCheck check; // damaged_record: what the record says
  char segment[4];          // the record's segment, upper-cased
};

// Looks the segment value of `record` up in the conversion table, which
// load_conversion_table (conversion_table.h) has read, and rewrites the
// record when a line decides it. The record's positions 9-12 are compared
// upper-cased (a-z only) with the upper-cased old segment of each line; the
// first line that equals them decides. Its new segment is not looked up
// again. A record with fewer than 15 characters before its line end is left
// unchanged without a look at the table. A segment that is not four
// hexadecimal digits is searched for from the table's first line, reading
// pieces into `table_piece` (see look_up_other_segment).
ConvertResult convert_segment_record(LinePiece& record, LineFile& table, LinePiece& table_piece,
                                     SegmentDecision& decision, FindingReport report);

// convert_segment_record for a start segment address record: its CS, at
// positions 9-12, is looked up and rewritten by the same rules, and the
// checksum at positions 17-18 made anew. A record with fewer than 19
// characters before its line end is left unchanged.
ConvertResult convert_start_address_record(LinePiece& record, LineFile& table, LinePiece& table_piece,
                                           SegmentDecision& decision, FindingReport report);

// A start segment address record's CS and IP, when its first 19
// characters are a sound record (digits in either case, right checksum).
[[nodiscard]] bool read_start_address(const LinePiece& record, std::uint16_t& cs, std::uint16_t& ip);

// What a start address record's own 19 characters say, as
// check_segment_record does for a segment record; with its CS and IP (or
// the two halves of a start linear address) whenever they are digits,
// whatever its checksum. False when they are not.
[[nodiscard]] bool read_start_digits(const LinePiece& record, std::uint16_t& cs, std::uint16_t& ip,
                                     SegmentRecordCheck& check);

// Writes the two halves of a start address (CS and IP, or the upper and
// lower 16 bits of a start linear address) into a sound start address
// record, with its checksum made anew; digits that keep their value keep
// their case.
void set_start_address(LinePiece& record, std::uint16_t high, std::uint16_t low);

// Writes CS `cs` into a sound start segment address record, with its
// checksum made anew.
void set_start_segment(LinePiece& record, std::uint16_t cs);

// Positions 9-12 of a record, upper-cased (a-z only).
void record_segment(const LinePiece& record, char* segment);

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
