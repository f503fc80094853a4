#include "input_check.h"

#include <cstring>

namespace velnor {
namespace {

InputFinding blank_finding(InputNote note, std::uint64_t line) {
  InputFinding finding;
  std::memset(&finding, 0, sizeof finding);
  finding.note = note;
  finding.line = line;
  return finding;
}

// Counts a line of kind `finding.note`, keeping the first one's details.
void note(InputCheck& check, const InputFinding& finding) {
  InputFinding& kept = check.findings[static_cast<std::size_t>(finding.note)];
  if (kept.lines == 0) kept = finding;
  ++kept.lines;
}

// Counts a line of a kind already kept, and says so; the details of later
// lines are not needed, so they need not be gathered.
bool counted_again(InputCheck& check, InputNote kind) {
  InputFinding& kept = check.findings[static_cast<std::size_t>(kind)];
  if (kept.lines == 0) return false;
  ++kept.lines;
  return true;
}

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

void note_fault(InputCheck& check, RecordFault fault, const char* text, std::size_t length) {
  if (fault == RecordFault::none || counted_again(check, note_of(fault))) return;
  const Record& record = check.record;
  InputFinding finding = blank_finding(InputNote::no_start_code, check.line);
  switch (fault) {
    case RecordFault::none:
      return;
    case RecordFault::no_start_code:
      break;
    case RecordFault::not_hexadecimal:
      finding.note = InputNote::not_hexadecimal;
      finding.position = record.fault_position;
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

// Places a data record's bytes. False when they land on moved data or, moved
// themselves, on any data.
bool place_record_data(InputCheck& check) {
  const Record& record = check.record;
  const PlacementReport placed =
      place_data(check.map, check.base, record.load_offset, record.byte_count, check.base_moved, check.line);
  if (check.base_moved && placed.any_past_first_mebibyte &&
      !counted_again(check, InputNote::past_first_mebibyte)) {
    InputFinding finding = blank_finding(InputNote::past_first_mebibyte, check.line);
    finding.first = placed.past_first_mebibyte;
    note(check, finding);
  }
  if (placed.placement == Placement::placed) {
    if (check.moves != nullptr && check.base_moved) {
      note_moved_data(*check.moves, check.base, record.load_offset, record.byte_count);
    }
    return true;
  }
  InputFinding finding = blank_finding(InputNote::overlap, check.line);
  finding.first = placed.first;
  finding.last = placed.last;
  finding.other_line = placed.other_line;
  if (placed.placement == Placement::overlap) {
    if (!counted_again(check, InputNote::overlap)) note(check, finding);
    return true;
  }
  finding.note = InputNote::moved_overlap;
  finding.lines = 1;
  check.error = finding;
  check.failed = true;
  return false;
}

// A line longer than a piece: a record only if it fits the longest record;
// otherwise the first fault there is, without decoding it.
bool check_long_line(InputCheck& check) {
  const std::size_t length = check.long_length;
  check.long_length = 0;
  if (length <= sizeof check.long_line) return check_line(check, check.long_line, length);
  ++check.line;
  check.segment_line = false;
  const char* text = check.long_line;
  // Only the byte count and the first character that is no digit are of use.
  const RecordFault read = read_record(text, sizeof check.long_line, check.record);
  RecordFault fault = RecordFault::length_mismatch;
  if (text[0] != ':') {
    fault = RecordFault::no_start_code;
  } else if (read == RecordFault::not_hexadecimal) {
    fault = RecordFault::not_hexadecimal;
  } else if (check.long_first_non_hex != 0) {
    fault = RecordFault::not_hexadecimal;
    check.record.fault_position = check.long_first_non_hex;
  } else {
    check.record.byte_count = check.record.bytes[0];
  }
  InputFinding finding = blank_finding(InputNote::no_start_code, check.line);
  if (fault == RecordFault::not_hexadecimal && check.record.fault_position >= sizeof check.long_line) {
    // The character itself is gone; say the position only.
    finding.note = InputNote::not_hexadecimal;
    finding.position = check.record.fault_position;
    note(check, finding);
  } else if (fault == RecordFault::length_mismatch) {
    finding.note = InputNote::length_mismatch;
    finding.byte_count = check.record.byte_count;
    finding.length = length;
    note(check, finding);
  } else {
    note_fault(check, fault, text, sizeof check.long_line);
  }
  if (check.end_of_file_seen && text[0] == ':') {
    InputFinding after = blank_finding(InputNote::records_after_end, check.line);
    after.count = check.end_of_file_line;
    note(check, after);
  }
  return true;
}

void gather(InputCheck& check, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i, ++check.long_length) {
    if (check.long_length < sizeof check.long_line) {
      check.long_line[check.long_length] = text[i];
    } else if (check.long_first_non_hex == 0 && hex_value_of(static_cast<unsigned char>(text[i])) < 0) {
      check.long_first_non_hex = check.long_length;
    }
  }
}

}  // namespace

void start_input_check(InputCheck& check) {
  check.line = 0;
  check.line_open = false;
  check.last_line_ended = true;
  check.segment_line = false;
  check.end_of_file_seen = false;
  check.end_of_file_line = 0;
  check.base = 0;
  check.base_moved = false;
  check.long_length = 0;
  check.long_first_non_hex = 0;
  for (std::size_t i = 0; i < kInputNoteCount; ++i) {
    check.findings[i] = blank_finding(static_cast<InputNote>(i), 0);
  }
  check.failed = false;
  check.error = blank_finding(InputNote::moved_overlap, 0);
  clear_address_map(check.map);
  if (check.moves != nullptr) clear_move_figures(*check.moves);
}

bool check_line(InputCheck& check, const char* text, std::size_t length) {
  ++check.line;
  check.segment_line = false;
  if (length == 0) return true;
  Record& record = check.record;
  const RecordFault fault = read_record(text, length, record);
  if (fault != RecordFault::none) note_fault(check, fault, text, length);
  if (check.end_of_file_seen) {
    if (text[0] == ':' && !counted_again(check, InputNote::records_after_end)) {
      InputFinding finding = blank_finding(InputNote::records_after_end, check.line);
      finding.count = check.end_of_file_line;
      note(check, finding);
    }
    // A loader stops at the end-of-file record: nothing after it is placed.
    return true;
  }
  // A wrong checksum leaves the fields readable: the record counts as what
  // they say.
  if (fault != RecordFault::none && fault != RecordFault::wrong_checksum) return true;
  switch (static_cast<RecordType>(record.type)) {
    case RecordType::data:
      return place_record_data(check);
    case RecordType::end_of_file:
      check.end_of_file_seen = true;
      check.end_of_file_line = check.line;
      break;
    case RecordType::extended_segment_address:
      check.base = std::uint64_t{record.data()[0]} << 12 | std::uint64_t{record.data()[1]} << 4;
      check.base_moved = false;
      check.segment_line = true;
      break;
    case RecordType::extended_linear_address:
      check.base = std::uint64_t{record.data()[0]} << 24 | std::uint64_t{record.data()[1]} << 16;
      check.base_moved = false;
      break;
    case RecordType::start_segment_address:
    case RecordType::start_linear_address:
      break;
  }
  return true;
}

bool check_piece(InputCheck& check, const LinePiece& piece) {
  const bool ends = piece.length > 0 && piece.text[piece.length - 1] == '\n';
  const std::size_t content = piece.length - (ends ? 1 : 0);
  check.last_line_ended = ends;
  // A whole line, or the last one of the data without a line feed (only a
  // piece of 127 characters can be followed by more of its line).
  if (!check.line_open && (ends || piece.length < kMaxPieceLength)) return check_line(check, piece.text, content);
  if (!check.line_open) check.long_first_non_hex = 0;
  check.line_open = true;
  check.segment_line = false;
  gather(check, piece.text, content);
  if (!ends && piece.length == kMaxPieceLength) return true;
  check.line_open = false;
  return check_long_line(check);
}

void segment_rewritten(InputCheck& check, const LinePiece& rewritten) {
  if (!check.segment_line) return;
  const bool ends = rewritten.length > 0 && rewritten.text[rewritten.length - 1] == '\n';
  Record record;
  if (read_record(rewritten.text, rewritten.length - (ends ? 1 : 0), record) != RecordFault::none ||
      record.type != static_cast<std::uint8_t>(RecordType::extended_segment_address)) {
    return;
  }
  const std::uint64_t base = std::uint64_t{record.data()[0]} << 12 | std::uint64_t{record.data()[1]} << 4;
  check.base_moved = base != check.base;
  check.base = base;
}

bool finish_input_check(InputCheck& check, const LineFile& input) {
  if (check.line_open) {
    check.line_open = false;
    if (!check_long_line(check)) return false;
  }
  if (!check.end_of_file_seen) {
    InputFinding finding = blank_finding(InputNote::no_end_of_file, check.line > 0 ? check.line : 1);
    note(check, finding);
  }
  if (input.ctrl_z_seen && input.after_ctrl_z_not_padding) {
    // The Ctrl-Z stands on the line after the last whole one.
    const std::uint64_t line = check.last_line_ended ? check.line + 1 : check.line;
    InputFinding finding = blank_finding(InputNote::data_after_ctrl_z, line > 0 ? line : 1);
    finding.count = input.after_ctrl_z;
    finding.more = input.after_ctrl_z_cut;
    note(check, finding);
  }
  return true;
}

}  // namespace velnor
