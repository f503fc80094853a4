// What each table line moved, gathered while the copy loop runs: the
// segment records it rewrote and the addresses their data occupied before
// the move, as ranges merged where contiguous. Fixed memory, filled as the
// records come; nothing reads the input again.
//
// The data of a moved record lies at old base + ((offset + i) mod 65,536)
// before the move and at new base + the same after it, so the ranges after
// the move are those before, shifted by (new segment - old segment) × 16.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velnor {

// Moves listed one by one (one for each old segment a table line moved);
// those past it count in the totals only.
inline constexpr std::size_t kListedMoves = 256;
// Ranges kept for each move; data outside them is only counted.
inline constexpr std::size_t kRangesPerMove = 4;

struct AddressRange {
  std::uint32_t first;
  std::uint32_t last;
};

struct SegmentMove {
  std::uint64_t table_line;      // the deciding line
  std::uint16_t old_segment;
  std::uint16_t new_segment;
  // A line of addresses (note_moved_by_address): its old address and what
  // it adds; `records` then counts data records.
  bool by_address;
  std::uint32_t old_address;
  std::uint32_t shift;
  std::uint64_t records;         // segment records rewritten
  std::uint64_t bytes;           // data bytes placed under them
  AddressRange ranges[kRangesPerMove];  // before the move, in address order
  std::size_t range_count;
  bool more_ranges;              // data fell outside the ranges kept
};

struct MoveFigures {
  // The moves are of type 04 records: `old_segment` and `new_segment` hold
  // their values, base = value × 65,536, and offsets do not wrap.
  bool linear;
  // Moved by address: each move is a line of addresses or a window line,
  // and `records` counts data records.
  bool by_address;
  SegmentMove moves[kListedMoves];
  std::size_t count;
  std::uint64_t unlisted;        // moves past kListedMoves
  std::uint64_t records;         // all segment records moved
  std::uint64_t bytes;           // all data bytes placed under them
  // The move of the latest moved segment record, and its new base.
  std::size_t current;           // kListedMoves when none, or unlisted
  std::uint64_t current_base;
  // For each old segment, its move's index + 1, 0 when none.
  std::uint16_t slot[65536];
};

// Moved by address: `count` bytes from `first`, an address of the input,
// which table line `table_line` (old address `old_address`) moves by
// `shift`; `new_record` when they are the first bytes of their data record
// that this line moves.
void note_moved_by_address(MoveFigures& figures, std::uint64_t table_line, std::uint32_t old_address,
                           std::uint32_t shift, std::uint64_t first, std::size_t count, bool new_record);

// Forgets every move.
void clear_move_figures(MoveFigures& figures);

// A segment record of base `old_base` was rewritten to `new_base` (another
// one) by table line `table_line`.
void note_segment_moved(MoveFigures& figures, std::uint64_t table_line, std::uint64_t old_base,
                        std::uint64_t new_base);

// A data record of `count` bytes at `offset` was placed under `base`, a
// moved base.
void note_moved_data(MoveFigures& figures, std::uint64_t base, std::uint16_t offset, std::size_t count);

}  // namespace velnor
