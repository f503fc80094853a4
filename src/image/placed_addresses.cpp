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

// Makes block `at` the one the next record may go on from (kept densely,
// none: every record goes the general way).
void set_cursor(PlacedAddresses& placed, std::size_t at) {
  placed.cursor = at;
  placed.cursor_limit = placed.dense ? 0 : at + 1 < placed.count ? placed.blocks[at + 1].first : kAddressSpan;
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

// Kept densely: the first address in [start, end) whose bit is `value`
// (addresses outside the span hold nothing), or `end`.
std::uint64_t first_with(const PlacedAddresses& placed, std::uint64_t start, std::uint64_t end, bool value) {
  const std::uint64_t low = placed.dense_base;
  const std::uint64_t high = placed.dense_base + kDenseSpan;
  std::uint64_t at = start;
  if (value) {
    if (at < low) at = low;
  } else if (at < low || at >= high) {
    return at;
  }
  const std::uint64_t stop = end < high ? end : high;
  while (at < stop) {
    const std::uint64_t offset = at - low;
    std::uint64_t word = placed.dense_bits[offset / 64];
    if (!value) word = ~word;
    word >>= offset % 64;
    if (word != 0) {
      const std::uint64_t found = at + static_cast<std::uint64_t>(__builtin_ctzll(word));
      return found < stop ? found : (value ? end : stop);
    }
    at += 64 - offset % 64;
  }
  return value ? end : stop;
}

// Kept densely: sets the bits of [start, end), inside the span.
void set_bits(PlacedAddresses& placed, std::uint64_t start, std::uint64_t end) {
  std::uint64_t at = start - placed.dense_base;
  const std::uint64_t stop = end - placed.dense_base;
  while (at < stop) {
    const std::uint64_t in_word = at % 64;
    const std::uint64_t bits = stop - at < 64 - in_word ? stop - at : 64 - in_word;
    const std::uint64_t mask = (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1) << in_word;
    placed.dense_bits[at / 64] |= mask;
    at += bits;
  }
}

// compare_run for a set kept densely.
void compare_run_densely(const PlacedAddresses& placed, std::uint64_t start, std::uint64_t end,
                         PlacementReport& report) {
  const std::uint64_t first = first_with(placed, start, end, true);
  if (first == end) return;
  // The first span of moved data that holds some of these addresses.
  for (std::size_t i = first_block_from(placed, start);
       !report.other_moved && i < placed.count && placed.blocks[i].first < end; ++i) {
    const PlacedBlock& span = placed.blocks[i];
    if (span.mover == 0) continue;
    const std::uint64_t low = start > span.first ? start : span.first;
    const std::uint64_t high = end < std::uint64_t{span.last} + 1 ? end : std::uint64_t{span.last} + 1;
    if (first_with(placed, low, high, true) < high) {
      report.other_moved = true;
      report.other_mover = span.mover;
    }
  }
  if (report.placement != Placement::placed) return;
  report.placement = Placement::overlap;
  report.first = static_cast<std::uint32_t>(first);
  report.last = static_cast<std::uint32_t>(first_with(placed, first, end, false) - 1);
}

// Kept densely, [start, end) lies outside the span: the span moves so that
// it holds both, with all the room it can leave on the side [start, end)
// came from. False, nothing changed, when no span of kDenseSpan can.
bool move_dense_span(PlacedAddresses& placed, std::uint64_t start, std::uint64_t end) {
  const std::uint64_t low = placed.count > 0 && placed.blocks[0].first < start ? placed.blocks[0].first : start;
  const std::uint64_t high =
      placed.count > 0 && placed.blocks[placed.count - 1].last >= end ? placed.blocks[placed.count - 1].last : end - 1;
  if (high - (low & ~std::uint64_t{63}) >= kDenseSpan) return false;
  std::uint64_t base = low & ~std::uint64_t{63};
  if (start < placed.dense_base) {
    // Downwards: as low as the highest address allows.
    const std::uint64_t lowest = high + 1 > kDenseSpan ? (high + 1 - kDenseSpan + 63) & ~std::uint64_t{63} : 0;
    if (lowest < base) base = lowest;
  }
  constexpr std::size_t kWords = kDenseSpan / 64;
  if (base < placed.dense_base) {
    const std::size_t words = static_cast<std::size_t>((placed.dense_base - base) / 64);
    std::memmove(placed.dense_bits + words, placed.dense_bits, (kWords - words) * sizeof placed.dense_bits[0]);
    std::memset(placed.dense_bits, 0, words * sizeof placed.dense_bits[0]);
  } else {
    const std::size_t words = static_cast<std::size_t>((base - placed.dense_base) / 64);
    std::memmove(placed.dense_bits, placed.dense_bits + words, (kWords - words) * sizeof placed.dense_bits[0]);
    std::memset(placed.dense_bits + (kWords - words), 0, words * sizeof placed.dense_bits[0]);
  }
  placed.dense_base = base;
  return true;
}

// place_run for a set kept densely: the bits set, and the spans of other
// moves that [start, end) lies across cut back to leave it to one span of
// this move, which joins its neighbours of the same move across gaps. The
// caller made sure that no other move's data lies in [start, end).
bool place_run_densely(PlacedAddresses& placed, std::uint64_t start, std::uint64_t end, std::uint32_t shift,
                       std::uint32_t mover) {
  if ((start < placed.dense_base || end > placed.dense_base + kDenseSpan) && !move_dense_span(placed, start, end)) {
    placed.full = true;
    return false;
  }
  std::size_t from = first_block_from(placed, start);
  std::size_t to = from;
  std::uint64_t low = start;
  std::uint64_t high = end - 1;
  PlacedBlock pieces[3];
  std::size_t piece_count = 0;
  PlacedBlock right{};
  bool has_right = false;
  for (; to < placed.count && placed.blocks[to].first < end; ++to) {
    const PlacedBlock& span = placed.blocks[to];
    if (same_move(span, shift, mover)) {
      if (span.first < low) low = span.first;
      if (span.last > high) high = span.last;
      continue;
    }
    if (span.first < start) {
      pieces[piece_count++] = PlacedBlock{span.first, static_cast<std::uint32_t>(start - 1), span.shift, span.mover};
    }
    if (span.last >= end) {
      right = PlacedBlock{static_cast<std::uint32_t>(end), span.last, span.shift, span.mover};
      has_right = true;
    }
  }
  if (piece_count == 0 && from > 0 && same_move(placed.blocks[from - 1], shift, mover)) {
    --from;
    low = placed.blocks[from].first;
  }
  if (!has_right && to < placed.count && same_move(placed.blocks[to], shift, mover)) {
    high = placed.blocks[to].last;
    ++to;
  }
  pieces[piece_count++] = PlacedBlock{static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high), shift, mover};
  if (has_right) pieces[piece_count++] = right;
  const std::size_t taken = to - from;
  if (placed.count - taken + piece_count > kMaxBlocks) {
    placed.full = true;
    return false;
  }
  set_bits(placed, start, end);
  std::memmove(&placed.blocks[from + piece_count], &placed.blocks[to], (placed.count - to) * sizeof(PlacedBlock));
  std::memcpy(&placed.blocks[from], pieces, piece_count * sizeof(PlacedBlock));
  placed.count = placed.count - taken + piece_count;
  return true;
}

// The blocks are full: when all the data, with the record's `runs`, lies
// within kDenseSpan addresses, the set is kept densely from now on.
bool keep_densely(PlacedAddresses& placed, const AddressRun* runs, std::size_t count) {
  std::uint64_t low = placed.count > 0 ? placed.blocks[0].first : kAddressSpan;
  std::uint64_t high = placed.count > 0 ? placed.blocks[placed.count - 1].last : 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (runs[i].start >= runs[i].end) continue;
    if (runs[i].start < low) low = runs[i].start;
    if (runs[i].end - 1 > high) high = runs[i].end - 1;
  }
  const std::uint64_t base = low & ~std::uint64_t{63};
  if (high - base >= kDenseSpan) return false;
  placed.dense = true;
  placed.dense_base = base;
  // Each block's bits; then blocks of one move that follow one another
  // become one span.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < placed.count; ++i) {
    const PlacedBlock block = placed.blocks[i];
    set_bits(placed, block.first, std::uint64_t{block.last} + 1);
    if (kept > 0 && same_move(placed.blocks[kept - 1], block.shift, block.mover)) {
      placed.blocks[kept - 1].last = block.last;
    } else {
      placed.blocks[kept++] = block;
    }
  }
  placed.count = kept;
  placed.full = false;
  set_cursor(placed, 0);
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
  // Blocks and bits in static storage that were never used are zero
  // already: their pages are not touched.
  if (placed.dense) std::memset(placed.dense_bits, 0, sizeof placed.dense_bits);
  placed.dense = false;
  placed.count = 0;
  set_cursor(placed, 0);
  placed.full = false;
}

PlacementReport place_addresses(PlacedAddresses& placed, const AddressRun* runs, std::size_t count,
                                std::uint32_t shift, std::uint32_t mover) {
  PlacementReport report{Placement::placed, 0, 0, false, 0};
  for (std::size_t i = 0; i < count; ++i) {
    if (runs[i].start >= runs[i].end) continue;
    if (placed.dense) {
      compare_run_densely(placed, runs[i].start, runs[i].end, report);
    } else {
      compare_run(placed, runs[i].start, runs[i].end, report);
    }
  }
  if (report.placement == Placement::overlap && (mover != 0 || report.other_moved)) {
    report.placement = Placement::moved_overlap;
    return report;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (runs[i].start >= runs[i].end) continue;
    bool done = placed.dense ? place_run_densely(placed, runs[i].start, runs[i].end, shift, mover)
                             : place_run(placed, runs[i].start, runs[i].end, shift, mover);
    if (!done && !placed.dense && keep_densely(placed, runs, count)) {
      done = place_run_densely(placed, runs[i].start, runs[i].end, shift, mover);
    }
    if (!done) {
      report.placement = Placement::no_room;
      return report;
    }
  }
  return report;
}

const PlacedBlock* block_at(const PlacedAddresses& placed, std::uint64_t address) {
  if (placed.dense && first_with(placed, address, address + 1, true) != address) return nullptr;
  const std::size_t i = first_block_from(placed, address);
  if (i == placed.count || placed.blocks[i].first > address) return nullptr;
  return &placed.blocks[i];
}

}  // namespace velnor
