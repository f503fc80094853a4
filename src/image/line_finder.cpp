#include "line_finder.h"

#include <cstring>

#include "image/placed_addresses.h"
#include "record/hex_record.h"

namespace velnor {
namespace {

// Where the data of the line at `text` lies, under `base`, which the line
// may set instead: true when it places `address`. `ended` becomes true at
// the end-of-file record.
bool places(const InputCheck& check, const char* text, std::size_t length, std::uint64_t address, Base& base,
            bool& ended) {
  Record record;
  RecordFault fault = length <= kMaxRecordLength ? read_record(text, length, record) : RecordFault::length_mismatch;
  const RecordType moved_type = moved_record_type(check.linear_mode);
  if (fault != RecordFault::none && fault != RecordFault::wrong_checksum) {
    // A moved address record with text after its checksum sets the base
    // all the same.
    if (length <= kAddressRecordLength) return false;
    fault = read_record(text, kAddressRecordLength, record);
    if ((fault != RecordFault::none && fault != RecordFault::wrong_checksum) ||
        record.type != static_cast<std::uint8_t>(moved_type)) {
      return false;
    }
  }
  switch (static_cast<RecordType>(record.type)) {
    case RecordType::data: {
      AddressRun runs[2];
      const std::size_t count = record_runs(base, record.load_offset, record.byte_count, runs);
      for (std::size_t i = 0; i < count; ++i) {
        if (!check.by_address) {
          if (address >= runs[i].start && address < runs[i].end) return true;
          continue;
        }
        // By address, each stretch of the record lands where its own move
        // takes it.
        for (std::uint64_t at = runs[i].start; at < runs[i].end;) {
          const AddressMove move = address_move_at(at % kAddressSpan);
          const std::uint64_t stop = runs[i].end < move.end ? runs[i].end : move.end;
          if ((address - at - move.shift) % kAddressSpan < stop - at) return true;
          at = stop;
        }
      }
      return false;
    }
    case RecordType::end_of_file:
      ended = true;
      return false;
    case RecordType::extended_segment_address:
    case RecordType::extended_linear_address: {
      const bool linear = record.type == static_cast<std::uint8_t>(RecordType::extended_linear_address);
      const auto value = static_cast<std::uint16_t>(record.data()[0] << 8 | record.data()[1]);
      const std::uint16_t now =
          linear == check.linear_mode && check.moved_line_of[value] != 0 ? check.moved_to[value] : value;
      base = Base{std::uint64_t{now} << address_value_shift(linear), linear};
      return false;
    }
    case RecordType::start_segment_address:
    case RecordType::start_linear_address:
      break;
  }
  return false;
}

}  // namespace

std::uint64_t find_placing_line(const InputCheck& check, LineFile& input, LinePiece& piece, std::uint64_t address,
                                std::uint64_t before) {
  // A line gathered up to the longest record; its length counts on.
  char line[kMaxRecordLength];
  std::size_t length = 0;
  std::uint64_t number = 1;
  Base base{0, check.linear_mode};
  bool ended = false;
  while (number < before && !ended) {
    const ReadResult read = read_piece(input, piece);
    if (read != ReadResult::piece) {
      // The last line, without a line feed.
      if (read == ReadResult::end && length > 0 && places(check, line, length, address, base, ended)) return number;
      return 0;
    }
    const bool ends = piece.text[piece.length - 1] == '\n';
    const std::size_t content = piece.length - (ends ? 1 : 0);
    for (std::size_t i = 0; i < content; ++i, ++length) {
      if (length < sizeof line) line[length] = piece.text[i];
    }
    if (!ends) continue;
    if (places(check, line, length, address, base, ended)) return number;
    length = 0;
    ++number;
  }
  return 0;
}

}  // namespace velnor
