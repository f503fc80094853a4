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

}  // namespace

ConvertResult convert_segment_record(LinePiece& record, LineFile& table, LinePiece& table_piece) {
  if (!rewind_file(table)) return ConvertResult::rewind_failed;
  if (length_before_line_end(record) < kSegmentRecordLength) return ConvertResult::unchanged;
  const char* segment = record.text + kSegmentValuePosition;
  for (;;) {
    const ReadResult read = read_piece(table, table_piece);
    if (read == ReadResult::end) return ConvertResult::unchanged;
    if (read == ReadResult::error) return ConvertResult::read_failed;
    to_upper_case(table_piece);
    if (table_piece.length < kOldSegmentPosition + kSegmentValueLength ||
        std::memcmp(table_piece.text + kOldSegmentPosition, segment, kSegmentValueLength) != 0) {
      continue;
    }
    if (length_before_line_end(table_piece) < kConversionLineLength) return ConvertResult::unchanged;
    std::memcpy(record.text + kSegmentValuePosition, table_piece.text + kNewSegmentPosition,
                kSegmentValueLength);
    set_segment_checksum(record.text);
    return ConvertResult::rewritten;
  }
}

CopyResult convert_hex_file(LineFile& input, LineFile& output, LineFile& table, LinePiece& record,
                            LinePiece& table_piece) {
  for (;;) {
    // Lines that are no segment records, and need neither a refill nor a
    // flush, go straight from buffer to buffer.
    copy_plain_lines(input, output, kSegmentRecordPrefix, kSegmentRecordPrefixLength);
    const ReadResult read = read_piece(input, record);
    if (read == ReadResult::end) return CopyResult::complete;
    if (read == ReadResult::error) return CopyResult::read_failed;
    if (is_segment_record(record)) {
      const ConvertResult converted = convert_segment_record(record, table, table_piece);
      if (converted == ConvertResult::rewind_failed) return CopyResult::rewind_failed;
      if (converted == ConvertResult::read_failed) return CopyResult::read_failed;
    }
    if (!write_text(output, record)) return CopyResult::write_failed;
  }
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
