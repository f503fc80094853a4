// Feeds random image layouts to the input check and compares every answer
// with a plain per-byte map of the image written: which addresses are
// placed, by which move, by which line; which record is refused for landing
// on other data, with the stretch it meets and that data's line; and where
// the line finder says each address came from. Both modes, segment and
// linear, with records of any length and alignment, bases that wrap, gaps,
// records of several segments or windows in any order, and moves.
//
// Input layout: byte 0 chooses the mode (bit 0: linear) and whether data
// records go the inline way (bit 1); then records of 6 bytes each:
//   byte 0   what: an address record of the mode's type, of the other type,
//            a data record, or a run of short records with gaps
//   bytes 1-2  the address record's value, or the data's load offset
//   byte 3   the data's byte count (0 counts as 1), or the run's length
//   byte 4   the data's first byte value, or the run's gap
//   byte 5   the run's record count
// A table moves each value whose low two bits are 01 to that value plus
// 0x0140 (segment) or 0x0003 (window), by table line value + 1.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "image/input_check.h"
#include "image/line_finder.h"
#include "image/placed_addresses.h"
#include "record/hex_record.h"

namespace {

using velnor::InputCheck;
using velnor::InputNote;

InputCheck check;
velnor::LineFile again;
velnor::LinePiece again_piece;
velnor_fuzz::MemoryFile image_file("image");

struct Owner {
  std::uint32_t mover;
  std::uint64_t line;  // the first line that placed the byte
};
using PlainImage = std::map<std::uint32_t, Owner>;

bool moved_value(std::uint16_t value) { return (value & 3) == 1; }
std::uint16_t new_value(std::uint16_t value, bool linear) {
  return static_cast<std::uint16_t>(value + (linear ? 0x0003 : 0x0140));
}

std::string hex_record(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
                                     static_cast<std::uint8_t>(offset), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  bytes.push_back(static_cast<std::uint8_t>(0x100 - sum % 0x100));
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = ":";
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string address_record(std::uint8_t type, std::uint16_t value) {
  return hex_record(type, 0, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

std::uint64_t find_line_again(const InputCheck& of, std::uint64_t address, std::uint64_t before) {
  if (!velnor::open_for_reading(again, image_file.path())) return 0;
  const std::uint64_t line = velnor::find_placing_line(of, again, again_piece, address, before);
  static_cast<void>(velnor::close_file(again));
  return line;
}

// The plain model's base, as the records set it.
struct PlainBase {
  std::uint64_t address;
  bool linear;
  std::uint32_t mover;
  std::uint32_t shift;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool linear_mode = (data[0] & 1) != 0;
  const bool inline_data = (data[0] & 2) != 0;
  // The lines first, then the check over them: the line finder reads them.
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (std::size_t at = 1; at + 6 <= size && lines.size() < 20000 && bytes < 200000; at += 6) {
    const std::uint8_t what = data[at] % 8;
    const auto value = static_cast<std::uint16_t>(data[at + 1] << 8 | data[at + 2]);
    if (what == 0 || what == 1) {
      lines.push_back(address_record(linear_mode ? 4 : 2, value));
    } else if (what == 2) {
      lines.push_back(address_record(linear_mode ? 2 : 4, value));
    } else if (what == 7) {
      // Short records with gaps, as an image with its padding stripped.
      const std::size_t length = 1 + data[at + 3] % 8;
      const std::size_t gap = data[at + 4] % 8;
      std::uint16_t offset = value;
      for (std::size_t i = 0; i < std::size_t{data[at + 5]} * 8; ++i) {
        lines.push_back(hex_record(0, offset, std::vector<std::uint8_t>(length, 0x5A)));
        offset = static_cast<std::uint16_t>(offset + length + gap);
        bytes += length;
      }
    } else {
      const std::size_t count = data[at + 3] == 0 ? 1 : data[at + 3];
      lines.push_back(hex_record(0, value, std::vector<std::uint8_t>(count, data[at + 4])));
      bytes += count;
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  image_file.set(text);

  check.linear_mode = linear_mode;
  check.figures = nullptr;
  check.find_line = find_line_again;
  velnor::start_input_check(check);
  PlainImage plain;
  PlainBase base{0, linear_mode, 0, 0};
  std::uint64_t low = ~std::uint64_t{0};
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint64_t number = i + 1;
    const std::string& line = lines[i];
    const bool written = inline_data ? velnor::check_line_quickly(check, line.data(), line.size())
                                     : velnor::check_line(check, line.data(), line.size());
    velnor::Record record;
    FUZZ_CHECK(velnor::read_record(line.data(), line.size(), record) == velnor::RecordFault::none);
    if (record.type == 2 || record.type == 4) {
      const bool linear = record.type == 4;
      const auto value = static_cast<std::uint16_t>(record.data()[0] << 8 | record.data()[1]);
      const unsigned shift = velnor::address_value_shift(linear);
      base = PlainBase{std::uint64_t{value} << shift, linear, 0, 0};
      if (linear == linear_mode && moved_value(value)) {
        const std::uint16_t now = new_value(value, linear);
        const std::string rewritten = address_record(record.type, now) + "\n";
        velnor::LinePiece piece{};
        std::memcpy(piece.text, rewritten.data(), rewritten.size());
        piece.length = rewritten.size();
        velnor::segment_rewritten(check, piece, std::uint64_t{value} + 1);
        base.mover = static_cast<std::uint32_t>(value) + 1;
        base.shift = static_cast<std::uint32_t>((std::uint64_t{now} << shift) - (std::uint64_t{value} << shift));
        base.address = std::uint64_t{now} << shift;
      }
      FUZZ_CHECK(written);
      continue;
    }
    // A data record: its bytes in the image written, in order.
    std::vector<std::uint32_t> addresses;
    for (std::size_t k = 0; k < record.byte_count; ++k) {
      const std::uint64_t address = base.linear ? (base.address + record.load_offset + k) % velnor::kAddressSpan
                                                : base.address + ((record.load_offset + k) & 0xFFFF);
      addresses.push_back(static_cast<std::uint32_t>(address));
    }
    const PlainImage::const_iterator none = plain.end();
    std::size_t first = addresses.size();
    bool other_moved = false;
    std::uint32_t other_mover = 0;
    for (std::size_t k = 0; k < addresses.size(); ++k) {
      const auto found = plain.find(addresses[k]);
      if (found == none) continue;
      if (first == addresses.size()) first = k;
      if (found->second.mover != 0 && !other_moved) {
        other_moved = true;
        other_mover = found->second.mover;
      }
    }
    if (first < addresses.size() && (base.mover != 0 || other_moved)) {
      // Refused: the first stretch of addresses other data holds, and the
      // first line of that data.
      FUZZ_CHECK(!written && check.failed && check.error.note == InputNote::moved_overlap);
      std::size_t last = first;
      while (last + 1 < addresses.size() && addresses[last + 1] == addresses[last] + 1 &&
             plain.count(addresses[last + 1]) != 0) {
        ++last;
      }
      FUZZ_CHECK(check.error.first == addresses[first] && check.error.last == addresses[last]);
      FUZZ_CHECK(check.error.other_line == plain[addresses[first]].line);
      FUZZ_CHECK(check.error.moved_by == base.mover && check.error.other_moved_by == other_mover);
      return 0;
    }
    for (const std::uint32_t address : addresses) {
      if (address < low) low = address;
      if (address > high) high = address;
    }
    if (check.failed) {
      // Only the bound refuses a record that meets nothing moved: more
      // separate blocks than are kept, spread wider than the dense span.
      FUZZ_CHECK(check.error.note == InputNote::too_many_blocks && high - (low & ~std::uint64_t{63}) >= velnor::kDenseSpan);
      return 0;
    }
    FUZZ_CHECK(written);
    const bool first_overlap = first < addresses.size() && check.findings[static_cast<std::size_t>(InputNote::overlap)].lines == 1 &&
                               check.findings[static_cast<std::size_t>(InputNote::overlap)].line == number;
    if (first_overlap) {
      FUZZ_CHECK(check.findings[static_cast<std::size_t>(InputNote::overlap)].first == addresses[first]);
      FUZZ_CHECK(check.findings[static_cast<std::size_t>(InputNote::overlap)].other_line == plain[addresses[first]].line);
    }
    for (const std::uint32_t address : addresses) plain.emplace(address, Owner{base.mover, number});
  }
  // Every address the plain map holds, and its neighbours: placed or not,
  // by which move; a few of them traced back to their line.
  std::size_t traced = 0;
  for (const auto& [address, owner] : plain) {
    for (const std::uint64_t at : {std::uint64_t{address} - 1, std::uint64_t{address}, std::uint64_t{address} + 1}) {
      const std::uint64_t wrapped = at % velnor::kAddressSpan;
      const velnor::PlacedBlock* block = velnor::block_at(check.placed, wrapped);
      const auto found = plain.find(static_cast<std::uint32_t>(wrapped));
      FUZZ_CHECK((block != nullptr) == (found != plain.end()));
      if (block != nullptr) FUZZ_CHECK(block->mover == found->second.mover);
    }
    if (traced < 8 && address % 7 == 0) {
      ++traced;
      FUZZ_CHECK(find_line_again(check, address, lines.size() + 1) == owner.line);
    }
  }
  return 0;
}
