/*
 * Gathers, as records are copied, what each table line moved: how many records and bytes, and the
 * addresses the data held before the move. note_segment_moved finds or makes the move for an old
 * segment through `slot`, then sets `current` and `current_base`. Later note_moved_data calls
 * count against that move only while their base matches. note_moved_by_address looks its move up
 * by table line instead. clear_move_figures zeroes only the slot entries that listed segment moves
 * set, so every other entry must already be zero.
 */
#include "move_figures.h"

#include "image/placed_addresses.h"
#include "record/hex_record.h"

namespace velnor {
namespace {

// Adds [first, last] to the move's ranges, merged with those it touches.
void add_range(SegmentMove& move, std::uint32_t first, std::uint32_t last) {
  AddressRange* ranges = move.ranges;
  std::size_t count = move.range_count;
  // The first range that ends at or after first - 1.
  std::size_t at = 0;
  while (at < count && std::uint64_t{ranges[at].last} + 1 < first) ++at;
  // Touching or overlapping ranges merge, so [0,9] with [10,15] gives [0,15]. Because [20,29]
  // starts above 16, it stays separate.
  if (at < count && ranges[at].first <= std::uint64_t{last} + 1) {
    // Touches range `at`: widen it, then swallow the ones it now reaches.
    if (first < ranges[at].first) ranges[at].first = first;
    if (last > ranges[at].last) ranges[at].last = last;
    std::size_t next = at + 1;
    // Once widened, the range may now reach later ranges. They are folded in, and the tail is slid
    // left over them.
    while (next < count && ranges[next].first <= std::uint64_t{ranges[at].last} + 1) {
      if (ranges[next].last > ranges[at].last) ranges[at].last = ranges[next].last;
      ++next;
    }
    const std::size_t gone = next - (at + 1);
    for (std::size_t i = next; i < count; ++i) ranges[i - gone] = ranges[i];
    move.range_count = count - gone;
    return;
  }
  // When the array is full, a range that merges with none is dropped and only flagged. Its bytes
  // were already counted.
  if (count == kRangesPerMove) {
    move.more_ranges = true;
    return;
  }
  // Shifts the tail right to open slot `at`, keeping address order.
  for (std::size_t i = count; i > at; --i) ranges[i] = ranges[i - 1];
  ranges[at] = AddressRange{first, last};
  move.range_count = count + 1;
}

}  // namespace

void clear_move_figures(MoveFigures& figures) {
  for (std::size_t i = 0; i < figures.count; ++i) {
    // Moves by address never set `slot`, so only segment moves have entries to clear. This spares
    // a sweep of all 65,536 entries.
    if (!figures.moves[i].by_address) figures.slot[figures.moves[i].old_segment] = 0;
  }
  figures.count = 0;
  figures.unlisted = 0;
  figures.records = 0;
  figures.bytes = 0;
  figures.current = kListedMoves;
  figures.current_base = 0;
}

void note_segment_moved(MoveFigures& figures, std::uint64_t table_line, std::uint64_t old_base,
                        std::uint64_t new_base) {
  ++figures.records;
  // `current` is reset before the lookup, so an unlisted move leaves later data counted only in
  // the totals.
  figures.current = kListedMoves;
  figures.current_base = new_base;
  const unsigned shift = address_value_shift(figures.linear);
  const auto old_segment = static_cast<std::uint16_t>(old_base >> shift);
  std::size_t index = figures.slot[old_segment];
  if (index == 0) {
    if (figures.count == kListedMoves) {
      ++figures.unlisted;
      return;
    }
    SegmentMove& move = figures.moves[figures.count++];
    move = SegmentMove{table_line, old_segment, static_cast<std::uint16_t>(new_base >> shift), false, 0, 0, 0, 0, {},
                       0, false};
    index = figures.count;
    // Stores index + 1, so that 0 can mean no move.
    figures.slot[old_segment] = static_cast<std::uint16_t>(index);
  }
  figures.current = index - 1;
  ++figures.moves[figures.current].records;
}

void note_moved_by_address(MoveFigures& figures, std::uint64_t table_line, std::uint32_t old_address,
                           std::uint32_t shift, std::uint64_t first, std::size_t count, bool new_record) {
  if (count == 0) return;
  if (new_record) ++figures.records;
  figures.bytes += count;
  // The move of this line: the one before, most often.
  std::size_t index = figures.current;
  // The cached `current` is tried first. A line that differs from it costs a scan over the listed
  // moves.
  if (index >= figures.count || figures.moves[index].table_line != table_line) {
    index = 0;
    while (index < figures.count && figures.moves[index].table_line != table_line) ++index;
    if (index == figures.count) {
      if (figures.count == kListedMoves) {
        ++figures.unlisted;
        figures.current = kListedMoves;
        return;
      }
      figures.moves[figures.count++] = SegmentMove{table_line, 0, 0, true, old_address, shift, 0, 0, {}, 0, false};
    }
    figures.current = index;
  }
  SegmentMove& move = figures.moves[index];
  if (new_record) ++move.records;
  move.bytes += count;
  const std::uint64_t last = first + count - 1;
  if (last < kAddressSpan) add_range(move, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
}

void note_moved_data(MoveFigures& figures, std::uint64_t base, std::uint16_t offset, std::size_t count) {
  // Data under any base other than the latest moved one is ignored.
  if (count == 0 || base != figures.current_base) return;
  figures.bytes += count;
  if (figures.current == kListedMoves) return;
  SegmentMove& move = figures.moves[figures.current];
  move.bytes += count;
  const std::uint64_t old_base = std::uint64_t{move.old_segment} << address_value_shift(figures.linear);
  if (figures.linear) {
    // The offset runs on past its 64 KiB; past 4 GiB only counted.
    const std::uint64_t first = old_base + offset;
    const std::uint64_t last = first + count - 1;
    if (last < kAddressSpan) add_range(move, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
    return;
  }
  // The bytes up to the end of the offset's 64 KiB, and those that wrap to
  // its start.
  const std::uint64_t end = std::uint64_t{offset} + count;
  const std::uint64_t first_end = end < kSegmentSpan ? end : kSegmentSpan;
  add_range(move, static_cast<std::uint32_t>(old_base + offset), static_cast<std::uint32_t>(old_base + first_end - 1));
  if (end > kSegmentSpan) {
    add_range(move, static_cast<std::uint32_t>(old_base), static_cast<std::uint32_t>(old_base + end - kSegmentSpan - 1));
  }
}

}  // namespace velnor
