#include "segment_record.h"

#include <cstring>

namespace velnor {
namespace {

std::size_t length_before_line_end(const LinePiece& piece) {
  if (piece.length > 0 && piece.text[piece.length - 1] == '\n') return piece.length - 1;
  return piece.length;
}

// Upper-cases a-z in the characters a table line is read by (old segment,
// separator, new segment); the free text after them is never looked at.
void to_upper_case(LinePiece& piece) {
  const std::size_t end = piece.length < kConversionLineLength ? piece.length : kConversionLineLength;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = piece.text[i];
    if (c >= 'a' && c <= 'z') piece.text[i] = static_cast<char>(c - 'a' + 'A');
  }
}

std::uint8_t hex_digit_value(char digit) {
  const auto code = static_cast<std::uint8_t>(digit);
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(code - 0x30);
  return static_cast<std::uint8_t>(code - 0x37);
}

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }


// Reads the table from its first line, piece by piece, with each piece's
// line number and a UTF-8 byte order mark at the start of the table dropped.
struct TableCursor {
  TableLine next_line;  // line of the next piece
  TableLine line;       // line of the piece just read
};

bool rewind_table(LineFile& table, TableCursor& cursor) {
  cursor.next_line = 1;
  cursor.line = 0;
  return rewind_file(table);
}

ReadResult next_table_piece(LineFile& table, LinePiece& piece, TableCursor& cursor) {
  const ReadResult read = read_piece(table, piece);
  if (read != ReadResult::piece) return read;
  if (cursor.line == 0 && piece.length >= 3 && std::memcmp(piece.text, "\xEF\xBB\xBF", 3) == 0) {
    std::memmove(piece.text, piece.text + 3, piece.length - 3 + 1);
    piece.length -= 3;
  }
  cursor.line = cursor.next_line;
  if (piece.length > 0 && piece.text[piece.length - 1] == '\n') ++cursor.next_line;
  return read;
}

bool begins_with(const LinePiece& piece, const char* segment) {
  return piece.length >= kOldSegmentPosition + kSegmentValueLength &&
         std::memcmp(piece.text + kOldSegmentPosition, segment, kSegmentValueLength) == 0;
}

// Reads the table from its first line until a line's upper-cased old segment
// equals `segment` (upper case already); `table_piece` then holds that line.
ReadResult find_deciding_line(LineFile& table, LinePiece& table_piece, const char* segment,
                              TableLine& deciding_line) {
  TableCursor cursor;
  deciding_line = 0;
  if (!rewind_table(table, cursor)) return ReadResult::error;
  for (;;) {
    const ReadResult read = next_table_piece(table, table_piece, cursor);
    if (read != ReadResult::piece) return read;
    to_upper_case(table_piece);
    if (begins_with(table_piece, segment)) {
      deciding_line = cursor.line;
      return read;
    }
  }
}

}  // namespace

void record_segment(const LinePiece& record, char* segment) {
  for (std::size_t i = 0; i < kSegmentValueLength; ++i) {
    segment[i] = upper_case(record.text[kSegmentValuePosition + i]);
  }
}

void report_repeated_segments(LineFile& table, LinePiece& table_piece, FindingReport report) {
  // The first line of each of the 65,536 segments, 0 while none was seen,
  // and the segments set, to clear them again: only the memory of the
  // segments a table names is ever touched.
  static TableLine first_line[65536];
  static std::uint16_t seen[65536];
  std::size_t seen_count = 0;
  TableCursor cursor;
  if (!rewind_table(table, cursor)) return;
  while (next_table_piece(table, table_piece, cursor) == ReadResult::piece) {
    to_upper_case(table_piece);
    if (table_piece.length < kSegmentValueLength || !are_hex_digits(table_piece.text)) continue;
    const std::size_t segment = segment_value(table_piece.text);
    TableLine& first = first_line[segment];
    if (first == 0) {
      first = cursor.line;
      seen[seen_count++] = static_cast<std::uint16_t>(segment);
      continue;
    }
    TableFinding finding{TableNote::repeated_segment, cursor.line, first, {}, {}};
    std::memcpy(finding.segment, table_piece.text, kSegmentValueLength);
    report(finding);
  }
  for (std::size_t i = 0; i < seen_count; ++i) first_line[seen[i]] = 0;
}

void check_start_address(const LinePiece& record, LineFile& table, LinePiece& table_piece,
                         FindingReport report) {
  if (length_before_line_end(record) < kStartAddressLength) return;
  char segment[kSegmentValueLength];
  record_segment(record, segment);
  TableLine line;
  if (find_deciding_line(table, table_piece, segment, line) != ReadResult::piece) return;
  const char* new_segment = table_piece.text + kNewSegmentPosition;
  if (length_before_line_end(table_piece) < kConversionLineLength || !are_hex_digits(new_segment) ||
      std::memcmp(new_segment, segment, kSegmentValueLength) == 0) {
    return;
  }
  TableFinding finding{TableNote::start_address_kept, line, 0, {}, {}};
  std::memcpy(finding.segment, segment, kSegmentValueLength);
  std::memcpy(finding.new_segment, new_segment, kSegmentValueLength);
  report(finding);
}


std::size_t segment_value(const char* digits) {
  return static_cast<std::size_t>(hex_pair_to_byte(digits)) << 8 | hex_pair_to_byte(digits + 2);
}

ConvertResult convert_segment_record(LinePiece& record, LineFile& table, LinePiece& table_piece,
                                     TableLine& deciding_line) {
  deciding_line = 0;
  if (!rewind_file(table)) return ConvertResult::rewind_failed;
  if (length_before_line_end(record) < kSegmentRecordLength) return ConvertResult::unchanged;
  char segment[kSegmentValueLength];
  record_segment(record, segment);
  const ReadResult read = find_deciding_line(table, table_piece, segment, deciding_line);
  if (read == ReadResult::end) return ConvertResult::unchanged;
  if (read == ReadResult::error) return ConvertResult::read_failed;
  if (length_before_line_end(table_piece) < kConversionLineLength) return ConvertResult::no_new_segment;
  const char* new_segment = table_piece.text + kNewSegmentPosition;
  if (!are_hex_digits(new_segment)) return ConvertResult::invalid_new_segment;
  std::memcpy(record.text + kSegmentValuePosition, new_segment, kSegmentValueLength);
  set_segment_checksum(record.text);
  return ConvertResult::rewritten;
}

bool starts_as_utf16(LineFile& table, LinePiece& table_piece) {
  if (!rewind_file(table) || read_piece(table, table_piece) != ReadResult::piece || table_piece.length < 2) {
    return false;
  }
  const char* start = table_piece.text;
  return std::memcmp(start, "\xFF\xFE", 2) == 0 || std::memcmp(start, "\xFE\xFF", 2) == 0;
}

void set_segment_checksum(char* record) {
  std::uint8_t sum = 0;
  for (std::size_t position = 1; position < kChecksumPosition; position += 2) {
    sum = static_cast<std::uint8_t>(sum - hex_pair_to_byte(record + position));
  }
  byte_to_hex_pair(sum, record + kChecksumPosition);
}

std::uint8_t hex_pair_to_byte(const char* pair) {
  return static_cast<std::uint8_t>((hex_digit_value(pair[0]) << 4) | hex_digit_value(pair[1]));
}

void byte_to_hex_pair(std::uint8_t value, char* pair) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  pair[0] = kDigits[value >> 4];
  pair[1] = kDigits[value & 0x0F];
}

}  // namespace velnor
