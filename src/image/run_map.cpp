#include "run_map.h"

#include <cstring>

namespace velnor {
namespace {

// The first run whose last address is `address` or above; map.count when
// none is.
std::size_t first_run_from(const RunMap& map, std::uint64_t address) {
  std::size_t low = 0;
  std::size_t high = map.count;
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (map.runs[middle].last < address) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::uint64_t line_in(const DataRun& run, std::uint64_t address) {
  if (run.first_line == 0) return 0;
  return run.first_line + (address - run.first) / run.stride;
}

// Makes run `at` the one the next record may go on from.
void set_cursor(RunMap& map, std::size_t at) {
  map.cursor = at;
  map.cursor_limit = at + 1 < map.count ? map.runs[at + 1].first : kAddressSpan;
}

// Puts `run` at index `at`; false when the map is full.
bool insert_run(RunMap& map, std::size_t at, const DataRun& run) {
  if (map.count == kMaxRuns) {
    map.full = true;
    return false;
  }
  std::memmove(&map.runs[at + 1], &map.runs[at], (map.count - at) * sizeof(DataRun));
  map.runs[at] = run;
  ++map.count;
  set_cursor(map, at);
  return true;
}

}  // namespace

void clear_run_map(RunMap& map) {
  // A map in static storage that was never used is zero already: its pages
  // are not touched.
  if (map.count > 0) map.runs[0].stride = 0;
  map.count = 0;
  set_cursor(map, 0);
  map.full = false;
}

PlacementReport place_in_runs(RunMap& map, Base base, std::uint16_t offset, std::size_t count,
                              std::uint32_t moved_by, std::uint64_t line) {
  PlacementReport report{Placement::placed, 0, 0, 0, false, 0, false};
  if (count == 0) return report;
  AddressRun pieces[2];
  const std::size_t piece_count = record_runs(base, offset, count, pieces);
  // The first run of the record's addresses that other data holds, and
  // whether any of that data was moved.
  for (std::size_t p = 0; p < piece_count; ++p) {
    for (std::size_t i = first_run_from(map, pieces[p].start); i < map.count && map.runs[i].first < pieces[p].end;
         ++i) {
      const DataRun& run = map.runs[i];
      if (run.mover != 0) report.other_moved = true;
      if (report.placement != Placement::placed) continue;
      report.placement = Placement::overlap;
      const std::uint64_t first = pieces[p].start > run.first ? pieces[p].start : run.first;
      const std::uint64_t last = pieces[p].end - 1 < run.last ? pieces[p].end - 1 : run.last;
      report.first = static_cast<std::uint32_t>(first);
      report.last = static_cast<std::uint32_t>(last);
      report.other_line = line_in(run, first);
    }
  }
  if (report.placement == Placement::overlap && (moved_by != 0 || report.other_moved)) {
    report.placement = Placement::moved_overlap;
    return report;
  }
  // The free stretches of each piece become runs of their own.
  const std::uint32_t known_line = line <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(line) : 0;
  for (std::size_t p = 0; p < piece_count; ++p) {
    std::uint64_t at = pieces[p].start;
    std::size_t i = first_run_from(map, at);
    while (at < pieces[p].end) {
      if (i < map.count && map.runs[i].first <= at) {
        at = std::uint64_t{map.runs[i].last} + 1;
        ++i;
        continue;
      }
      const std::uint64_t end = i < map.count && map.runs[i].first < pieces[p].end ? map.runs[i].first : pieces[p].end;
      // The whole record right after the run before, as the line before it
      // left it: that run goes on.
      if (i > 0 && at == pieces[p].start && end == pieces[p].end && piece_count == 1) {
        DataRun& before = map.runs[i - 1];
        if (std::uint64_t{before.last} + 1 == at && before.stride == end - at && before.mover == moved_by &&
            before.last_line != 0 && known_line == before.last_line + 1) {
          before.last = static_cast<std::uint32_t>(end - 1);
          before.last_line = known_line;
          set_cursor(map, i - 1);
          break;
        }
      }
      const DataRun run{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - 1), known_line, known_line,
                        static_cast<std::uint32_t>(end - at), moved_by};
      if (!insert_run(map, i, run)) {
        report.placement = Placement::no_room;
        return report;
      }
      ++i;
      at = end;
    }
  }
  return report;
}

AddressOwner run_owner_of(const RunMap& map, std::uint64_t address) {
  const std::size_t i = first_run_from(map, address);
  if (i == map.count || map.runs[i].first > address) return {false, false, 0};
  return {true, map.runs[i].mover != 0, line_in(map.runs[i], address)};
}

}  // namespace velnor
