// The blocks of placed addresses against a plain per-byte map that is
// obviously right: random layouts of records of every length and
// alignment, under segment and linear bases, interleaved, with gaps, wraps
// and moves, must give the same answers, and the blocks stay sorted,
// apart and joined where their moves agree.
#include "image/placed_addresses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>

namespace {

using velnor::AddressRun;
using velnor::Placement;
using velnor::PlacementReport;

struct Move {
  std::uint32_t shift;
  std::uint32_t mover;
};

// Every placed byte with its move.
using PlainMap = std::map<std::uint32_t, Move>;

PlacementReport place_plainly(PlainMap& plain, const AddressRun* runs, std::size_t count, Move move) {
  PlacementReport report{Placement::placed, 0, 0, false, 0};
  for (std::size_t r = 0; r < count; ++r) {
    for (std::uint64_t at = runs[r].start; at < runs[r].end; ++at) {
      const auto found = plain.find(static_cast<std::uint32_t>(at));
      if (found == plain.end()) continue;
      if (found->second.mover != 0 && !report.other_moved) {
        report.other_moved = true;
        report.other_mover = found->second.mover;
      }
      if (report.placement != Placement::placed) continue;
      report.placement = Placement::overlap;
      report.first = static_cast<std::uint32_t>(at);
      std::uint64_t last = at;
      while (last + 1 < runs[r].end && plain.count(static_cast<std::uint32_t>(last + 1)) != 0) ++last;
      report.last = static_cast<std::uint32_t>(last);
    }
  }
  if (report.placement == Placement::overlap && (move.mover != 0 || report.other_moved)) {
    report.placement = Placement::moved_overlap;
    return report;
  }
  for (std::size_t r = 0; r < count; ++r) {
    for (std::uint64_t at = runs[r].start; at < runs[r].end; ++at) plain[static_cast<std::uint32_t>(at)] = move;
  }
  return report;
}

void expect_sound_blocks(const velnor::PlacedAddresses& placed) {
  for (std::size_t i = 0; i < placed.count; ++i) {
    const velnor::PlacedBlock& block = placed.blocks[i];
    ASSERT_LE(block.first, block.last);
    if (i == 0) continue;
    const velnor::PlacedBlock& before = placed.blocks[i - 1];
    ASSERT_LT(before.last, block.first) << "blocks " << i - 1 << " and " << i << " overlap";
    const bool same_move = before.shift == block.shift && before.mover == block.mover;
    EXPECT_FALSE(same_move && before.last + 1 == block.first) << "blocks " << i - 1 << " and " << i << " not joined";
  }
}

std::unique_ptr<velnor::PlacedAddresses> placed_set() {
  auto placed = std::make_unique<velnor::PlacedAddresses>();
  velnor::clear_placed_addresses(*placed);
  return placed;
}

// Bases near the edges where bytes wrap: the top of a segment's 64 KiB, the
// first MiB, 4 GiB.
const velnor::Base kBases[] = {
    {0x00000, false}, {0x10000, false}, {0x10010, false}, {0xFFFF0, false}, {0x0000, true},
    {0x10000, true},  {0x20000, true},  {0x08000000, true}, {0xFFFF0000, true},
};

TEST(PlacedAddresses, RandomLayoutsAsAPlainMap) {
  std::mt19937 random(39);
  auto placed = placed_set();
  for (int layout = 0; layout < 300; ++layout) {
    SCOPED_TRACE("layout " + std::to_string(layout));
    velnor::clear_placed_addresses(*placed);
    PlainMap plain;
    // Few bases and short offsets make records meet; a few moves, each
    // with its own shift, as table lines give them.
    const int records = 1 + static_cast<int>(random() % 120);
    const std::uint32_t span = 1u << (4 + random() % 14);
    for (int r = 0; r < records; ++r) {
      const velnor::Base base = kBases[random() % (sizeof kBases / sizeof kBases[0])];
      const std::uint16_t offset =
          random() % 4 == 0 ? static_cast<std::uint16_t>(0x10000 - random() % 300) : static_cast<std::uint16_t>(random() % span);
      const std::size_t count = random() % 3 == 0 ? 1 + random() % 255 : 1 + random() % 20;
      const std::uint32_t mover = random() % 3 == 0 ? 1 + random() % 3 : 0;
      const Move move{mover == 0 ? 0u : mover * 0x10000u, mover};
      AddressRun runs[2];
      const std::size_t run_count = velnor::record_runs(base, offset, count, runs);
      const PlacementReport expected = place_plainly(plain, runs, run_count, move);
      const PlacementReport got = velnor::place_addresses(*placed, runs, run_count, move.shift, move.mover);
      ASSERT_EQ(got.placement, expected.placement) << "record " << r;
      if (expected.placement != Placement::placed) {
        EXPECT_EQ(got.first, expected.first) << "record " << r;
        EXPECT_EQ(got.last, expected.last) << "record " << r;
        EXPECT_EQ(got.other_moved, expected.other_moved) << "record " << r;
        EXPECT_EQ(got.other_mover, expected.other_mover) << "record " << r;
      }
      expect_sound_blocks(*placed);
      if (::testing::Test::HasFailure()) return;
    }
    // Every byte placed is found with its move, and its neighbours as the
    // plain map has them.
    for (const auto& [address, move] : plain) {
      for (const std::int64_t near : {-1, 0, 1}) {
        const std::uint64_t at = (std::uint64_t{address} + static_cast<std::uint64_t>(near)) % velnor::kAddressSpan;
        const velnor::PlacedBlock* block = velnor::block_at(*placed, at);
        const auto found = plain.find(static_cast<std::uint32_t>(at));
        ASSERT_EQ(block != nullptr, found != plain.end()) << std::hex << at;
        if (block != nullptr) {
          EXPECT_EQ(block->shift, found->second.shift) << std::hex << at;
          EXPECT_EQ(block->mover, found->second.mover) << std::hex << at;
        }
      }
    }
  }
}

// Contiguous data is one block whatever its records: lengths that change,
// an address record before each record (nothing here sees them), and
// records that come in another order.
TEST(PlacedAddresses, ContiguousDataIsOneBlock) {
  auto placed = placed_set();
  std::mt19937 random(40);
  std::uint64_t at = 0x08000000;
  while (at < 0x08000000 + (std::uint64_t{16} << 20)) {
    const std::size_t count = random() % 2 == 0 ? 16 : 12;
    const AddressRun run{at, at + count};
    if (!velnor::extend_block_simply(*placed, at, count, 0, 0)) {
      ASSERT_EQ(velnor::place_addresses(*placed, &run, 1, 0, 0).placement, Placement::placed);
    }
    at += count;
  }
  EXPECT_EQ(placed->count, 1u);
  // Backwards, 16 bytes at a time.
  for (std::uint64_t back = 0x20000; back > 0; back -= 16) {
    const AddressRun run{back - 16, back};
    ASSERT_EQ(velnor::place_addresses(*placed, &run, 1, 0, 0).placement, Placement::placed);
  }
  EXPECT_EQ(placed->count, 2u);
}

// One block more than the set keeps, spread over more than the dense span,
// is refused, with `full`; the blocks before stay.
TEST(PlacedAddresses, PastTheBoundNoRoom) {
  auto placed = placed_set();
  for (std::uint64_t i = 0; i < velnor::kMaxBlocks; ++i) {
    const AddressRun run{i * 4096, i * 4096 + 1};
    ASSERT_EQ(velnor::place_addresses(*placed, &run, 1, 0, 0).placement, Placement::placed);
  }
  const AddressRun run{velnor::kMaxBlocks * 4096, velnor::kMaxBlocks * 4096 + 1};
  EXPECT_EQ(velnor::place_addresses(*placed, &run, 1, 0, 0).placement, Placement::no_room);
  EXPECT_TRUE(placed->full);
  EXPECT_FALSE(placed->dense);
  // Filling a gap joins two blocks: room again.
  const AddressRun gap{1, 4096};
  EXPECT_EQ(velnor::place_addresses(*placed, &gap, 1, 0, 0).placement, Placement::placed);
  EXPECT_EQ(placed->count, velnor::kMaxBlocks - 1);
}

// The dense span's edges: its last address is kept, the one after it not.
TEST(PlacedAddresses, DenseSpanEdges) {
  auto placed = placed_set();
  for (std::uint64_t i = 0; i < velnor::kMaxBlocks; ++i) {
    const AddressRun run{i * 2, i * 2 + 1};
    ASSERT_EQ(velnor::place_addresses(*placed, &run, 1, 0, 0).placement, Placement::placed);
  }
  const AddressRun last{velnor::kDenseSpan - 1, velnor::kDenseSpan};
  EXPECT_EQ(velnor::place_addresses(*placed, &last, 1, 0, 0).placement, Placement::placed);
  EXPECT_TRUE(placed->dense);
  EXPECT_NE(velnor::block_at(*placed, velnor::kDenseSpan - 1), nullptr);
  EXPECT_EQ(velnor::block_at(*placed, velnor::kDenseSpan - 2), nullptr);
  const AddressRun past{velnor::kDenseSpan, velnor::kDenseSpan + 1};
  EXPECT_EQ(velnor::place_addresses(*placed, &past, 1, 0, 0).placement, Placement::no_room);
  velnor::clear_placed_addresses(*placed);
  for (std::uint64_t i = 0; i < velnor::kMaxBlocks; ++i) {
    const AddressRun run{i * 2, i * 2 + 1};
    ASSERT_EQ(velnor::place_addresses(*placed, &run, 1, 0, 0).placement, Placement::placed);
  }
  EXPECT_EQ(velnor::place_addresses(*placed, &past, 1, 0, 0).placement, Placement::no_room);
  EXPECT_FALSE(placed->dense);
}

// Kept densely, the span moves to take data below or above it, as long as
// all of it fits; the bits move with it.
TEST(PlacedAddresses, DenseSpanMoves) {
  auto placed = placed_set();
  const std::uint64_t base = 0x08000000;
  for (std::uint64_t i = 0; i <= velnor::kMaxBlocks; ++i) {
    const AddressRun run{base + i * 2, base + i * 2 + 1};
    ASSERT_EQ(velnor::place_addresses(*placed, &run, 1, 0, 0).placement, Placement::placed);
  }
  ASSERT_TRUE(placed->dense);
  const AddressRun below{base - 0x100000, base - 0x100000 + 3};
  EXPECT_EQ(velnor::place_addresses(*placed, &below, 1, 0, 0).placement, Placement::placed);
  const AddressRun top{base + velnor::kDenseSpan - 0x100001, base + velnor::kDenseSpan - 0x100000};
  EXPECT_EQ(velnor::place_addresses(*placed, &top, 1, 0, 0).placement, Placement::placed);
  const AddressRun past{base + velnor::kDenseSpan - 0x100000, base + velnor::kDenseSpan - 0xFFFFF};
  EXPECT_EQ(velnor::place_addresses(*placed, &past, 1, 0, 0).placement, Placement::no_room);
  for (const std::uint64_t at : {base - 0x100000, base - 0x100000 + 2, base, base + 2 * velnor::kMaxBlocks,
                                 base + velnor::kDenseSpan - 0x100001}) {
    EXPECT_NE(velnor::block_at(*placed, at), nullptr) << std::hex << at;
  }
  for (const std::uint64_t at : {base - 0x100000 + 3, base - 1, base + 1, base + 2 * velnor::kMaxBlocks + 1,
                                 base + velnor::kDenseSpan - 0x100000}) {
    EXPECT_EQ(velnor::block_at(*placed, at), nullptr) << std::hex << at;
  }
}

// Past the blocks, data within the dense span is kept densely: random short
// records with gaps, in random order, some moved, as a plain map has them;
// and data outside the span then has no room.
TEST(PlacedAddresses, DenseAsAPlainMap) {
  std::mt19937 random(41);
  auto placed = placed_set();
  for (int layout = 0; layout < 4; ++layout) {
    SCOPED_TRACE("layout " + std::to_string(layout));
    velnor::clear_placed_addresses(*placed);
    PlainMap plain;
    const std::uint64_t base = layout % 2 == 0 ? 0x08000000 : 0x10;
    const std::uint64_t span = layout < 2 ? 0x20000 : velnor::kDenseSpan - 0x100;
    for (int r = 0; r < 60000; ++r) {
      const std::uint64_t start = base + random() % span;
      const std::size_t count = 1 + random() % 4;
      // Moved spans of 4 KiB, as a table line moves a segment's data.
      const std::uint32_t mover = (start / 4096) % 5 == 0 ? 1 + static_cast<std::uint32_t>(start / 4096 % 3) : 0;
      const Move move{mover * 0x10u, mover};
      const AddressRun run{start, start + count};
      const PlacementReport expected = place_plainly(plain, &run, 1, move);
      const PlacementReport got = velnor::place_addresses(*placed, &run, 1, move.shift, move.mover);
      ASSERT_EQ(got.placement, expected.placement) << "record " << r;
      if (expected.placement != Placement::placed) {
        ASSERT_EQ(got.first, expected.first) << "record " << r;
        ASSERT_EQ(got.last, expected.last) << "record " << r;
        ASSERT_EQ(got.other_moved, expected.other_moved) << "record " << r;
        ASSERT_EQ(got.other_mover, expected.other_mover) << "record " << r;
      }
    }
    EXPECT_TRUE(placed->dense);
    for (std::size_t i = 1; i < placed->count; ++i) ASSERT_LT(placed->blocks[i - 1].last, placed->blocks[i].first);
    for (std::uint64_t at = base; at < base + span + 8; at += 1 + random() % 7) {
      const velnor::PlacedBlock* block = velnor::block_at(*placed, at);
      const auto found = plain.find(static_cast<std::uint32_t>(at));
      ASSERT_EQ(block != nullptr, found != plain.end()) << std::hex << at;
      if (block != nullptr) {
        ASSERT_EQ(block->mover, found->second.mover) << std::hex << at;
      }
    }
    const AddressRun far{base + velnor::kDenseSpan + 0x1000, base + velnor::kDenseSpan + 0x1001};
    EXPECT_EQ(velnor::place_addresses(*placed, &far, 1, 0, 0).placement, Placement::no_room);
  }
}

}  // namespace
