/*
 * Tracks which addresses below kTrackedAddresses the data records occupy, with one bit per address
 * in `occupied` and one in `moved`, plus a line and a byte span per granule, so that an overlap
 * can name the line of the other record. place_data_in_general splits a record into runs with
 * record_runs, clips them to the tracked addresses, reports the first overlapping run, and marks
 * the runs occupied unless a moved record takes part. owner_of reads one address back.
 * keep_far_line stores lines too far from their block's first line for a one-byte step.
 */
#include "address_map.h"

#include <cstring>

namespace velnor {
namespace {

// The bits of word `word` that stand for addresses in [start, end).
std::uint64_t word_mask(std::uint64_t word, std::uint64_t start, std::uint64_t end) {
  // Example: word 1 covers addresses 64..127; for start 70 and end 100, from is 6 and to is 36, so
  // the mask holds bits 6..35. Callers only pass words with word * 64 < end, so end - word_start
  // never wraps.
  const std::uint64_t word_start = word * 64;
  const std::uint64_t from = start > word_start ? start - word_start : 0;
  const std::uint64_t to = end - word_start < 64 ? end - word_start : 64;
  const std::uint64_t upper = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return upper & ~((std::uint64_t{1} << from) - 1);
}

using Run = AddressRun;

// The first occupied address of [start, end) (tracked addresses only), or
// `end` when none is; `moved_hit` tells whether a moved record holds any of
// them.
std::uint64_t first_occupied(const AddressMap& map, Run run, bool& moved_hit) {
  // Starting at run.end makes a run with no hits return end. `moved_hit` is set for any occupied
  // bit that is also moved anywhere in the run, not only at the first hit.
  std::uint64_t first = run.end;
  for (std::uint64_t word = run.start / 64; word * 64 < run.end; ++word) {
    const std::uint64_t mask = word_mask(word, run.start, run.end);
    const std::uint64_t hits = map.occupied[word] & mask;
    if (hits == 0) continue;
    if (map.moved[word] & hits) moved_hit = true;
    const std::uint64_t at = word * 64 + static_cast<std::uint64_t>(__builtin_ctzll(hits));
    if (at < first) first = at;
  }
  return first;
}

// One past the last occupied address of the run of occupied addresses of
// [start, end) that begins at `first`.
std::uint64_t end_of_occupied(const AddressMap& map, std::uint64_t first, std::uint64_t end) {
  // Walks bit by bit from `first`, which must be occupied, so the run found is the contiguous one
  // that begins there.
  std::uint64_t at = first;
  while (at < end && (map.occupied[at / 64] >> (at % 64) & 1) != 0) ++at;
  return at;
}

void occupy(AddressMap& map, Run run, std::uint32_t moved_by, std::uint64_t line) {
  map.used = true;
  for (std::uint64_t word = run.start / 64; word * 64 < run.end; ++word) {
    const std::uint64_t mask = word_mask(word, run.start, run.end);
    map.occupied[word] |= mask;
    if (moved_by != 0) map.moved[word] |= mask;
  }
  // A line past 2^32 is kept as 0, which reads back as not known.
  const std::uint32_t known_line = line <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(line) : 0;
  for (std::uint64_t granule = run.start / kGranule; granule * kGranule < run.end; ++granule) {
    const std::uint64_t granule_start = granule * kGranule;
    const std::uint64_t first = run.start > granule_start ? run.start - granule_start : 0;
    // Example: run [0x105, 0x123) gives granule 0x10 bytes 5..15, granule 0x11 bytes 0..15 and
    // granule 0x12 bytes 0..2. Unlike place_run_simply, the span is written even when it is 0,
    // because a granule reached by an overlap may hold an older span.
    const std::uint64_t last = (run.end < granule_start + kGranule ? run.end - granule_start : kGranule) - 1;
    keep_granule_line(map, granule, known_line);
    map.granule_span[granule] = granule_span_of(first, last);
  }
}

std::size_t far_slot(std::uint64_t granule) {
  return static_cast<std::size_t>((granule * 2654435761u) >> 10) % kFarLines;
}

// The line of the record that placed `address`, when its granule still
// knows it.
std::uint64_t owner_line(const AddressMap& map, std::uint64_t address) {
  const std::uint64_t granule = address / kGranule;
  const std::uint64_t at = address % kGranule;
  // XOR with 15 restores first × 16 + last. Example: first 5 and last 15 are stored as 95 ^ 15 =
  // 80, and 80 ^ 15 = 95 gives 95 / 16 = 5 and 95 % 16 = 15. A byte outside that span was not
  // placed by the granule's last record, so its line is not known.
  const std::uint64_t span = map.granule_span[granule] ^ (kGranule - 1);
  if (at < span / kGranule || at > span % kGranule) return 0;
  const std::uint8_t step = map.granule_step[granule];
  if (step == 0) return 0;
  if (step != kFarStep) return map.block_line[granule / (kLineBlock / kGranule)] + step - 1;
  // Linear probing stops at a match or at a free entry, and keep_far_line always leaves one entry
  // free.
  for (std::size_t slot = far_slot(granule);; slot = (slot + 1) % kFarLines) {
    const FarLine& far = map.far[slot];
    if (far.granule == granule + 1) return far.line;
    if (far.granule == 0) return 0;
  }
}

}  // namespace

AddressOwner owner_of(const AddressMap& map, std::uint64_t address) {
  // An unused map answers without reading its arrays.
  if (address >= kTrackedAddresses || !map.used) return {false, false, 0};
  const std::uint64_t bit = std::uint64_t{1} << (address % 64);
  if ((map.occupied[address / 64] & bit) == 0) return {false, false, 0};
  return {true, (map.moved[address / 64] & bit) != 0, owner_line(map, address)};
}

void keep_far_line(AddressMap& map, std::uint64_t granule, std::uint32_t line) {
  // The step is cleared first, so a line that finds no free entry reads back as not known.
  map.granule_step[granule] = 0;
  if (line == 0) return;
  // Where the granule has an entry, or the first free one after its hash.
  std::size_t slot = far_slot(granule);
  while (map.far[slot].granule != 0 && map.far[slot].granule != granule + 1) slot = (slot + 1) % kFarLines;
  if (map.far[slot].granule == 0) {
    // One entry stays free, so that a search always ends.
    if (map.far_count + 1 >= kFarLines) return;
    ++map.far_count;
    map.far[slot].granule = static_cast<std::uint32_t>(granule + 1);
  }
  map.far[slot].line = line;
  map.granule_step[granule] = kFarStep;
}

std::size_t record_runs(Base base, std::uint16_t offset, std::size_t count, AddressRun runs[2]) {
  std::size_t run_count = 0;
  if (base.linear) {
    // Example: base 0xFFFF0000, offset 0xFFF8 and 16 bytes give start 0xFFFFFFF8, so the runs are
    // [0xFFFFFFF8, 2^32) and [0, 8).
    const std::uint64_t start = (base.address + offset) % kAddressSpan;
    const std::uint64_t end = start + count;
    runs[run_count++] = {start, end < kAddressSpan ? end : kAddressSpan};
    if (end > kAddressSpan) runs[run_count++] = {0, end - kAddressSpan};
  } else {
    // Example: base 0x10000, offset 0xFFF8 and 16 bytes give [0x1FFF8, 0x20000) and [0x10000,
    // 0x10008).
    const std::uint64_t end = std::uint64_t{offset} + count;
    runs[run_count++] = {base.address + offset, base.address + (end < kSegmentSpan ? end : kSegmentSpan)};
    if (end > kSegmentSpan) runs[run_count++] = {base.address, base.address + (end - kSegmentSpan)};
  }
  return run_count;
}

void clear_address_map(AddressMap& map) {
  if (map.used) std::memset(&map, 0, sizeof map);
}

PlacementReport place_data_in_general(AddressMap& map, Base base, std::uint16_t offset, std::size_t count,
                                      std::uint32_t moved_by, std::uint64_t line) {
  PlacementReport report{Placement::placed, 0, 0, 0, false, 0, false};
  if (count == 0) return report;
  Run runs[2];
  const std::size_t run_count = record_runs(base, offset, count, runs);

  for (std::size_t i = 0; i < run_count; ++i) {
    // This is checked before the runs are clipped, so untracked addresses are still reported.
    if (runs[i].end > kFirstMebibyte && !report.any_past_first_mebibyte) {
      report.any_past_first_mebibyte = true;
      const std::uint64_t first = runs[i].start > kFirstMebibyte ? runs[i].start : kFirstMebibyte;
      report.past_first_mebibyte = first <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(first) : 0xFFFFFFFFu;
    }
  }
  // Only the tracked part of each run is compared and placed.
  for (std::size_t i = 0; i < run_count; ++i) {
    if (runs[i].end > kTrackedAddresses) runs[i].end = kTrackedAddresses;
    // A run that starts past the tracked addresses becomes empty.
    if (runs[i].start >= kTrackedAddresses) runs[i].end = runs[i].start;
  }
  bool moved_hit = false;
  for (std::size_t i = 0; i < run_count; ++i) {
    if (runs[i].start == runs[i].end) continue;
    bool moved_here = false;
    const std::uint64_t first = first_occupied(map, runs[i], moved_here);
    if (moved_here) moved_hit = report.other_moved = true;
    // Only the first overlapping run is reported, but later runs still add to moved_hit.
    if (first == runs[i].end || report.placement != Placement::placed) continue;
    report.placement = Placement::overlap;
    const std::uint64_t end = end_of_occupied(map, first, runs[i].end);
    report.first = static_cast<std::uint32_t>(first);
    report.last = static_cast<std::uint32_t>(end - 1);
    report.other_line = owner_line(map, first);
    // The last record in the granule of the first overlap may have placed
    // other bytes of it; try the next overlapping bytes' granules too.
    for (std::uint64_t at = first; report.other_line == 0 && at < end; ++at) {
      report.other_line = owner_line(map, at);
    }
  }
  // A moved overlap returns before anything is occupied. A plain overlap is occupied anyway, and
  // the granules' lines then become this record's.
  if (report.placement == Placement::overlap && (moved_by != 0 || moved_hit)) {
    report.placement = Placement::moved_overlap;
    return report;
  }
  for (std::size_t i = 0; i < run_count; ++i) {
    if (runs[i].start != runs[i].end) occupy(map, runs[i], moved_by, line);
  }
  return report;
}

}  // namespace velnor
