#include "readdress.h"

#include <cstring>

#include "segment/segment_record.h"

namespace velnor {
namespace {

using readdress_detail::hex_pair;

bool same_base(Base a, Base b) { return a.address == b.address && a.linear == b.linear; }

// Writes `length` characters and, with `line_end`, the line end.
bool write_line(LineFile& output, const char* text, std::size_t length, bool line_end) {
  return write_bytes(output, text, length) && (!line_end || write_text(output, "\n", 1));
}

// An address record that sets `base`: type 04 for a linear one, type 02
// for a segment's.
bool write_address_record(LineFile& output, Base base) {
  char text[kAddressRecordLength];
  const auto value = static_cast<std::uint16_t>(base.linear ? base.address >> 16 : base.address >> 4);
  std::memcpy(text, base.linear ? kLinearAddressPrefix : kSegmentRecordPrefix, kSegmentRecordPrefixLength);
  byte_to_hex_pair(static_cast<std::uint8_t>(value >> 8), text + kSegmentValuePosition);
  byte_to_hex_pair(static_cast<std::uint8_t>(value), text + kSegmentValuePosition + 2);
  set_segment_checksum(text);
  return write_line(output, text, sizeof text, true);
}

// Makes the output's base `base` for the data that follows: the input's
// waiting address record when it sets that base (written as read), else a
// new one when the output's base differs. A waiting record with a wrong
// checksum is not dropped for a new one, which would hide the damage.
ReaddressResult use_base(Readdress& readdress, LineFile& output, Base base) {
  if (readdress.held) {
    if (same_base(readdress.held_base, base)) {
      readdress.held = false;
      readdress.output_base = base;
      return write_line(output, readdress.held_text, readdress.held_length, true) ? ReaddressResult::written
                                                                                   : ReaddressResult::write_failed;
    }
    if (readdress.held_damaged) return ReaddressResult::damaged_address;
    readdress.held = false;
  }
  if (same_base(readdress.output_base, base)) return ReaddressResult::written;
  readdress.output_base = base;
  return write_address_record(output, base) ? ReaddressResult::written : ReaddressResult::write_failed;
}

// A data record of `count` bytes, their characters at `data`, at address
// `address` of the output, which a window of 64 KiB holds: written with the
// type 04 record it needs and a checksum of its own.
ReaddressResult write_data_record(Readdress& readdress, LineFile& output, std::uint64_t address, const char* data,
                                  std::size_t count, bool line_end) {
  const ReaddressResult based = use_base(readdress, output, Base{address & ~std::uint64_t{0xFFFF}, true});
  if (based != ReaddressResult::written) return based;
  char text[kMaxRecordLength];
  const auto offset = static_cast<std::uint16_t>(address);
  std::uint8_t sum = static_cast<std::uint8_t>(count + (offset >> 8) + (offset & 0xFF));
  text[0] = ':';
  const std::uint8_t head[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(offset >> 8),
                                static_cast<std::uint8_t>(offset), 0};
  for (std::size_t i = 0; i < 4; ++i) byte_to_hex_pair(head[i], text + 1 + 2 * i);
  // The bytes as they were written, in their case.
  std::memcpy(text + 9, data, 2 * count);
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + hex_pair(data + 2 * i));
  byte_to_hex_pair(static_cast<std::uint8_t>(0 - sum), text + 9 + 2 * count);
  return write_line(output, text, 11 + 2 * count, line_end) ? ReaddressResult::written
                                                            : ReaddressResult::write_failed;
}

// The stretch of the moves that holds `address`, kept for the quick way.
const AddressMove& move_at(Readdress& readdress, std::uint64_t address) {
  if (address < readdress.move.first || address >= readdress.move.end) {
    readdress.move = address_move_at(address % kAddressSpan);
    use_address_move(address % kAddressSpan);
  }
  return readdress.move;
}

ReaddressResult write_as_read(Readdress& readdress, LineFile& output, const char* text, std::size_t length,
                              bool line_end, Base base) {
  const ReaddressResult based = use_base(readdress, output, base);
  if (based != ReaddressResult::written) return based;
  return write_line(output, text, length, line_end) ? ReaddressResult::written : ReaddressResult::write_failed;
}

// A data record of `count` bytes at `offset` under the input's base: its
// bytes where the moves put them. `sound`: every digit and the checksum are
// right, so that it may be split; otherwise only its offset and checksum
// may change (by as much as each other), and `whole` says whether its
// digits are those of a record of `count` bytes at all.
ReaddressResult readdress_data(Readdress& readdress, LineFile& output, const char* text, std::size_t length,
                               bool line_end, std::uint16_t offset, std::size_t count, bool sound, bool whole) {
  AddressRun runs[2];
  const std::size_t run_count = record_runs(readdress.input_base, offset, count, runs);
  // Data that stays keeps the base it was written under, and its line.
  bool stays = true;
  for (std::size_t i = 0; i < run_count && stays; ++i) {
    for (std::uint64_t at = runs[i].start; at < runs[i].end && stays;) {
      const AddressMove& move = move_at(readdress, at);
      stays = move.shift == 0;
      at = move.end;
    }
  }
  if (stays) return write_as_read(readdress, output, text, length, line_end, readdress.input_base);
  if (!whole) return ReaddressResult::unreadable;
  const AddressMove& first = move_at(readdress, runs[0].start);
  const std::uint64_t moved = (runs[0].start + first.shift) % kAddressSpan;
  if (run_count == 1 && runs[0].end <= first.end && (moved & 0xFFFF) + count <= 0x10000) {
    // One record still: its bytes and length kept; moved by whole windows,
    // it stays as written.
    char rewritten[kMaxRecordLength];
    std::memcpy(rewritten, text, length);
    if (static_cast<std::uint16_t>(moved) != offset) rewrite_offset(rewritten, length, static_cast<std::uint16_t>(moved));
    return write_as_read(readdress, output, rewritten, length, line_end, Base{moved & ~std::uint64_t{0xFFFF}, true});
  }
  // Split where the moves part the bytes and where 64 KiB ends.
  if (!sound) return ReaddressResult::damaged;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < run_count; ++i) {
    for (std::uint64_t at = runs[i].start; at < runs[i].end;) {
      const AddressMove& move = move_at(readdress, at);
      const std::uint64_t landing = (at + move.shift) % kAddressSpan;
      std::uint64_t stop = runs[i].end < move.end ? runs[i].end : move.end;
      if (stop - at > 0x10000 - (landing & 0xFFFF)) stop = at + (0x10000 - (landing & 0xFFFF));
      const auto part = static_cast<std::size_t>(stop - at);
      const bool last = i + 1 == run_count && stop == runs[i].end;
      const ReaddressResult result =
          write_data_record(readdress, output, landing, text + 9 + 2 * byte, part, last ? line_end : true);
      if (result != ReaddressResult::written) return result;
      byte += part;
      at = stop;
    }
  }
  return ReaddressResult::written;
}

// The fields of a line that begins as a data record: its offset and byte
// count, when their digits are hexadecimal; and whether its length, line
// end and checksum digits are those of a record of that count, so that
// its offset and checksum can be rewritten as the quick way does.
struct DataFields {
  bool data;   // ':' and record type 00
  bool known;  // offset and byte count are digits
  std::uint16_t offset;
  std::size_t count;
  bool whole;
};

DataFields data_fields(const char* text, std::size_t length) {
  DataFields fields{false, false, 0, 0, false};
  fields.data = length >= 9 && text[0] == ':' && text[7] == '0' && text[8] == '0';
  if (!fields.data) return fields;
  const int count = hex_pair(text + 1);
  const int high = hex_pair(text + 3);
  const int low = hex_pair(text + 5);
  fields.known = count >= 0 && high >= 0 && low >= 0;
  if (!fields.known) return fields;
  fields.offset = static_cast<std::uint16_t>(high << 8 | low);
  fields.count = static_cast<std::size_t>(count);
  fields.whole = length == kMinRecordLength + 2 * fields.count && hex_pair(text + length - 2) >= 0;
  return fields;
}

}  // namespace

void start_readdress(Readdress& readdress) {
  readdress.input_base = Base{0, true};
  readdress.output_base = Base{0, true};
  readdress.held = false;
  readdress.held_length = 0;
  // Empty: the first record looks its stretch up.
  readdress.move = AddressMove{0, 0, 0, 0, false};
  readdress.held_damaged = false;
  readdress.new_offset = 0;
  readdress.long_length = 0;
  readdress.long_open = false;
  readdress.long_passing = false;
}

void rewrite_offset(char* text, std::size_t length, std::uint16_t offset) {
  const int old_sum = hex_pair(text + 3) + hex_pair(text + 5);
  put_offset_and_checksum(text, length, offset,
                          static_cast<std::uint8_t>(hex_pair(text + length - 2) + old_sum - (offset >> 8) -
                                                    (offset & 0xFF)));
}

bool write_held_record(Readdress& readdress, LineFile& output) {
  if (!readdress.held) return true;
  readdress.held = false;
  readdress.held_damaged = false;
  readdress.output_base = readdress.held_base;
  return write_line(output, readdress.held_text, readdress.held_length, true);
}

ReaddressResult readdress_line(Readdress& readdress, LineFile& output, const char* text, std::size_t length,
                               bool line_end) {
  Record record;
  RecordFault fault = length <= kMaxRecordLength ? read_record(text, length, record) : RecordFault::length_mismatch;
  // An address record with characters after its checksum is still the
  // record its first 15 characters are, as a loader reads it.
  if (fault != RecordFault::none && fault != RecordFault::wrong_checksum && length > kAddressRecordLength &&
      text[0] == ':' && text[7] == '0' && (text[8] == '2' || text[8] == '4')) {
    Record first;
    const RecordFault first_fault = read_record(text, kAddressRecordLength, first);
    if (first_fault == RecordFault::none || first_fault == RecordFault::wrong_checksum) {
      record = first;
      fault = first_fault;
    }
  }
  const bool readable = fault == RecordFault::none || fault == RecordFault::wrong_checksum;
  const bool address_record =
      readable && record.byte_count == 2 &&
      (record.type == static_cast<std::uint8_t>(RecordType::extended_segment_address) ||
       record.type == static_cast<std::uint8_t>(RecordType::extended_linear_address));
  if (address_record) {
    // It waits for the data that needs its base; one that waited before
    // it set no base for any data, and is dropped (unless damaged).
    if (readdress.held && readdress.held_damaged) return ReaddressResult::damaged_address;
    const bool linear = record.type == static_cast<std::uint8_t>(RecordType::extended_linear_address);
    const auto value = static_cast<std::uint16_t>(record.data()[0] << 8 | record.data()[1]);
    readdress.input_base = Base{std::uint64_t{value} << address_value_shift(linear), linear};
    readdress.held = false;
    if (length > sizeof readdress.held_text || !line_end) {
      readdress.output_base = readdress.input_base;
      return write_line(output, text, length, line_end) ? ReaddressResult::written : ReaddressResult::write_failed;
    }
    std::memcpy(readdress.held_text, text, length);
    readdress.held_length = length;
    readdress.held_base = readdress.input_base;
    readdress.held_damaged = fault != RecordFault::none;
    readdress.held_line = readdress.line;
    readdress.held = true;
    return ReaddressResult::written;
  }
  const DataFields fields = data_fields(text, length);
  if (fields.known && fields.count > 0 && (!readable || record.type == static_cast<std::uint8_t>(RecordType::data))) {
    return readdress_data(readdress, output, text, length, line_end, fields.offset, fields.count,
                          fault == RecordFault::none, fields.whole);
  }
  // Anything else as it came: a line that may be a data record a loader
  // would place keeps the base it was written under.
  if (fields.data || (length > 0 && text[0] == ':' && !readable)) {
    return write_as_read(readdress, output, text, length, line_end, readdress.input_base);
  }
  if (!write_held_record(readdress, output)) return ReaddressResult::write_failed;
  return write_line(output, text, length, line_end) ? ReaddressResult::written : ReaddressResult::write_failed;
}

ReaddressResult readdress_piece(Readdress& readdress, LineFile& output, const LinePiece& piece, bool starts_line) {
  const bool ends = piece.length > 0 && piece.text[piece.length - 1] == '\n';
  const std::size_t content = piece.length - (ends ? 1 : 0);
  if (starts_line && (ends || piece.length < kMaxPieceLength)) {
    return readdress_line(readdress, output, piece.text, content, ends);
  }
  if (starts_line) {
    readdress.long_length = 0;
    readdress.long_passing = false;
  }
  readdress.long_open = !ends;
  if (readdress.long_passing) {
    return write_text(output, piece) ? ReaddressResult::written : ReaddressResult::write_failed;
  }
  if (readdress.long_length + content > sizeof readdress.long_text) {
    // No record is this long: the line goes through as it came, with the
    // base it was written under.
    readdress.long_passing = true;
    const ReaddressResult based = readdress.long_text[0] == ':' ? use_base(readdress, output, readdress.input_base)
                                  : write_held_record(readdress, output) ? ReaddressResult::written
                                                                         : ReaddressResult::write_failed;
    if (based != ReaddressResult::written) return based;
    if (!write_bytes(output, readdress.long_text, readdress.long_length) || !write_text(output, piece)) {
      return ReaddressResult::write_failed;
    }
    return ReaddressResult::written;
  }
  std::memcpy(readdress.long_text + readdress.long_length, piece.text, content);
  readdress.long_length += content;
  if (!ends && piece.length == kMaxPieceLength) return ReaddressResult::written;
  readdress.long_open = false;
  return readdress_line(readdress, output, readdress.long_text, readdress.long_length, ends);
}

ReaddressResult finish_readdress(Readdress& readdress, LineFile& output) {
  if (readdress.long_open && !readdress.long_passing) {
    readdress.long_open = false;
    const ReaddressResult result =
        readdress_line(readdress, output, readdress.long_text, readdress.long_length, false);
    if (result != ReaddressResult::written) return result;
  }
  return write_held_record(readdress, output) ? ReaddressResult::written : ReaddressResult::write_failed;
}

}  // namespace velnor
