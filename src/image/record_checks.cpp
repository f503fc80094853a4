/*
 * Turns the faults of one input line into findings and judges how the input ends, all through the
 * shared `InputCheck` state. `note_fault` builds a finding with the fault's details and hands it
 * to `note`, but only when `counted_again` returns false for that fault's note. The other checks
 * ask narrower questions: whether a line is a cut-off record or UTF-16 text, or begins with the
 * address record the mode moves. `check_input_end` looks at the Ctrl-Z and end-of-file state once
 * the input is exhausted, and `gather` collects an overlong line across pieces.
 */
#include "record_checks.h"

#include "image/input_findings.h"

namespace velnor {
namespace {

// Maps each fault to its note. `none` and `no_start_code` both fall through to `no_start_code`,
// and so does any value outside the listed cases.
InputNote note_of(RecordFault fault) {
  switch (fault) {
    case RecordFault::none:
    case RecordFault::no_start_code:
      break;
    case RecordFault::not_hexadecimal:
      return InputNote::not_hexadecimal;
    case RecordFault::length_mismatch:
      return InputNote::length_mismatch;
    case RecordFault::wrong_checksum:
      return InputNote::wrong_checksum;
    case RecordFault::unknown_type:
      return InputNote::unknown_type;
    case RecordFault::wrong_size:
      return InputNote::wrong_size;
  }
  return InputNote::no_start_code;
}

}  // namespace

void note_fault(InputCheck& check, RecordFault fault, const char* text, std::size_t length) {
  // `none` is caught here by short-circuit, so `note_of` never sees it.
  if (fault == RecordFault::none || counted_again(check, note_of(fault))) return;
  const Record& record = check.record;
  // Starts as `no_start_code`, which that fault keeps because its case only breaks.
  InputFinding finding = blank_finding(InputNote::no_start_code, check.line);
  switch (fault) {
    case RecordFault::none:
      return;
    case RecordFault::no_start_code:
      break;
    case RecordFault::not_hexadecimal:
      finding.note = InputNote::not_hexadecimal;
      finding.position = record.fault_position;
      // `fault_position` may lie at or past the line's end, which gives NUL instead of a read past
      // `text`.
      finding.character = record.fault_position < length ? text[record.fault_position] : '\0';
      break;
    case RecordFault::length_mismatch:
      finding.note = InputNote::length_mismatch;
      finding.byte_count = record.byte_count;
      finding.length = length;
      break;
    case RecordFault::wrong_checksum:
      finding.note = InputNote::wrong_checksum;
      finding.checksum = record.checksum;
      finding.expected_checksum = record.expected_checksum;
      break;
    case RecordFault::unknown_type:
      finding.note = InputNote::unknown_type;
      finding.type = record.type;
      break;
    case RecordFault::wrong_size:
      finding.note = InputNote::wrong_size;
      finding.type = record.type;
      finding.byte_count = record.byte_count;
      break;
  }
  note(check, finding);
}

bool is_cut_record(const Record& record, RecordFault fault, std::size_t length) {
  // A byte count of 16, for example, needs `kMinRecordLength + 32` characters; a length mismatch
  // on any shorter line means the record was cut.
  return fault == RecordFault::length_mismatch &&
         length < kMinRecordLength + 2 * std::size_t{record.byte_count};
}

bool is_utf16_line(const char* text, std::size_t length) {
  if (length >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
    return true;
  }
  if (length < 2) return false;
  // Every odd position must be NUL, so "3\0A\0" passes. A one-character line was already rejected
  // above.
  for (std::size_t at = 1; at < length; at += 2) {
    if (text[at] != '\0') return false;
  }
  return true;
}

bool check_input_end(InputCheck& check, const LineFile& input) {
  // The Ctrl-Z stands on the line after the last whole one.
  const std::uint64_t ctrl_z_line = check.last_line_ended ? check.line + 1 : check.line;
  // Records after the Ctrl-Z are refused before the end-of-file checks, so no finding about the
  // end-of-file record is noted in that case.
  if (input.ctrl_z_seen && input.record_after_ctrl_z) {
    InputFinding error = blank_finding(InputNote::records_after_ctrl_z, ctrl_z_line + input.line_feeds_before_record);
    error.count = ctrl_z_line > 0 ? ctrl_z_line : 1;
    return refuse(check, error);
  }
  if (!check.end_of_file_seen) {
    // A cut record on the very last line, with no end-of-file record, refuses the input rather
    // than only noting the missing record.
    if (check.cut_line != 0 && check.cut_line == check.line) {
      return refuse(check, blank_finding(InputNote::cut_short, check.line));
    }
    InputFinding finding = blank_finding(InputNote::no_end_of_file, check.line > 0 ? check.line : 1);
    note(check, finding);
  }
  if (input.ctrl_z_seen && input.after_ctrl_z_not_padding) {
    InputFinding finding = blank_finding(InputNote::data_after_ctrl_z, ctrl_z_line > 0 ? ctrl_z_line : 1);
    finding.count = input.after_ctrl_z;
    finding.more = input.after_ctrl_z_cut;
    note(check, finding);
  }
  return true;
}

bool begins_with_segment_record(InputCheck& check, const char* text, RecordFault& fault) {
  const RecordType moved_type = moved_record_type(check.linear_mode);
  // Compares the second type digit (index 8 of ":LLAAAATT") before any parsing. When that digit
  // differs, `check.record` is left untouched.
  if (text[8] != (check.linear_mode ? '4' : '2')) return false;
  // This overwrites `check.record` even when the function then returns false.
  const RecordFault first = read_record(text, kAddressRecordLength, check.record);
  if ((first != RecordFault::none && first != RecordFault::wrong_checksum) ||
      check.record.type != static_cast<std::uint8_t>(moved_type)) {
    return false;
  }
  fault = first;
  return true;
}


void gather(InputCheck& check, const char* text, std::size_t length) {
  // `long_length` counts every character, including those past the buffer. Any position past the
  // buffer is nonzero, so a `long_first_non_hex` of 0 means none has been found yet.
  for (std::size_t i = 0; i < length; ++i, ++check.long_length) {
    if (check.long_length < sizeof check.long_line) {
      check.long_line[check.long_length] = text[i];
    } else if (check.long_first_non_hex == 0 && hex_value_of(static_cast<unsigned char>(text[i])) < 0) {
      check.long_first_non_hex = check.long_length;
    }
  }
}


bool refuse_line_ends(InputCheck& check, std::uint64_t line) {
  return refuse(check, blank_finding(InputNote::lone_carriage_returns, line));
}

}  // namespace velnor
