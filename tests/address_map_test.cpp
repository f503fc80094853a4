#include "image/address_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using velnor::Placement;

// A data record: its base, load offset, byte count, whether its segment was
// moved, and what placing it must give.
struct Step {
  std::uint64_t base;
  std::uint16_t offset;
  std::size_t count;
  bool moved;
  Placement placement;
  std::uint32_t first;  // overlaps: the record's run that meets other data
  std::uint32_t last;
  std::uint64_t other_line;
  std::int64_t past_first_mebibyte;  // -1: none
  bool linear = false;               // a type 04 base: the offset does not wrap
  bool other_moved = false;          // overlaps: the record meets moved data
};

struct MapCase {
  const char* name;
  std::vector<Step> steps;  // line i + 1 places step i
};

velnor::AddressMap map;

TEST(AddressMap, OverlapsWrapsAndEdges) {
  const auto P = Placement::placed;
  const auto O = Placement::overlap;
  const auto M = Placement::moved_overlap;
  const MapCase cases[] = {
      {"side by side", {{0x10000, 0, 16, false, P, 0, 0, 0, -1}, {0x10000, 16, 16, true, P, 0, 0, 0, -1}}},
      {"same bytes, neither moved: a warning, placed",
       {{0x10000, 0, 16, false, P, 0, 0, 0, -1},
        {0x10000, 8, 16, false, O, 0x10008, 0x1000F, 1, -1},
        {0x10000, 20, 1, false, O, 0x10014, 0x10014, 2, -1}}},
      {"moved onto data",
       {{0x20000, 0, 16, false, P, 0, 0, 0, -1}, {0x20000, 15, 1, true, M, 0x2000F, 0x2000F, 1, -1}}},
      {"data onto moved data",
       {{0x20000, 0, 16, true, P, 0, 0, 0, -1},
        {0x20000, 0, 16, false, M, 0x20000, 0x2000F, 1, -1, false, true}}},
      // Only the first run of bytes that meets other data is named (its
      // granule's last record placed other bytes: its line is not known).
      {"a gap in the data met",
       {{0x20000, 0, 4, false, P, 0, 0, 0, -1},
        {0x20000, 8, 4, true, P, 0, 0, 0, -1},
        {0x20000, 2, 16, false, M, 0x20002, 0x20003, 0, -1, false, true}}},
      {"a refused record is not placed",
       {{0x20000, 0, 16, true, P, 0, 0, 0, -1},
        {0x20008, 0, 16, false, M, 0x20008, 0x2000F, 1, -1, false, true},
        {0x20010, 0, 16, false, P, 0, 0, 0, -1}}},
      {"the same address from two segments",
       {{0x1000 * 16, 0x10, 1, false, P, 0, 0, 0, -1}, {0x1001 * 16, 0, 1, true, M, 0x10010, 0x10010, 1, -1}}},
      // Offset FFF8 + 16 bytes: eight at the end of the 64 KiB, eight at its
      // start, not in the next 64 KiB.
      {"64 KiB wrap",
       {{0x30000, 0xFFF8, 16, true, P, 0, 0, 0, -1},
        {0x40000, 0, 8, false, P, 0, 0, 0, -1},
        {0x30000, 0, 1, false, M, 0x30000, 0x30000, 1, -1, false, true},
        {0x30000, 0xFFFF, 1, false, M, 0x3FFFF, 0x3FFFF, 1, -1, false, true}}},
      // The last byte of a 64 KiB window, then the next: under a segment
      // base the window's first byte, under a linear base the next window's.
      {"last byte of a 64 KiB window",
       {{0x20000, 0xFFFF, 2, true, P, 0, 0, 0, -1},
        {0x30000, 0, 1, false, P, 0, 0, 0, -1},
        {0x20000, 0, 1, false, M, 0x20000, 0x20000, 1, -1, false, true},
        {0x40000, 0xFFFF, 2, false, P, 0, 0, 0, -1, true},
        {0x40000, 0, 1, true, P, 0, 0, 0, -1},
        {0x50000, 0, 1, true, M, 0x50000, 0x50000, 4, -1}}},
      // Data under a type 04 base runs on into the next 64 KiB, where moved
      // data meets it; it never wraps onto its own 64 KiB's start.
      {"linear offsets do not wrap",
       {{0x10000, 0xFFF8, 16, false, P, 0, 0, 0, -1, true},
        {0x10000, 0, 8, true, P, 0, 0, 0, -1},
        {0x20000, 0, 16, true, M, 0x20000, 0x20007, 1, -1}}},
      // A base that is no multiple of 16 (no segment gives one): 16 bytes
      // that start on a granule, yet wrap.
      {"64 KiB wrap from a granule",
       {{0x30008, 0xFFF8, 16, true, P, 0, 0, 0, -1},
        {0x40000, 8, 1, false, P, 0, 0, 0, -1},
        {0x30000, 8, 1, false, M, 0x30008, 0x30008, 1, -1, false, true}}},
      // Segment FFFF: 0xFFFF0 + offset reaches 0x10FFEF.
      {"1 MiB edge",
       {{0xFFFF0, 0, 16, true, P, 0, 0, 0, -1},
        {0xFFFF0, 0x10, 1, true, P, 0, 0, 0, 0x100000},
        {0xFFFF0, 0x0F, 2, false, M, 0xFFFFF, 0x100000, 1, 0x100000, false, true},
        {0xFFFF0, 0xFFFF, 1, false, P, 0, 0, 0, 0x10FFEF},
        {0xFFFF0, 0xFFFF, 1, false, O, 0x10FFEF, 0x10FFEF, 4, 0x10FFEF}}},
      // Type 04 base 0x100000: the last tracked 64 KiB; 0x110000 and up is
      // never compared.
      {"0x110000 edge",
       {{0x100000, 0xFFFF, 1, false, P, 0, 0, 0, 0x10FFFF},
        {0x100000, 0xFFFF, 1, false, O, 0x10FFFF, 0x10FFFF, 1, 0x10FFFF},
        {0x110000, 0, 16, true, P, 0, 0, 0, 0x110000},
        {0x110000, 0, 16, true, P, 0, 0, 0, 0x110000},
        {0xFFFF0000, 0, 16, false, P, 0, 0, 0, 0xFFFF0000}}},
      // A linear record that runs past 0x10FFFF: its tracked part is
      // compared, the rest is not.
      {"0x10FFEF under a linear base",
       {{0xFFFF0, 0xFFFF, 1, true, P, 0, 0, 0, 0x10FFEF},
        {0x100000, 0xFFE8, 32, false, M, 0x10FFEF, 0x10FFEF, 1, 0x10FFE8, true, true},
        {0x100000, 0xFFF0, 32, false, P, 0, 0, 0, 0x10FFF0, true},
        {0x110000, 0, 16, true, P, 0, 0, 0, 0x110000}}},
      // 2^32 - 1 is the last address; the next byte is address 0.
      {"2^32 - 1",
       {{0, 0, 1, true, P, 0, 0, 0, -1},
        {0xFFFF0000, 0xFFFF, 2, false, M, 0, 0, 1, 0xFFFFFFFF, true, true},
        {0xFFFF0000, 0xFFFF, 1, false, P, 0, 0, 0, 0xFFFFFFFF, true}}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    velnor::clear_address_map(map);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      const velnor::PlacementReport report =
          velnor::place_data(map, {step.base, step.linear}, step.offset, step.count, step.moved ? 7u : 0u, i + 1);
      EXPECT_EQ(report.placement, step.placement);
      if (step.placement != P) {
        EXPECT_EQ(report.first, step.first);
        EXPECT_EQ(report.last, step.last);
        EXPECT_EQ(report.other_line, step.other_line);
        EXPECT_EQ(report.other_moved, step.other_moved);
      }
      EXPECT_EQ(report.any_past_first_mebibyte, step.past_first_mebibyte >= 0);
      if (step.past_first_mebibyte >= 0) {
        EXPECT_EQ(report.past_first_mebibyte, static_cast<std::uint32_t>(step.past_first_mebibyte));
      }
    }
  }
}

// Where the last record of a granule of addresses did not place the byte
// that is met, the line is not guessed.
TEST(AddressMap, OtherLineOnlyWhenKnown) {
  velnor::clear_address_map(map);
  ASSERT_EQ(velnor::place_data(map, {0, false}, 0, 4, 0, 1).placement, Placement::placed);
  ASSERT_EQ(velnor::place_data(map, {0, false}, 8, 4, 0, 2).placement, Placement::placed);
  const velnor::PlacementReport report = velnor::place_data(map, {0, false}, 0, 1, 7, 3);
  EXPECT_EQ(report.placement, Placement::moved_overlap);
  EXPECT_EQ(report.other_line, 0u);
}

// A granule placed long after the first data of its 1 KiB block keeps its
// line all the same, up to the last free entry for such lines; past them,
// the line is not known rather than wrong.
TEST(AddressMap, LinesFarFromTheBlocksFirstLine) {
  velnor::clear_address_map(map);
  // Line 1 opens the block at 0x10000; line 5000 places its next granule,
  // line 5001 the one after that, and line 5002 meets both.
  ASSERT_EQ(velnor::place_data(map, {0x10000, false}, 0, 16, 0, 1).placement, Placement::placed);
  ASSERT_EQ(velnor::place_data(map, {0x10000, false}, 16, 16, 0, 5000).placement, Placement::placed);
  ASSERT_EQ(velnor::place_data(map, {0x10000, false}, 32, 8, 0, 5001).placement, Placement::placed);
  EXPECT_EQ(velnor::place_data(map, {0x10000, false}, 20, 1, 3, 5002).other_line, 5000u);
  EXPECT_EQ(velnor::place_data(map, {0x10000, false}, 39, 1, 3, 5003).other_line, 5001u);
  EXPECT_EQ(velnor::place_data(map, {0x10000, false}, 5, 1, 3, 5004).other_line, 1u);
  // A far granule in every other block of the tracked addresses, more than
  // there are entries for far lines: the first ones are kept.
  const auto place_at = [](std::uint64_t address, std::uint32_t moved_by, std::uint64_t line) {
    return velnor::place_data(map, {address & ~std::uint64_t{0xFFFF}, true},
                              static_cast<std::uint16_t>(address & 0xFFFF), 1, moved_by, line);
  };
  const std::uint64_t blocks = velnor::kTrackedAddresses / velnor::kLineBlock;
  for (std::uint64_t block = 0; block < blocks; ++block) {
    if (block == 0x10000 / velnor::kLineBlock) continue;
    ASSERT_EQ(place_at(block * velnor::kLineBlock, 0, 6000 + block).placement, Placement::placed);
    ASSERT_EQ(place_at(block * velnor::kLineBlock + 16, 0, 9000 + block).placement, Placement::placed);
  }
  EXPECT_EQ(place_at(2 * velnor::kLineBlock + 16, 3, 20000).other_line, 9002u);
  EXPECT_EQ(place_at(2 * velnor::kLineBlock, 3, 20000).other_line, 6002u);
  EXPECT_EQ(place_at((blocks - 1) * velnor::kLineBlock + 16, 3, 20001).other_line, 0u);
  EXPECT_EQ(velnor::place_data(map, {0x10000, false}, 20, 1, 3, 20002).other_line, 5000u);
  // Lines past 2^32 are not known, also in a block opened just below it.
  velnor::clear_address_map(map);
  ASSERT_EQ(velnor::place_data(map, {0x20000, false}, 0, 16, 0, 0xFFFFFF10u).placement, Placement::placed);
  ASSERT_EQ(velnor::place_data(map, {0x20000, false}, 16, 16, 0, 0x100000005u).placement, Placement::placed);
  EXPECT_EQ(velnor::place_data(map, {0x20000, false}, 4, 1, 3, 0x100000006u).other_line, 0xFFFFFF10u);
  EXPECT_EQ(velnor::place_data(map, {0x20000, false}, 20, 1, 3, 0x100000007u).other_line, 0u);
}

}  // namespace
