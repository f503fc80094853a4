#include "segment_record.h"

#include "record/hex_record.h"

#include "conversion_table.h"

#include <cstring>

namespace velnor {
namespace {

std::size_t length_before_line_end(const LinePiece& piece) {
  if (piece.length > 0 && piece.text[piece.length - 1] == '\n') return piece.length - 1;
  return piece.length;
}

// A character's value by the DOS tool's rule: a digit "0"-"9" or "A"-"F"
// its value, any other character its code less 0x37, modulo 256 (nothing is
// validated here; the callers have).
std::uint8_t digit_rule_value(char c) {
  if (is_upper_hex_digit(c)) return static_cast<std::uint8_t>(hex_value_of(static_cast<unsigned char>(c)));
  return static_cast<std::uint8_t>(static_cast<unsigned char>(c) - 0x37);
}

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }


}  // namespace

void record_segment(const LinePiece& record, char* segment) {
  for (std::size_t i = 0; i < kSegmentValueLength; ++i) {
    segment[i] = upper_case(record.text[kSegmentValuePosition + i]);
  }
}

std::size_t segment_value(const char* digits) {
  return static_cast<std::size_t>(hex_pair_to_byte(digits)) << 8 | hex_pair_to_byte(digits + 2);
}

namespace {

// The first `length` characters are the whole record: its prefix fixes its
// byte count.
bool check_record(const LinePiece& record, std::size_t length, SegmentRecordCheck& check) {
  Record read;
  const RecordFault fault = read_record(record.text, length, read);
  check = SegmentRecordCheck{fault != RecordFault::not_hexadecimal, read.checksum, read.expected_checksum};
  return fault == RecordFault::none;
}

// Writes at `checksum_position` the Intel HEX checksum of the bytes that
// the hexadecimal pairs before it encode.
void set_record_checksum(char* record, std::size_t checksum_position) {
  std::uint8_t sum = 0;
  // The record was checked: every character is a digit, in either case (a
  // start address's IP may be written in lower case).
  for (std::size_t position = 1; position < checksum_position; position += 2) {
    sum = static_cast<std::uint8_t>(sum - (hex_value_of(static_cast<unsigned char>(record[position])) << 4 |
                                           hex_value_of(static_cast<unsigned char>(record[position + 1]))));
  }
  byte_to_hex_pair(sum, record + checksum_position);
}

// The rewrite of the segment at positions 9-12 of a record of `length`
// characters (its line end left out), its checksum right after them.
ConvertResult convert_record(LinePiece& record, std::size_t length, LineFile& table, LinePiece& table_piece,
                             SegmentDecision& decision, FindingReport report) {
  decision = SegmentDecision{0, {}, {true, 0, 0}, {}};
  if (length_before_line_end(record) < length) return ConvertResult::unchanged;
  char segment[kSegmentValueLength];
  record_segment(record, segment);
  std::memcpy(decision.segment, segment, kSegmentValueLength);
  TableDecision found;
  if (!are_hex_digits(segment)) {
    // A line names a segment that is no hexadecimal number: the record is
    // damaged, whatever the line holds.
    switch (look_up_other_segment(table, table_piece, segment, found)) {
      case OtherLookup::decided:
        if (found.line == 0) return ConvertResult::unchanged;
        break;
      case OtherLookup::damaged:
        break;
      case OtherLookup::rewind_failed:
        return ConvertResult::rewind_failed;
      case OtherLookup::read_failed:
        return ConvertResult::read_failed;
    }
    decision.line = found.line;
    static_cast<void>(check_record(record, length, decision.check));
    return ConvertResult::damaged_record;
  }
  found = use_segment(segment, report);
  if (found.line == 0) return ConvertResult::unchanged;
  decision.line = found.line;
  if (found.other_notation) return ConvertResult::other_notation;
  if (!found.complete) return ConvertResult::no_new_segment;
  std::memcpy(decision.new_segment, found.new_segment, kSegmentValueLength);
  if (!are_hex_digits(found.new_segment)) return ConvertResult::invalid_new_segment;
  // The one check of the record's own characters before it is rewritten.
  if (!check_record(record, length, decision.check)) return ConvertResult::damaged_record;
  std::memcpy(record.text + kSegmentValuePosition, found.new_segment, kSegmentValueLength);
  set_record_checksum(record.text, length - 2);
  return ConvertResult::rewritten;
}

}  // namespace

bool check_segment_record(const LinePiece& record, SegmentRecordCheck& check) {
  return check_record(record, kSegmentRecordLength, check);
}

ConvertResult convert_segment_record(LinePiece& record, LineFile& table, LinePiece& table_piece,
                                     SegmentDecision& decision, FindingReport report) {
  return convert_record(record, kSegmentRecordLength, table, table_piece, decision, report);
}

ConvertResult convert_start_address_record(LinePiece& record, LineFile& table, LinePiece& table_piece,
                                           SegmentDecision& decision, FindingReport report) {
  return convert_record(record, kStartAddressLength, table, table_piece, decision, report);
}

void set_segment_checksum(char* record) { set_record_checksum(record, kChecksumPosition); }

bool read_start_address(const LinePiece& record, std::uint16_t& cs, std::uint16_t& ip) {
  SegmentRecordCheck check;
  return read_start_digits(record, cs, ip, check) && check.stated == check.computed;
}

bool read_start_digits(const LinePiece& record, std::uint16_t& cs, std::uint16_t& ip, SegmentRecordCheck& check) {
  check = SegmentRecordCheck{false, 0, 0};
  if (length_before_line_end(record) < kStartAddressLength) return false;
  static_cast<void>(check_record(record, kStartAddressLength, check));  // the checksum is the caller's to judge
  if (!check.hex_digits) return false;
  std::uint32_t value = 0;
  for (std::size_t at = kSegmentValuePosition; at < kStartAddressLength - 2; ++at) {
    value = value << 4 | static_cast<std::uint32_t>(hex_value_of(static_cast<unsigned char>(record.text[at])));
  }
  cs = static_cast<std::uint16_t>(value >> 16);
  ip = static_cast<std::uint16_t>(value & 0xFFFF);
  return true;
}

void set_start_address(LinePiece& record, std::uint16_t high, std::uint16_t low) {
  std::uint16_t old_high;
  std::uint16_t old_low;
  SegmentRecordCheck check;
  if (read_start_digits(record, old_high, old_low, check) && old_low != low) {
    byte_to_hex_pair(static_cast<std::uint8_t>(low >> 8), record.text + kSegmentValuePosition + 4);
    byte_to_hex_pair(static_cast<std::uint8_t>(low & 0xFF), record.text + kSegmentValuePosition + 6);
  }
  set_start_segment(record, high);
}

void set_start_segment(LinePiece& record, std::uint16_t cs) {
  byte_to_hex_pair(static_cast<std::uint8_t>(cs >> 8), record.text + kSegmentValuePosition);
  byte_to_hex_pair(static_cast<std::uint8_t>(cs & 0xFF), record.text + kSegmentValuePosition + 2);
  set_record_checksum(record.text, kStartAddressLength - 2);
}

std::uint8_t hex_pair_to_byte(const char* pair) {
  return static_cast<std::uint8_t>(digit_rule_value(pair[0]) << 4 | digit_rule_value(pair[1]));
}

void byte_to_hex_pair(std::uint8_t value, char* pair) {
  pair[0] = hex_digit(value >> 4);
  pair[1] = hex_digit(value);
}

}  // namespace velnor
