#include "segment_listing.h"

#include "image/placed_addresses.h"
#include "record/hex_record.h"

namespace velnor {
namespace {

// One whole line, gathered from its pieces: a record is at most
// kMaxRecordLength characters, so a longer line is no record and only its
// length is counted.
char line_text[kMaxRecordLength + 1];
std::size_t line_length = 0;
Record record;
ListedRecord current;

void start_record(ListedBase base, std::uint16_t value, std::uint64_t line) {
  current = ListedRecord{};
  current.base = base;
  current.value = value;
  current.line = line;
}

void add_range(std::uint32_t first, std::uint32_t last) {
  if (current.range_count > 0 && current.ranges[current.range_count - 1].last + 1 == first &&
      current.ranges[current.range_count - 1].last != 0xFFFFFFFF) {
    current.ranges[current.range_count - 1].last = last;
    return;
  }
  if (current.range_count == kListedRanges) {
    current.more_ranges = true;
    return;
  }
  current.ranges[current.range_count++] = ListedRange{first, last};
}

// The mode of the listing: how data before the first address record lies.
bool linear_before_records = false;
ListedDataReport data_report_of_listing = nullptr;

// A data record of `count` bytes at `offset` under the current base.
void place_data(std::uint16_t offset, std::uint8_t count) {
  if (count == 0) return;
  current.bytes += count;
  const bool linear =
      current.base == ListedBase::linear || (current.base == ListedBase::none && linear_before_records);
  const Base base{std::uint64_t{current.value} << address_value_shift(linear), linear};
  if (data_report_of_listing != nullptr) data_report_of_listing(current, base.address, linear, offset, count);
  AddressRun runs[2];
  const std::size_t run_count = record_runs(base, offset, count, runs);
  for (std::size_t i = 0; i < run_count; ++i) {
    add_range(static_cast<std::uint32_t>(runs[i].start), static_cast<std::uint32_t>(runs[i].end - 1));
  }
}

// Hands the current record over, when it is one or holds data.
void finish_record(ListedRecordReport report) {
  if (current.base != ListedBase::none || current.bytes > 0) report(current);
}

// One whole line; false after the end-of-file record.
bool take_line(std::uint64_t line, ListedRecordReport report) {
  if (line_length > kMaxRecordLength) return true;
  if (read_record(line_text, line_length, record) != RecordFault::none) return true;
  switch (static_cast<RecordType>(record.type)) {
    case RecordType::data:
      place_data(record.load_offset, record.byte_count);
      break;
    case RecordType::end_of_file:
      return false;
    case RecordType::extended_segment_address:
    case RecordType::extended_linear_address:
      finish_record(report);
      start_record(record.type == 0x02 ? ListedBase::segment : ListedBase::linear,
                   static_cast<std::uint16_t>(record.bytes[4] << 8 | record.bytes[5]), line);
      break;
    case RecordType::start_segment_address:
    case RecordType::start_linear_address:
      break;
  }
  return true;
}

}  // namespace

ListResult list_segments(LineFile& input, LinePiece& piece, ListedRecordReport report, bool linear,
                         ListedDataReport data_report, ListedPieceReport piece_report) {
  linear_before_records = linear;
  data_report_of_listing = data_report;
  start_record(ListedBase::none, 0, 0);
  line_length = 0;
  std::uint64_t line = 1;
  for (;;) {
    const ReadResult read = read_piece(input, piece);
    if (read == ReadResult::error) return ListResult::read_failed;
    const bool end = read == ReadResult::end;
    if (!end && piece_report != nullptr) piece_report(input, piece, line);
    std::size_t length = end ? 0 : piece.length;
    const bool line_ends = end || piece.text[length - 1] == '\n';
    if (line_ends && length > 0) --length;
    for (std::size_t at = 0; at < length; ++at) {
      if (line_length <= kMaxRecordLength) line_text[line_length] = piece.text[at];
      ++line_length;
    }
    if (line_ends) {
      const bool more = (end && line_length == 0) || take_line(line, report);
      line_length = 0;
      ++line;
      if (end || !more) break;
    }
  }
  finish_record(report);
  return ListResult::complete;
}

}  // namespace velnor
