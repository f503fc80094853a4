#include "hex_record.h"

namespace velnor {

int required_byte_count(std::uint8_t type) {
  switch (static_cast<RecordType>(type)) {
    case RecordType::end_of_file:
      return 0;
    case RecordType::extended_segment_address:
    case RecordType::extended_linear_address:
      return 2;
    case RecordType::start_segment_address:
    case RecordType::start_linear_address:
      return 4;
    case RecordType::data:
      break;
  }
  return -1;
}

RecordFault read_record(const char* text, std::size_t length, Record& record) {
  record.byte_count = 0;
  record.load_offset = 0;
  record.type = 0;
  record.checksum = 0;
  record.expected_checksum = 0;
  record.fault_position = 0;
  if (length == 0 || text[0] != ':') return RecordFault::no_start_code;
  // Digits beyond the longest record can only be a length mismatch, or no
  // digits: they are looked at, but not decoded.
  const std::size_t digits = length - 1;
  const std::size_t decoded = digits < 2 * kMaxRecordBytes ? digits : 2 * kMaxRecordBytes;
  const HexDecoding decoding = decode_hex(text + 1, decoded, record.bytes);
  bool all_hex = decoding.all_hex;
  for (std::size_t at = 1 + decoded; at < length && all_hex; ++at) {
    all_hex = hex_value_of(static_cast<unsigned char>(text[at])) >= 0;
  }
  if (!all_hex) {
    std::size_t at = 1;
    while (at < length && hex_value_of(static_cast<unsigned char>(text[at])) >= 0) ++at;
    record.fault_position = at;
    return RecordFault::not_hexadecimal;
  }
  if (digits >= 2) record.byte_count = record.bytes[0];
  if (digits < kMinRecordLength - 1 || digits != kMinRecordLength - 1 + 2 * std::size_t{record.byte_count}) {
    return RecordFault::length_mismatch;
  }
  const std::size_t last = digits / 2 - 1;
  record.load_offset = static_cast<std::uint16_t>(record.bytes[1] << 8 | record.bytes[2]);
  record.type = record.bytes[3];
  record.checksum = record.bytes[last];
  record.expected_checksum = static_cast<std::uint8_t>(record.checksum - decoding.sum);
  if (static_cast<std::uint8_t>(decoding.sum) != 0) return RecordFault::wrong_checksum;
  if (record.type > kLastRecordType) return RecordFault::unknown_type;
  const int required = required_byte_count(record.type);
  if (required >= 0 && record.byte_count != required) return RecordFault::wrong_size;
  return RecordFault::none;
}

}  // namespace velnor
