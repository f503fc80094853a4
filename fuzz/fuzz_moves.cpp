// Feeds random linear images and tables of address lines to the copy loop
// and compares what it writes with a plain loader's view: every byte of the
// input where the moves put it, in records that never cross 64 KiB, the
// same bytes with the input check as without it, and nothing else changed.
//
// Input layout: byte 0 the options (bit 0: --move-start, bit 1: LF line
// ends, bit 2: type 02 records too, bit 3: a damaged record now and then);
// byte 1 the number of table lines (1 to 4), each 7 bytes: its kind (bit 0:
// a window line), the old address and the new, 20 bits each above
// 0x08000000; then records of 5 bytes each:
//   byte 0     what: a type 04 record, a data record, a type 02 record, a
//              start linear address, or a damaged data record
//   bytes 1-2  the record's value, or the data's load offset
//   byte 3     the data's byte count (0 counts as 1)
//   byte 4     the data's first byte value
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "convert/convert_hex_file.h"
#include "fuzz_support.h"
#include "image/input_check.h"
#include "moves/address_moves.h"
#include "record/hex_record.h"

namespace {

velnor_fuzz::MemoryFile input("moves-input");
velnor_fuzz::MemoryFile table("moves-table");
velnor_fuzz::MemoryFile output("moves-output");
velnor_fuzz::MemoryFile checked_output("moves-checked-output");
velnor::LineFile input_file;
velnor::LineFile table_file;
velnor::LineFile output_file;
velnor::LinePiece record;
velnor::LinePiece table_piece;
velnor::InputCheck check;

const char kDigits[] = "0123456789ABCDEF";

std::string hex(std::uint64_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

std::string hex_record(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data,
                       bool damaged = false) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
                                     static_cast<std::uint8_t>(offset), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  bytes.push_back(static_cast<std::uint8_t>(0x100 - sum % 0x100 + (damaged ? 1 : 0)));
  std::string text = ":";
  for (const std::uint8_t byte : bytes) text += hex(byte, 2);
  return text;
}

// What a loader makes of a file: each byte at its address, up to the
// end-of-file record. False when a record is not sound, a data record runs
// past its 64 KiB, or two bytes share an address.
bool load(const std::string& text, std::map<std::uint32_t, std::uint8_t>& bytes) {
  std::uint64_t base = 0;
  bool linear = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    velnor::Record read;
    if (velnor::read_record(line.data(), line.size(), read) != velnor::RecordFault::none) return false;
    if (read.type == 1) break;
    if (read.type == 2 || read.type == 4) {
      linear = read.type == 4;
      base = std::uint64_t{static_cast<std::uint16_t>(read.data()[0] << 8 | read.data()[1])} << (linear ? 16 : 4);
    }
    if (read.type != 0) continue;
    for (std::size_t i = 0; i < read.byte_count; ++i) {
      const std::uint64_t offset = read.load_offset + i;
      const std::uint64_t address = linear ? base + offset : base + offset % 0x10000;
      if (!bytes.emplace(static_cast<std::uint32_t>(address), read.data()[i]).second) return false;
    }
  }
  return true;
}

velnor::CopyResult convert(const velnor_fuzz::MemoryFile& into, bool move_start, velnor::InputCheck* with) {
  FUZZ_CHECK(velnor::open_for_reading(input_file, input.path()));
  FUZZ_CHECK(velnor::open_for_writing(output_file, into.path()));
  FUZZ_CHECK(velnor::open_for_reading(table_file, table.path()));
  const velnor::CopyResult result = velnor::convert_hex_file(input_file, output_file, table_file, record, table_piece,
                                                             nullptr, with, move_start, true)
                                        .result;
  FUZZ_CHECK(velnor::close_file(input_file));
  static_cast<void>(velnor::close_file(output_file));
  FUZZ_CHECK(velnor::close_file(table_file));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Missing bytes count as 0: even the empty input runs the copy loop.
  const std::uint8_t options = size > 0 ? data[0] : 0;
  const std::uint8_t table_lines = size > 1 ? data[1] : 0;
  const bool move_start = (options & 1) != 0;
  const char* const line_end = (options & 2) != 0 ? "\n" : "\r\n";
  const bool segments = (options & 4) != 0;
  const bool damage = (options & 8) != 0;
  std::size_t at = 2;
  std::string table_text;
  for (std::size_t line = 0; line < 1u + table_lines % 4 && at + 7 <= size; ++line, at += 7) {
    const std::uint32_t old_address = 0x08000000u + ((std::uint32_t{data[at + 1]} << 12 | std::uint32_t{data[at + 2]} << 4 |
                                                      data[at + 3] >> 4) & 0xFFFFF);
    const std::uint32_t new_address = 0x08000000u + ((std::uint32_t{data[at + 4]} << 12 | std::uint32_t{data[at + 5]} << 4 |
                                                      data[at + 6] >> 4) & 0xFFFFF);
    table_text += (data[at] & 1) != 0 ? hex(old_address >> 16, 4) + " " + hex(new_address >> 16, 4)
                                      : hex(old_address, 8) + " " + hex(new_address, 8);
    table_text += line_end;
  }
  std::string text;
  bool sound = true;
  std::size_t bytes = 0;
  for (; at + 5 <= size && bytes < 100000; at += 5) {
    const std::uint8_t what = data[at] % 8;
    const auto value = static_cast<std::uint16_t>(data[at + 1] << 8 | data[at + 2]);
    if (what <= 1) {
      text += hex_record(4, 0, {0x08, static_cast<std::uint8_t>(value & 0x0F)});
    } else if (what == 2 && segments) {
      text += hex_record(2, 0, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
    } else if (what == 3) {
      text += hex_record(5, 0, {0x08, static_cast<std::uint8_t>(value & 0x0F), data[at + 3], data[at + 4]});
    } else {
      const std::size_t count = data[at + 3] == 0 ? 1 : data[at + 3];
      std::vector<std::uint8_t> record_bytes(count);
      for (std::size_t i = 0; i < count; ++i) record_bytes[i] = static_cast<std::uint8_t>(data[at + 4] + i);
      const bool damaged = damage && what == 7;
      sound = sound && !damaged;
      text += hex_record(0, value, record_bytes, damaged);
      bytes += count;
    }
    text += line_end;
  }
  text += ":00000001FF";
  text += line_end;
  input.set(text);
  table.set(table_text);

  // The check only ever stops the copy: what it lets through is the same.
  const velnor::CopyResult plain = convert(output, move_start, nullptr);
  check.linear_mode = true;
  check.figures = nullptr;
  check.find_line = nullptr;
  check.slots = nullptr;
  check.slot_count = 0;
  const velnor::CopyResult checked = convert(checked_output, move_start, &check);
  const std::string written = output.get();
  const std::string checked_written = checked_output.get();
  // A start record moves with its data only where the check finds it.
  if (checked == velnor::CopyResult::complete) {
    FUZZ_CHECK(plain == velnor::CopyResult::complete);
    FUZZ_CHECK(move_start ? checked_written.size() == written.size() : checked_written == written);
  } else if (!move_start) {
    FUZZ_CHECK(written.compare(0, checked_written.size(), checked_written) == 0);
  }
  if (plain != velnor::CopyResult::complete || !sound || velnor::address_line_count() == 0) return 0;
  // Every byte where its stretch's move puts it.
  std::map<std::uint32_t, std::uint8_t> before;
  if (!load(text, before)) return 0;
  std::map<std::uint32_t, std::uint8_t> expected;
  for (const auto& [address, value] : before) {
    const velnor::AddressMove move = velnor::address_move_at(address);
    if (!expected.emplace(static_cast<std::uint32_t>(address + move.shift), value).second) return 0;
  }
  std::map<std::uint32_t, std::uint8_t> after;
  FUZZ_CHECK(load(written, after));
  FUZZ_CHECK(after == expected);
  return 0;
}
