// The addresses that the data records of an image place, anywhere in the
// 4 GiB that Intel HEX reaches, as blocks: bounded memory by design, exact
// for any record layout.
//
// Addresses follow the Intel HEX rules: an extended segment address record
// (type 02) sets the base to segment × 16, an extended linear address record
// (type 04) to upper × 65,536, and the latest one applies. Under a segment
// base byte i of a data record lies at base + ((load offset + i) mod 65,536):
// the offset wraps inside its 64 KiB, the base does not. Under a linear base
// it lies at (base + load offset + i) mod 2^32: nothing wraps inside 64 KiB.
//
// A block is a stretch of addresses of the image written, all placed, all
// by data that one move put there: `shift` is what the move added to the
// input's addresses (new base - old base, mod 2^32; 0 for data that stays)
// and `mover` the table line that moved it (0 for none). Blocks are kept in
// address order, none overlapping, and two that touch with the same move
// are one: an image as objcopy, srec_cat or a linker writes it is a few
// blocks, whatever its size or the order and length of its records. Lines
// are not kept: a finding that names the line of some data finds it when it
// is made (line_finder.h).
//
// Data in more than kMaxBlocks separate blocks (short records with gaps, as
// an image with its padding stripped has) is kept densely instead, when all
// of it lies within kDenseSpan addresses: a bit for every address of that
// span says whether data holds it, and the blocks become spans of one move
// each that may have gaps. Any image within 16 MiB of addresses is thus
// kept whatever its layout, and one spread wider in up to kMaxBlocks
// separate blocks; memory stays bounded either way (256 KiB of blocks, and
// 2 MiB of bits only for the dense case).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velnor {

inline constexpr std::uint32_t kFirstMebibyte = 0x100000;
// The 64 KiB inside which a segment base's offsets wrap, and the 4 GiB of
// addresses inside which a linear base's bytes wrap.
inline constexpr std::uint64_t kSegmentSpan = 0x10000;
inline constexpr std::uint64_t kAddressSpan = std::uint64_t{1} << 32;

// Separate blocks kept, touched only as they are used, and the span kept
// densely past them.
inline constexpr std::size_t kMaxBlocks = std::size_t{1} << 14;
inline constexpr std::uint64_t kDenseSpan = std::uint64_t{16} << 20;

struct PlacedBlock {
  std::uint32_t first;  // the first address (dense: of the span)
  std::uint32_t last;   // the last address (dense: of the span)
  std::uint32_t shift;  // output address - input address, mod 2^32
  std::uint32_t mover;  // the table line that moved the data, 0 for none
};

struct PlacedAddresses {
  std::size_t count;
  std::size_t cursor;          // the block the last record went to
  std::uint64_t cursor_limit;  // where the block after it starts, or 2^32
  bool full;                   // a block was needed past kMaxBlocks, or
                               // (dense) an address outside the span
  bool dense;                  // kept densely: `dense_bits` from `dense_base`
  std::uint64_t dense_base;
  PlacedBlock blocks[kMaxBlocks];
  std::uint64_t dense_bits[kDenseSpan / 64];
};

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

enum class Placement {
  placed,         // free addresses, now placed
  overlap,        // some were placed, and neither record was moved: placed anyway
  moved_overlap,  // some were placed, and one of the two records was moved:
                  // nothing placed
  no_room,        // more than kMaxBlocks separate blocks over more than
                  // kDenseSpan addresses: nothing placed
};

struct PlacementReport {
  Placement placement;
  // overlap, moved_overlap: the first stretch of the record's addresses
  // that other data holds, and the table line that moved that data (0 for
  // none: when several did, the first of them met).
  std::uint32_t first;
  std::uint32_t last;
  bool other_moved;
  std::uint32_t other_mover;
};

// Forgets every block. Touches the memory only of blocks that were used.
void clear_placed_addresses(PlacedAddresses& placed);

// Places the addresses of one record in the image written, the `count`
// runs at `runs` (each below 2^32), moved by `shift` and table line
// `mover`. Each run is compared before any is placed.
PlacementReport place_addresses(PlacedAddresses& placed, const AddressRun* runs, std::size_t count,
                                std::uint32_t shift, std::uint32_t mover);

// The common case, inline for the copy loop: `count` bytes (1 or more)
// from `start` on, right after the block the last record went to, with the
// same move and nothing in the way. True when they were placed; false, the
// blocks untouched, when place_addresses must decide.
[[nodiscard, gnu::always_inline]] inline bool extend_block_simply(PlacedAddresses& placed, std::uint64_t start,
                                                               std::size_t count, std::uint32_t shift,
                                                               std::uint32_t mover) {
  // A block that ends where the next begins goes the general way, which
  // makes the two one when their moves agree.
  PlacedBlock& block = placed.blocks[placed.cursor];
  if (placed.count == 0 || start != std::uint64_t{block.last} + 1 || start + count >= placed.cursor_limit ||
      block.shift != shift || block.mover != mover) {
    return false;
  }
  block.last = static_cast<std::uint32_t>(start + count - 1);
  return true;
}

// The block that holds `address`, or null when no data does. Only its move
// tells anything: kept densely, its first and last are those of a span.
const PlacedBlock* block_at(const PlacedAddresses& placed, std::uint64_t address);

}  // namespace velnor
