/*
 * Keeps the table's move lines in one fixed array shared by every call. add_address_line and
 * add_window_line append to it, and settle_address_moves sorts it by old address, drops later
 * duplicates and cuts each end at the next entry's start. Only after that can address_move_at and
 * use_address_move binary-search it. forget_address_moves must run before a new table is read.
 */
#include "address_moves.h"

#include <algorithm>

namespace velnor {
namespace {

// One past the last 32-bit address, held in 64 bits so an entry's end can reach it.
constexpr std::uint64_t kAddressEnd = std::uint64_t{1} << 32;

struct Entry {
  std::uint64_t first;
  std::uint64_t end;  // the line's own end: 4 GiB, or its window's end
  std::uint32_t shift;
  std::uint32_t line;
  bool by_address;
  bool used;
};

// Address lines, then window lines; sorted by settle_address_moves, and
// each end cut at the next entry's first address.
Entry entries[kMaxAddressLines + 65536];
std::size_t entry_count = 0;
std::size_t address_lines = 0;

// Line numbers past 32 bits are held as 0xFFFFFFFF rather than wrapped, so no such line reads as
// 0, which means no line.
std::uint32_t line_number(std::uint64_t line) {
  return line <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(line) : 0xFFFFFFFFu;
}

}  // namespace

void forget_address_moves() {
  entry_count = 0;
  address_lines = 0;
}

AddressLineAdded add_address_line(std::uint32_t old_address, std::uint32_t new_address, std::uint64_t line,
                                  std::uint64_t& earlier) {
  // The entries are still unsorted here, so the scan covers every entry kept so far, window lines
  // included.
  for (std::size_t i = 0; i < entry_count; ++i) {
    if (entries[i].first == old_address) {
      earlier = entries[i].line;
      return AddressLineAdded::repeated;
    }
  }
  if (address_lines == kMaxAddressLines) return AddressLineAdded::full;
  // The shift wraps in 32 bits. From 0x08008000 to 0x08044000 it is 0x0003C000, and a move down
  // gives the 2^32 complement.
  entries[entry_count++] = Entry{old_address, kAddressEnd, new_address - old_address, line_number(line), true, false};
  ++address_lines;
  return AddressLineAdded::added;
}

void add_window_line(std::uint16_t window, std::uint32_t shift, std::uint64_t line) {
  const std::uint64_t first = std::uint64_t{window} << 16;
  entries[entry_count++] = Entry{first, first + 0x10000, shift, line_number(line), false, false};
}

void settle_address_moves(RepeatedAddress repeated) {
  // The first line of the table decides an old address that two lines name.
  std::sort(entries, entries + entry_count, [](const Entry& a, const Entry& b) {
    // Ties order by line, so the lowest line comes first and is the one kept.
    return a.first != b.first ? a.first < b.first : a.line < b.line;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entry_count; ++i) {
    if (kept > 0 && entries[kept - 1].first == entries[i].first) {
      if (repeated != nullptr) {
        repeated(entries[i].line, entries[kept - 1].line, static_cast<std::uint32_t>(entries[i].first));
      }
      continue;
    }
    entries[kept++] = entries[i];
  }
  entry_count = kept;
  // Cutting each end at the next first address makes the ranges disjoint. An address line at
  // 0x08000000 followed by one at 0x08044000 ends at 0x08044000 instead of 4 GiB.
  for (std::size_t i = 0; i + 1 < entry_count; ++i) {
    entries[i].end = std::min(entries[i].end, entries[i + 1].first);
  }
}

std::size_t address_line_count() { return address_lines; }

AddressMove address_move_at(std::uint64_t address) {
  const Entry* const end = entries + entry_count;
  // next is the first entry starting above the address, and next[-1] is the one that may hold it.
  const Entry* next = std::upper_bound(static_cast<const Entry*>(entries), end, address,
                                       [](std::uint64_t value, const Entry& entry) { return value < entry.first; });
  const std::uint64_t gap_end = next == end ? kAddressEnd : next->first;
  if (next == entries) return AddressMove{0, gap_end, 0, 0, false};
  const Entry& at = next[-1];
  // An address past that entry's end, such as 0x08020000 after a window line at 0x08000000 ending
  // at 0x08010000, lies in an unmoved gap up to the next entry.
  if (address >= at.end) return AddressMove{at.end, gap_end, 0, 0, false};
  return AddressMove{at.first, at.end, at.shift, at.shift != 0 ? at.line : 0, at.by_address};
}

void use_address_move(std::uint64_t address) {
  Entry* const end = entries + entry_count;
  Entry* next = std::upper_bound(entries, end, address,
                                 [](std::uint64_t value, const Entry& entry) { return value < entry.first; });
  if (next != entries && address < next[-1].end) next[-1].used = true;
}

bool unused_address_line(std::size_t& index, std::uint64_t& line, std::uint32_t& old_address) {
  for (; index < entry_count; ++index) {
    const Entry& at = entries[index];
    if (at.used) continue;
    line = at.line;
    old_address = static_cast<std::uint32_t>(at.first);
    // Stepping past the entry found lets the next call resume after it.
    ++index;
    return true;
  }
  return false;
}

const Slot* slot_holding(const Slot* slots, std::size_t count, std::uint64_t address) {
  // The first slot in command-line order whose inclusive range holds the address is the one
  // returned.
  for (std::size_t i = 0; i < count; ++i) {
    if (address >= slots[i].first && address <= slots[i].last) return &slots[i];
  }
  return nullptr;
}

}  // namespace velnor
