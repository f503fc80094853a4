// The memory map of an Intel HEX file, as `VELNOR --list` shows it: for each
// address record (an extended segment address record, type 02, or an
// extended linear address record, type 04) the data that lies under it
// until the next one, as address ranges with a count of bytes. Reads the
// input once, writes nothing and knows no table: the caller looks each
// segment up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textfile/line_file.h"

namespace velnor {

// Ranges kept for one address record; more are counted, not kept.
inline constexpr std::size_t kListedRanges = 4;

struct ListedRange {
  std::uint32_t first;
  std::uint32_t last;  // inclusive
};

enum class ListedBase : std::uint8_t {
  none,     // data before the first address record: segment 0000
  segment,  // type 02: base = value × 16, offsets wrap inside 64 KiB
  linear,   // type 04: base = value × 65,536, offsets run on
};

struct ListedRecord {
  ListedBase base;
  std::uint16_t value;  // the segment, or the upper 16 bits of a linear base
  std::uint64_t line;   // the input line of the address record, counted from 1
  std::uint64_t bytes;  // data bytes under it
  // The addresses of those bytes in the order they came, contiguous ones
  // merged; under a segment record each range lies inside its 64 KiB.
  ListedRange ranges[kListedRanges];
  std::size_t range_count;
  bool more_ranges;  // further ranges were not kept
};

// Receives each address record once its data is known: at the next address
// record, at the end-of-file record, or at the end of the input. Data
// before the first address record comes as a record of base *none*, line 0,
// only when there is some.
using ListedRecordReport = void (*)(const ListedRecord& record);

// Receives each data record as it comes, under `current` (its ranges so far
// not yet holding it): the base its bytes lie under, as the input's records
// set it, its load offset and byte count. Optional.
using ListedDataReport = void (*)(const ListedRecord& current, std::uint64_t base, bool linear, std::uint16_t offset,
                                  std::uint8_t count);

// Receives each piece of `input` as it is read, with the number of the line
// it belongs to (counted from 1). Optional.
using ListedPieceReport = void (*)(const LineFile& input, const LinePiece& piece, std::uint64_t line);

enum class ListResult {
  complete,     // the input was read to its end (or its end-of-file record)
  read_failed,  // the platform refused a read; the file's error says why
};

// Reads `input` from where it stands, line by line; only records read
// without a fault count (a line that is no sound record is passed over, as
// a loader would refuse it), and nothing after the end-of-file record.
// Data before the first address record lies in segment 0000, or with
// `linear` in window 0000, where it runs on past 64 KiB as a run places it.
[[nodiscard]] ListResult list_segments(LineFile& input, LinePiece& piece, ListedRecordReport report,
                                       bool linear = false, ListedDataReport data_report = nullptr,
                                       ListedPieceReport piece_report = nullptr);

}  // namespace velnor
