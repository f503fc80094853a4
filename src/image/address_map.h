// The addresses that the data records of an image occupy, in fixed memory.
//
// Addresses follow the Intel HEX rules: an extended segment address record
// (type 02) sets the base to segment × 16, an extended linear address record
// (type 04) to upper × 65,536, and the latest one applies. Under a segment
// base byte i of a data record lies at base + ((load offset + i) mod 65,536):
// the offset wraps inside its 64 KiB, the base does not. Under a linear base
// it lies at (base + load offset + i) mod 2^32: nothing wraps inside 64 KiB.
// Only addresses below 0x110000, the most a segment can reach (0xFFFF0 +
// 0xFFFF), are tracked; data above them is never compared, so it never meets
// moved data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velnor {

inline constexpr std::uint32_t kTrackedAddresses = 0x110000;
inline constexpr std::uint32_t kFirstMebibyte = 0x100000;
// The 64 KiB inside which a segment base's offsets wrap, and the 4 GiB of
// addresses inside which a linear base's bytes wrap.
inline constexpr std::uint64_t kSegmentSpan = 0x10000;
inline constexpr std::uint64_t kAddressSpan = std::uint64_t{1} << 32;
// Addresses are remembered with the line that holds them in granules of 16,
// the size of most records; a granule's line is kept as a step from the
// first line that placed data in its block of 1 KiB, which the records of a
// block, written one after the other, are seldom far from.
inline constexpr std::uint32_t kGranule = 16;
inline constexpr std::uint32_t kLineBlock = 1024;
inline constexpr std::uint8_t kFarStep = 0xFF;  // the line is kept in `far`
inline constexpr std::size_t kFarLines = 1024;

// A granule's line that is too far from its block's first line for a step.
struct FarLine {
  std::uint32_t granule;  // plus 1; 0 for a free entry
  std::uint32_t line;
};

struct AddressMap {
  std::uint64_t occupied[kTrackedAddresses / 64];
  // The record that placed the byte lay in a segment the table moved.
  std::uint64_t moved[kTrackedAddresses / 64];
  // The line of the first record that placed bytes in each block (0 while
  // none did), and for each granule the line of the last record that placed
  // bytes in it: 0 when unknown, block line + step - 1 for a step below
  // kFarStep, in `far` for kFarStep. Most pages of the map are then the
  // steps' and the occupied bits'.
  std::uint32_t block_line[kTrackedAddresses / kLineBlock];
  std::uint8_t granule_step[kTrackedAddresses / kGranule];
  // Which of its 16 bytes that record placed, first times 16 plus last,
  // XORed with 15: 0 for all 16, as most records place them, which a
  // granule placed whole on free addresses then never needs to write.
  std::uint8_t granule_span[kTrackedAddresses / kGranule];
  // Lines kept by granule, found from its hash onwards; when all are taken,
  // a far line is not known.
  FarLine far[kFarLines];
  std::size_t far_count;
  // Something was placed since the last clear: a map in static storage that
  // was never used needs no clearing, and its memory is never touched.
  bool used;
};

// Keeps `line` (0: not known) as the line of the last record that placed
// bytes in `granule`. Out of line: a line far from its block's first.
void keep_far_line(AddressMap& map, std::uint64_t granule, std::uint32_t line);

[[gnu::always_inline]] inline void keep_granule_line(AddressMap& map, std::uint64_t granule, std::uint32_t line) {
  std::uint32_t& first = map.block_line[granule / (kLineBlock / kGranule)];
  if (first == 0) first = line;
  // A line before the first wraps to a large step and is kept apart. A line
  // not known (0, past 2^32) opens its block with step 1, which reads back as
  // 0, or is kept apart as not known; lines only grow, so a block opened by
  // it never meets a known line.
  const std::uint32_t step = line - first;
  if (step < kFarStep - 1) {
    map.granule_step[granule] = static_cast<std::uint8_t>(step + 1);
  } else {
    keep_far_line(map, granule, line);
  }
}

// The span of a granule from the first to the last byte a record placed in
// it, as granule_span keeps it.
inline constexpr std::uint8_t granule_span_of(std::uint64_t first, std::uint64_t last) {
  return static_cast<std::uint8_t>((first * kGranule + last) ^ (kGranule - 1));
}

enum class Placement {
  placed,        // free addresses, now occupied
  overlap,       // some were occupied, and neither record was moved: placed anyway
  moved_overlap,  // some were occupied, and one of the two records was moved:
                  // nothing placed
  no_room,        // the map has no room left to note the bytes: nothing placed
};

struct PlacementReport {
  Placement placement;
  // overlap, moved_overlap: the first run of the record's addresses that
  // other data holds, the line of that data (0 when not known), and whether
  // the record meets moved data.
  std::uint32_t first;
  std::uint32_t last;
  std::uint64_t other_line;
  bool other_moved;
  // Addresses at or above the first MiB, tracked or not: the first of them,
  // or 0 when none.
  std::uint32_t past_first_mebibyte;
  bool any_past_first_mebibyte;
};

// Forgets every address. Touches the memory only of a map that was used.
void clear_address_map(AddressMap& map);

// What the map knows of one address: whether data holds it, whether that
// data lay in a moved segment, and the line that placed it (0 when not
// known). Addresses past the tracked ones hold nothing.
struct AddressOwner {
  bool occupied;
  bool moved;
  std::uint64_t line;
};
AddressOwner owner_of(const AddressMap& map, std::uint64_t address);

// Where a data record's bytes lie.
struct Base {
  std::uint64_t address;  // segment × 16 or upper × 65,536
  bool linear;            // set by a type 04 record: the offset does not wrap
};

// The addresses [start, end) of a data record's bytes, in one or two runs:
// under a segment base those up to the end of the offset's 64 KiB and those
// that wrap to its start; under a linear base those up to 2^32 and those
// that wrap to address 0. Returns how many runs.
struct AddressRun {
  std::uint64_t start;
  std::uint64_t end;  // one past the last address
};
std::size_t record_runs(Base base, std::uint16_t offset, std::size_t count, AddressRun runs[2]);

// Places the `count` bytes of a data record of line `line` with load offset
// `offset` under `base`; `moved_by` is the table line that moved its segment,
// 0 when none did.
PlacementReport place_data_in_general(AddressMap& map, Base base, std::uint16_t offset, std::size_t count,
                                      std::uint32_t moved_by, std::uint64_t line);

// The common case alone, inline for the copy loop: the `count` bytes (1 or
// more) of one run from `start` on, all of them tracked and meeting nothing.
// True when they were placed; false, the map untouched, when
// place_data_in_general must decide.
[[nodiscard, gnu::always_inline]] inline bool place_run_simply(AddressMap& map, std::uint64_t start, std::size_t count,
                                                            std::uint32_t moved_by, std::uint64_t line) {
  const std::uint64_t end = start + count;
  if (count == 0 || end > kTrackedAddresses) return false;
  const std::uint32_t known_line = line <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(line) : 0;
  if (count == kGranule && start % kGranule == 0) {
    // Most records of all: one whole granule.
    const std::uint64_t word = start / 64;
    const std::uint64_t mask = std::uint64_t{0xFFFF} << (start % 64);
    if ((map.occupied[word] & mask) != 0) return false;
    map.used = true;
    map.occupied[word] |= mask;
    if (moved_by != 0) map.moved[word] |= mask;
    // The granule was free: its span is still 0, that of a whole granule.
    keep_granule_line(map, start / kGranule, known_line);
    return true;
  }
  const std::uint64_t first_word = start / 64;
  const std::uint64_t last_word = (end - 1) / 64;
  const std::uint64_t head = ~std::uint64_t{0} << (start % 64);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (end - 1) % 64);
  if (first_word == last_word) {
    // 32 bytes and fewer, inside one word of bits.
    const std::uint64_t mask = head & tail;
    if ((map.occupied[first_word] & mask) != 0) return false;
    map.occupied[first_word] |= mask;
    if (moved_by != 0) map.moved[first_word] |= mask;
  } else {
    if ((map.occupied[first_word] & head) != 0 || (map.occupied[last_word] & tail) != 0) return false;
    for (std::uint64_t word = first_word + 1; word < last_word; ++word) {
      if (map.occupied[word] != 0) return false;
    }
    map.occupied[first_word] |= head;
    map.occupied[last_word] |= tail;
    for (std::uint64_t word = first_word + 1; word < last_word; ++word) map.occupied[word] = ~std::uint64_t{0};
    if (moved_by != 0) {
      map.moved[first_word] |= head;
      map.moved[last_word] |= tail;
      for (std::uint64_t word = first_word + 1; word < last_word; ++word) map.moved[word] = ~std::uint64_t{0};
    }
  }
  map.used = true;
  // Each granule of 16 it touches: the line, and the first and last of its
  // bytes that this record placed.
  for (std::uint64_t granule = start / kGranule; granule * kGranule < end; ++granule) {
    const std::uint64_t granule_start = granule * kGranule;
    const std::uint64_t first = start > granule_start ? start - granule_start : 0;
    const std::uint64_t last = (end < granule_start + kGranule ? end - granule_start : kGranule) - 1;
    keep_granule_line(map, granule, known_line);
    // A granule placed whole was free, and its span is 0 already.
    const std::uint8_t span = granule_span_of(first, last);
    if (span != 0) map.granule_span[granule] = span;
  }
  return true;
}

// Places the bytes as place_data_in_general does, the common case inline:
// one run below the first MiB.
inline PlacementReport place_data(AddressMap& map, Base base, std::uint16_t offset, std::size_t count,
                                  std::uint32_t moved_by, std::uint64_t line) {
  const std::uint64_t start = base.address + offset;
  if (std::uint64_t{offset} + count <= kSegmentSpan && start + count <= kFirstMebibyte &&
      place_run_simply(map, start, count, moved_by, line)) {
    return {Placement::placed, 0, 0, 0, false, 0, false};
  }
  return place_data_in_general(map, base, offset, count, moved_by, line);
}

}  // namespace velnor
