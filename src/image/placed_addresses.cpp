#include "placed_addresses.h"

#include <cstring>

namespace velnor {
namespace {

// The first block whose last address is `address` or above; placed.count
// when none is.
std::size_t first_block_from(const PlacedAddresses& placed, std::uint64_t address) {
  std::size_t low = 0;
  std::size_t high = placed.count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (placed.blocks[middle].last < address) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Makes block `at` the one the next record may go on from.
void set_cursor(PlacedAddresses& placed, std::size_t at) {
  placed.cursor = at;
  placed.cursor_limit = at + 1 < placed.count ? placed.blocks[at + 1].first : kAddressSpan;
}

bool same_move(const PlacedBlock& block, std::uint32_t shift, std::uint32_t mover) {
  return block.shift == shift && block.mover == mover;
}

// What other data holds of the addresses [start, end), added to `report`.
void compare_run(const PlacedAddresses& placed, std::uint64_t start, std::uint64_t end, PlacementReport& report) {
  for (std::size_t i = first_block_from(placed, start); i < placed.count && placed.blocks[i].first < end; ++i) {
    const PlacedBlock& block = placed.blocks[i];
    if (block.mover != 0 && !report.other_moved) {
      report.other_moved = true;
      report.other_mover = block.mover;
    }
    if (report.placement != Placement::placed) continue;
    report.placement = Placement::overlap;
    report.first = static_cast<std::uint32_t>(start > block.first ? start : block.first);
    // On through the blocks that touch it, as far as the record goes.
    std::uint64_t last = block.last < end - 1 ? block.last : end - 1;
    for (std::size_t next = i + 1;
         last == placed.blocks[next - 1].last && next < placed.count && placed.blocks[next].first == last + 1; ++next) {
      last = placed.blocks[next].last < end - 1 ? placed.blocks[next].last : end - 1;
    }
    report.last = static_cast<std::uint32_t>(last);
  }
}

// Places [start, end): with the blocks it meets (all of the same move, as
// the caller made sure) and those it touches with the same move, one block.
bool place_run(PlacedAddresses& placed, std::uint64_t start, std::uint64_t end, std::uint32_t shift,
               std::uint32_t mover) {
  std::uint64_t low = start;
  std::uint64_t high = end - 1;
  std::size_t from = first_block_from(placed, start);
  std::size_t to = from;  // one past the last block taken in
  while (to < placed.count && placed.blocks[to].first < end) {
    if (placed.blocks[to].first < low) low = placed.blocks[to].first;
    if (placed.blocks[to].last > high) high = placed.blocks[to].last;
    ++to;
  }
  if (from > 0 && std::uint64_t{placed.blocks[from - 1].last} + 1 == low &&
      same_move(placed.blocks[from - 1], shift, mover)) {
    --from;
    low = placed.blocks[from].first;
  }
  if (to < placed.count && placed.blocks[to].first == high + 1 && same_move(placed.blocks[to], shift, mover)) {
    high = placed.blocks[to].last;
    ++to;
  }
  const std::size_t taken = to - from;
  if (taken == 0) {
    if (placed.count == kMaxBlocks) {
      placed.full = true;
      return false;
    }
    std::memmove(&placed.blocks[from + 1], &placed.blocks[from], (placed.count - from) * sizeof(PlacedBlock));
    ++placed.count;
  } else if (taken > 1) {
    std::memmove(&placed.blocks[from + 1], &placed.blocks[to], (placed.count - to) * sizeof(PlacedBlock));
    placed.count -= taken - 1;
  }
  placed.blocks[from] = PlacedBlock{static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high), shift, mover};
  set_cursor(placed, from);
  return true;
}

}  // namespace

std::size_t record_runs(Base base, std::uint16_t offset, std::size_t count, AddressRun runs[2]) {
  std::size_t run_count = 0;
  if (base.linear) {
    const std::uint64_t start = (base.address + offset) % kAddressSpan;
    const std::uint64_t end = start + count;
    runs[run_count++] = {start, end < kAddressSpan ? end : kAddressSpan};
    if (end > kAddressSpan) runs[run_count++] = {0, end - kAddressSpan};
  } else {
    const std::uint64_t end = std::uint64_t{offset} + count;
    runs[run_count++] = {base.address + offset, base.address + (end < kSegmentSpan ? end : kSegmentSpan)};
    if (end > kSegmentSpan) runs[run_count++] = {base.address, base.address + (end - kSegmentSpan)};
  }
  return run_count;
}

void clear_placed_addresses(PlacedAddresses& placed) {
  // Blocks in static storage that were never used are zero already: their
  // pages are not touched.
  placed.count = 0;
  set_cursor(placed, 0);
  placed.full = false;
}

PlacementReport place_addresses(PlacedAddresses& placed, const AddressRun* runs, std::size_t count,
                                std::uint32_t shift, std::uint32_t mover) {
  PlacementReport report{Placement::placed, 0, 0, false, 0};
  for (std::size_t i = 0; i < count; ++i) {
    if (runs[i].start < runs[i].end) compare_run(placed, runs[i].start, runs[i].end, report);
  }
  if (report.placement == Placement::overlap && (mover != 0 || report.other_moved)) {
    report.placement = Placement::moved_overlap;
    return report;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (runs[i].start < runs[i].end && !place_run(placed, runs[i].start, runs[i].end, shift, mover)) {
      report.placement = Placement::no_room;
      return report;
    }
  }
  return report;
}

const PlacedBlock* block_at(const PlacedAddresses& placed, std::uint64_t address) {
  const std::size_t i = first_block_from(placed, address);
  if (i == placed.count || placed.blocks[i].first > address) return nullptr;
  return &placed.blocks[i];
}

}  // namespace velnor
