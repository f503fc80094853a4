// The addresses that the data records of a linear image occupy, anywhere in
// the 4 GiB that type 04 records reach, as runs: bounded memory by design.
//
// A run is a stretch of addresses placed by records that follow one another
// line by line, each `stride` bytes after the one before, under the same
// move: the line that placed any byte of it follows from its address. Images
// as objcopy and srec_cat write them are a few runs per 64 KiB window (a run
// ends where a type 04 record comes between two data records), so 40 MiB of
// such an image take about 640 runs. At most kMaxRuns are kept: an image
// that needs more is refused by the check with that bound named, never
// judged on part of its addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/address_map.h"

namespace velnor {

inline constexpr std::size_t kMaxRuns = 32768;

struct DataRun {
  std::uint32_t first;       // the first address
  std::uint32_t last;        // the last address
  std::uint32_t first_line;  // the line that placed `first`, 0 when not known
  std::uint32_t last_line;   // the line that placed the last record's bytes
  std::uint32_t stride;      // bytes each line placed
  std::uint32_t mover;       // the table line that moved the data, 0 for none
};

struct RunMap {
  std::size_t count;
  std::size_t cursor;      // the run the last record went to (0 while none)
  std::uint64_t cursor_limit;  // where the run after it starts, or 2^32
  bool full;               // a run was needed past kMaxRuns
  DataRun runs[kMaxRuns];  // in address order, none overlapping
};

// Forgets every run. Touches the memory only of runs that were used.
void clear_run_map(RunMap& map);

// The common case, inline for the copy loop: `count` bytes (1 or more) from
// `start` on, placed by line `line` right after the bytes of the line before
// it, as many as it placed, under the same move, with nothing in the way.
// True when they were placed; false, the map untouched, when
// place_in_runs must decide.
[[nodiscard, gnu::always_inline]] inline bool extend_run_simply(RunMap& map, std::uint64_t start, std::size_t count,
                                                             std::uint32_t moved_by, std::uint64_t line) {
  // An empty map's first run has stride 0, which no record matches; a line
  // not known (0) is followed by none.
  DataRun& run = map.runs[map.cursor];
  const std::uint64_t end = start + count;
  if (start != std::uint64_t{run.last} + 1 || count != run.stride || line != std::uint64_t{run.last_line} + 1 ||
      run.mover != moved_by || end > map.cursor_limit) {
    return false;
  }
  run.last = static_cast<std::uint32_t>(end - 1);
  run.last_line = static_cast<std::uint32_t>(line);
  return true;
}

// Places the `count` bytes of a data record of line `line` with load offset
// `offset` under `base`, as place_data_in_general does with the map of the
// first MiB, over the whole 4 GiB. A record that needs a run past kMaxRuns
// reports *no_room* (`map.full` tells too).
PlacementReport place_in_runs(RunMap& map, Base base, std::uint16_t offset, std::size_t count,
                              std::uint32_t moved_by, std::uint64_t line);

// What the runs know of one address.
AddressOwner run_owner_of(const RunMap& map, std::uint64_t address);

}  // namespace velnor
