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
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textfile/line_file.h"

namespace velnor {

inline constexpr char kSegmentRecordPrefix[] = ":02000002";
inline constexpr std::size_t kSegmentRecordPrefixLength = sizeof kSegmentRecordPrefix - 1;
inline constexpr std::size_t kSegmentValuePosition = 9;
inline constexpr std::size_t kChecksumPosition = 13;
inline constexpr std::size_t kSegmentRecordLength = 15;  // characters before the line end

inline constexpr std::size_t kOldSegmentPosition = 0;
inline constexpr std::size_t kNewSegmentPosition = 5;
inline constexpr std::size_t kConversionLineLength = 9;  // characters before the line end
inline constexpr std::size_t kSegmentValueLength = 4;

enum class ConvertResult {
  rewritten,      // a table line matched: new segment value and checksum in place
  unchanged,      // no table line applies; the record is exactly as read
  rewind_failed,  // the table cannot be repositioned; the record is as read
  read_failed,    // the platform refused a read of the table; the record is as read
};

// True when the piece begins with ":02000002", compared byte for byte.
inline bool is_segment_record(const LinePiece& piece) {
  return piece.length >= kSegmentRecordPrefixLength &&
         std::memcmp(piece.text, kSegmentRecordPrefix, kSegmentRecordPrefixLength) == 0;
}

// Looks the segment value of `record` up in `table`, searched from its first
// line, reading table pieces into `table_piece`. The first line whose old
// segment equals the record's positions 9-12 decides; its new segment is not
// looked up again. A record with fewer than 15 characters before its line end,
// or a deciding table line with fewer than 9, leaves the record unchanged.
ConvertResult convert_segment_record(LinePiece& record, LineFile& table, LinePiece& table_piece);

enum class CopyResult {
  complete,       // every piece of the input was written
  read_failed,    // the platform refused a read of the input or of the table
  rewind_failed,  // the table cannot be repositioned
  write_failed,   // the output refused bytes handed over to it
};

// The tool's copy loop: copies `input` to `output` piece by piece, each
// segment record rewritten through `table` first, until the input ends or
// something fails. Stops at the first failure; the record that met it is not
// written, or only in part when the output refused it. Closing the files,
// and a failure of the last buffer at close, are left to the caller.
// `record` and `table_piece` are the loop's working buffers.
CopyResult convert_hex_file(LineFile& input, LineFile& output, LineFile& table, LinePiece& record,
                            LinePiece& table_piece);

// Writes at positions 13-14 the Intel HEX checksum of the six bytes that the
// hexadecimal pairs at positions 1-12 encode.
void set_segment_checksum(char* record);

// Value of two hexadecimal digits, high digit first. Nothing is validated:
// '0'-'9' count as 0-9 and any other character as its code minus 0x37, so
// 'A'-'F' give 10-15 and 'G' gives 16, which is ORed into the low digit.
std::uint8_t hex_pair_to_byte(const char* pair);

// Writes `value` as two upper-case hexadecimal digits, high digit first.
void byte_to_hex_pair(std::uint8_t value, char* pair);

}  // namespace velnor
