#include "convert_hex_file.h"

namespace velnor {

CopyOutcome convert_hex_file(LineFile& input, LineFile& output, LineFile& table, LinePiece& record,
                             LinePiece& table_piece, FindingReport report) {
  bool table_checked = report == nullptr;
  for (;;) {
    // Lines that are no segment or start address records, and need neither
    // a refill nor a flush, go straight from buffer to buffer.
    copy_plain_lines(input, output, kSegmentRecordPrefix, kStartAddressPrefix, kSegmentRecordPrefixLength);
    const ReadResult read = read_piece(input, record);
    if (read == ReadResult::end) return {CopyResult::complete, 0};
    if (read == ReadResult::error) return {CopyResult::input_read_failed, 0};
    if (is_segment_record(record)) {
      if (!table_checked) {
        report_repeated_segments(table, table_piece, report);
        table_checked = true;
      }
      TableLine line;
      switch (convert_segment_record(record, table, table_piece, line)) {
        case ConvertResult::rewritten:
        case ConvertResult::unchanged:
          break;
        case ConvertResult::no_new_segment:
          if (report != nullptr) {
            TableFinding finding{TableNote::no_new_segment, line, 0, {}, {}};
            record_segment(record, finding.segment);
            report(finding);
          }
          break;
        case ConvertResult::invalid_new_segment:
          return {CopyResult::invalid_new_segment, line};
        case ConvertResult::rewind_failed:
          return {CopyResult::rewind_failed, 0};
        case ConvertResult::read_failed:
          return {CopyResult::table_read_failed, 0};
      }
    } else if (report != nullptr && is_start_address_record(record)) {
      check_start_address(record, table, table_piece, report);
    }
    if (!write_text(output, record)) return {CopyResult::write_failed, 0};
  }
}

}  // namespace velnor
