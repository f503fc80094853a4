// The Intel HEX record format, and nothing else: no files, no messages.
//
// A record is one line, positions counted from 0 at the colon:
//   0          ':'  start code
//   1-2        byte count n, the number of data bytes
//   3-6        load offset, high byte first
//   7-8        record type
//   9-         n data bytes, two digits each
//   9+2n-10+2n checksum: the two's complement of the 8-bit sum of all the
//              bytes before it, so that all n + 5 bytes add up to 0
// Digits are hexadecimal, "0"-"9" and "A"-"F"; "a"-"f" are read as well, as
// Intel HEX readers generally do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/hex_decode.h"

namespace velnor {

enum class RecordType : std::uint8_t {
  data = 0x00,                      // n bytes at the load offset
  end_of_file = 0x01,               // ":00000001FF", the last record
  extended_segment_address = 0x02,  // two bytes: segment; base address = segment × 16
  start_segment_address = 0x03,     // four bytes: CS and IP of the start address
  extended_linear_address = 0x04,   // two bytes: upper 16 bits; base = upper × 65,536
  start_linear_address = 0x05,      // four bytes: EIP, the 32-bit start address
};

inline constexpr std::uint8_t kLastRecordType = 0x05;

// The bits an address record's value is shifted by to give its base: a
// segment (type 02) counts paragraphs of 16 bytes, a linear address record
// (type 04) holds the upper 16 bits.
constexpr unsigned address_value_shift(bool linear) { return linear ? 16 : 4; }

// The type of the address records a table moves: type 04 in linear mode,
// else type 02.
constexpr RecordType moved_record_type(bool linear) {
  return linear ? RecordType::extended_linear_address : RecordType::extended_segment_address;
}

// The most bytes a record holds: count, offset (2), type, 255 data bytes,
// checksum; and the characters that spell them after the colon.
inline constexpr std::size_t kMaxRecordBytes = 1 + 2 + 1 + 255 + 1;
inline constexpr std::size_t kMaxRecordLength = 1 + 2 * kMaxRecordBytes;
static_assert(2 * kMaxRecordBytes == kMaxRecordDigits);
// The shortest record, ":00000001FF": a colon and five bytes.
inline constexpr std::size_t kMinRecordLength = 1 + 2 * 5;
// A record of two data bytes: an extended segment or linear address record.
inline constexpr std::size_t kAddressRecordLength = kMinRecordLength + 4;

// Why a line is no sound record, the first that applies in this order.
enum class RecordFault : std::uint8_t {
  none,
  no_start_code,    // the line does not begin with ':'
  not_hexadecimal,  // a character after the colon is no hexadecimal digit
  length_mismatch,  // fewer than 10 digits, or not the 10 + 2n the byte count asks
  wrong_checksum,   // the bytes do not add up to 0
  unknown_type,     // a record type above 05
  wrong_size,       // an end-of-file, address or start address record with a byte
                    // count other than its type's (00, 02 or 04)
};

// One record as read. The fields hold what the characters say as far as
// read_record got: all of them when the result is *none*, *wrong_checksum*,
// *unknown_type* or *wrong_size*.
struct Record {
  std::uint8_t byte_count;
  std::uint16_t load_offset;
  std::uint8_t type;
  std::uint8_t checksum;           // as written
  std::uint8_t expected_checksum;  // what the bytes before it give
  // not_hexadecimal: the position of the first character that is no digit.
  std::size_t fault_position;
  // The record's bytes: count, offset high, offset low, type, the data, the
  // checksum; room for the decoding to store whole chunks.
  std::uint8_t bytes[kMaxRecordBytes + kHexDecodeSlack];

  const std::uint8_t* data() const { return bytes + 4; }
};

// The byte count a record of this type must have, or -1 when any will do
// (data and unknown types).
int required_byte_count(std::uint8_t type);

// Reads the record of `length` characters at `text`, its line end left out.
// Never reads outside them. (Inline: the copy loop reads every line with it.)
[[nodiscard, gnu::always_inline]] inline RecordFault read_record(const char* text, std::size_t length, Record& record) {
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
  // With an odd number of digits the decoded bytes are not pairs of them:
  // the count comes from its characters then.
  if (digits % 2 == 0) {
    record.byte_count = record.bytes[0];
  } else if (digits >= 2) {
    record.byte_count = static_cast<std::uint8_t>(hex_value_of(static_cast<unsigned char>(text[1])) << 4 |
                                                  hex_value_of(static_cast<unsigned char>(text[2])));
  }
  if (digits < kMinRecordLength - 1 || digits != kMinRecordLength - 1 + 2 * std::size_t{record.byte_count}) {
    return RecordFault::length_mismatch;
  }
  const std::size_t last = digits / 2 - 1;
  record.load_offset = static_cast<std::uint16_t>(record.bytes[1] << 8 | record.bytes[2]);
  record.type = record.bytes[3];
  record.checksum = record.bytes[last];
  record.expected_checksum = static_cast<std::uint8_t>(record.checksum - decoding.sum);
  if (static_cast<std::uint8_t>(decoding.sum) != 0) return RecordFault::wrong_checksum;
  if (record.type == static_cast<std::uint8_t>(RecordType::data)) return RecordFault::none;
  if (record.type > kLastRecordType) return RecordFault::unknown_type;
  if (record.byte_count != required_byte_count(record.type)) return RecordFault::wrong_size;
  return RecordFault::none;
}

}  // namespace velnor
