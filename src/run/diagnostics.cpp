#include "diagnostics.h"

#include <cstdint>
#include <cstring>

namespace velnor {
namespace {

#ifdef _WIN32
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

constexpr std::size_t kShownWarnings = 20;

LineFile error_output;
bool error_output_open = false;
std::size_t warnings = 0;
const PathChar* table_path = nullptr;

// One bit for each of the 65,536 segment values.
struct SegmentSet {
  std::uint64_t words[65536 / 64];
};

// Segments already warned about, for each kind of warning that can come
// again with every record.
SegmentSet warned_no_new_segment;
SegmentSet warned_start_address;

// One diagnostic line, built in place. Long paths are cut rather than
// overflow it.
struct Line {
  char text[1024];
  std::size_t length;
};

void add(Line& line, const char* text, std::size_t length) {
  const std::size_t room = sizeof line.text - line.length;
  if (length > room) length = room;
  std::memcpy(line.text + line.length, text, length);
  line.length += length;
}

void add(Line& line, const char* text) { add(line, text, std::strlen(text)); }

void add_path(Line& line, const PathChar* path) {
  char text[512];
  path_for_message(path, text, sizeof text);
  add(line, text);
}

void add_number(Line& line, std::uint64_t number) {
  char digits[24];
  std::size_t start = sizeof digits;
  do {
    digits[--start] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  add(line, digits + start, sizeof digits - start);
}

// Four characters of a table line, quoted as the tool reads them (a-z
// upper-cased); bytes that would not show, or would upset a terminal, as
// \xNN.
void add_quoted(Line& line, const char* characters) {
  add(line, "'");
  for (std::size_t i = 0; i < kSegmentValueLength; ++i) {
    const auto c = static_cast<unsigned char>(characters[i]);
    if (c >= 0x20 && c < 0x7F) {
      add(line, &characters[i], 1);
    } else {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const char escaped[] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 0x0F]};
      add(line, escaped, sizeof escaped);
    }
  }
  add(line, "'");
}

void add_segment(Line& line, const char* segment) { add(line, segment, kSegmentValueLength); }

// "table:line: kind: "
void start_table_line(Line& line, std::size_t table_line, const char* kind) {
  add_path(line, table_path);
  add(line, ":");
  add_number(line, table_line);
  add(line, ": ");
  add(line, kind);
  add(line, ": ");
}

void emit(Line& line) {
  if (!error_output_open) {
    open_standard_error(error_output);
    error_output_open = true;
  }
  // Nothing is left to report a refused standard error to.
  static_cast<void>(write_bytes(error_output, line.text, line.length));
  static_cast<void>(write_bytes(error_output, kLineEnd, sizeof kLineEnd - 1));
}

// True the first time a segment of four hexadecimal digits is seen in
// `warned`. A record whose segment is no hexadecimal number, matched by a
// line of free text, is no mistake of the table: never warned about.
bool first_time(SegmentSet& warned, const char* segment) {
  if (!are_hex_digits(segment)) return false;
  const std::size_t key = segment_value(segment);
  std::uint64_t& word = warned.words[key / 64];
  const std::uint64_t bit = std::uint64_t{1} << (key % 64);
  if ((word & bit) != 0) return false;
  word |= bit;
  return true;
}

}  // namespace

void report_file_problem(const PathChar* path, const char* reason) {
  report_file_error(path, reason, 0);
}

void report_file_error(const PathChar* path, const char* what, int error) {
  Line line{{}, 0};
  add(line, "VELNOR: ");
  add_path(line, path);
  add(line, ": ");
  add(line, what);
  if (error != 0) {
    add(line, ": ");
    add(line, std::strerror(error));
  }
  emit(line);
}

void set_table_path(const PathChar* path) { table_path = path; }

void report_invalid_new_segment(const PathChar* path, std::size_t table_line, const LinePiece& piece) {
  set_table_path(path);
  Line line{{}, 0};
  start_table_line(line, table_line, "error");
  add(line, "new segment ");
  add_quoted(line, piece.text + kNewSegmentPosition);
  add(line, " is not four hexadecimal digits");
  emit(line);
}

void report_table_finding(const TableFinding& finding) {
  if (finding.note == TableNote::no_new_segment && !first_time(warned_no_new_segment, finding.segment)) return;
  if (finding.note == TableNote::start_address_kept && !first_time(warned_start_address, finding.segment)) {
    return;
  }
  if (++warnings > kShownWarnings) return;
  Line line{{}, 0};
  start_table_line(line, finding.line, "warning");
  switch (finding.note) {
    case TableNote::repeated_segment:
      add(line, "segment ");
      add_segment(line, finding.segment);
      add(line, " is already taken by line ");
      add_number(line, finding.earlier_line);
      add(line, "; this line is never used");
      break;
    case TableNote::no_new_segment:
      add(line, "no new segment for segment ");
      add_segment(line, finding.segment);
      add(line, "; its records stay unchanged");
      break;
    case TableNote::start_address_kept:
      add(line, "the start address record's CS ");
      add_segment(line, finding.segment);
      add(line, " stays as it is, though this line moves segment ");
      add_segment(line, finding.segment);
      add(line, " to ");
      add_segment(line, finding.new_segment);
      break;
  }
  emit(line);
}

// Findings of the input check.
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void add_hex_byte(Line& line, std::uint8_t value) {
  const char pair[] = {kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
  add(line, pair, sizeof pair);
}

// An address as 0x and at least five hexadecimal digits.
void add_address(Line& line, std::uint32_t address) {
  char digits[8];
  std::size_t count = 0;
  do {
    digits[count++] = kHexDigits[address & 0x0F];
    address >>= 4;
  } while (address != 0 || count < 5);
  add(line, "0x");
  while (count > 0) add(line, &digits[--count], 1);
}

// One character in quotes, as \xNN when it would not show.
void add_quoted_character(Line& line, char character) {
  const auto c = static_cast<unsigned char>(character);
  add(line, "'");
  if (c >= 0x20 && c < 0x7F && c != '\'') {
    add(line, &character, 1);
  } else {
    const char escaped[] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
    add(line, escaped, sizeof escaped);
  }
  add(line, "'");
}

// "path:line: kind: "
void start_input_line(Line& line, const PathChar* path, std::uint64_t input_line, const char* kind) {
  add_path(line, path);
  add(line, ":");
  add_number(line, input_line);
  add(line, ": ");
  add(line, kind);
  add(line, ": ");
}

void add_overlap(Line& line, const InputFinding& finding) {
  add(line, "data at ");
  add_address(line, finding.first);
  add(line, "-");
  add_address(line, finding.last);
  if (finding.other_line != 0) {
    add(line, " overlaps data of line ");
    add_number(line, finding.other_line);
  } else {
    add(line, " overlaps data of an earlier line");
  }
}

void add_input_finding(Line& line, const InputFinding& finding) {
  switch (finding.note) {
    case InputNote::no_start_code:
      add(line, "the line does not begin with ':'");
      break;
    case InputNote::not_hexadecimal:
      add(line, "character ");
      if (finding.position < kMaxRecordLength) {
        add_quoted_character(line, finding.character);
        add(line, " ");
      }
      add(line, "at position ");
      add_number(line, finding.position);
      add(line, " is not a hexadecimal digit");
      break;
    case InputNote::length_mismatch:
      if (finding.length < kMinRecordLength) {
        add(line, "record of ");
        add_number(line, finding.length);
        add(line, finding.length == 1 ? " character" : " characters");
        add(line, "; the shortest record has 11");
      } else {
        add(line, "byte count ");
        add_hex_byte(line, finding.byte_count);
        add(line, " asks for ");
        add_number(line, kMinRecordLength + 2 * std::uint64_t{finding.byte_count});
        add(line, " characters, the record has ");
        add_number(line, finding.length);
      }
      break;
    case InputNote::wrong_checksum:
      add(line, "checksum ");
      add_hex_byte(line, finding.checksum);
      add(line, ", the bytes give ");
      add_hex_byte(line, finding.expected_checksum);
      break;
    case InputNote::unknown_type:
      add(line, "unknown record type ");
      add_hex_byte(line, finding.type);
      break;
    case InputNote::wrong_size:
      add(line, "record type ");
      add_hex_byte(line, finding.type);
      add(line, " with byte count ");
      add_hex_byte(line, finding.byte_count);
      add(line, "; it takes ");
      add_hex_byte(line, static_cast<std::uint8_t>(required_byte_count(finding.type)));
      break;
    case InputNote::records_after_end:
      add(line, "record after the end-of-file record of line ");
      add_number(line, finding.count);
      break;
    case InputNote::overlap:
    case InputNote::moved_overlap:
      add_overlap(line, finding);
      break;
    case InputNote::past_first_mebibyte:
      add(line, "moved data at ");
      add_address(line, finding.first);
      add(line, " lies past the first MiB");
      break;
    case InputNote::no_end_of_file:
      add(line, "no end-of-file record (:00000001FF)");
      break;
    case InputNote::data_after_ctrl_z:
      if (finding.more) add(line, "more than ");
      add_number(line, finding.count);
      add(line, finding.count == 1 && !finding.more ? " byte" : " bytes");
      add(line, " after the Ctrl-Z were not copied");
      break;
  }
}

}  // namespace

void report_input_findings(const PathChar* input_path, const InputCheck& check, bool input_complete) {
  // Kinds in the order of their first lines; a handful, sorted in place.
  std::size_t order[kInputNoteCount];
  std::size_t count = 0;
  for (std::size_t kind = 0; kind < kInputNoteCount; ++kind) {
    const InputFinding& finding = check.findings[kind];
    if (finding.lines == 0 || finding.note == InputNote::moved_overlap) continue;
    if (!input_complete &&
        (finding.note == InputNote::no_end_of_file || finding.note == InputNote::data_after_ctrl_z)) {
      continue;
    }
    std::size_t at = count++;
    while (at > 0 && check.findings[order[at - 1]].line > finding.line) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = kind;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const InputFinding& finding = check.findings[order[i]];
    if (++warnings > kShownWarnings) continue;
    Line line{{}, 0};
    start_input_line(line, input_path, finding.line, "warning");
    add_input_finding(line, finding);
    if (finding.note != InputNote::no_end_of_file && finding.note != InputNote::data_after_ctrl_z) {
      add(line, " (");
      add_number(line, finding.lines);
      add(line, finding.lines == 1 ? " line in all)" : " lines in all)");
    }
    emit(line);
  }
}

void report_input_error(const PathChar* input_path, const InputFinding& error) {
  Line line{{}, 0};
  start_input_line(line, input_path, error.line, "error");
  add_input_finding(line, error);
  add(line, "; not written");
  emit(line);
}

void report_table_after_ctrl_z(const PathChar* path, const LineFile& table) {
  if (!table.ctrl_z_seen || !table.after_ctrl_z_not_padding) return;
  if (++warnings > kShownWarnings) return;
  Line line{{}, 0};
  add_path(line, path);
  add(line, ": warning: ");
  if (table.after_ctrl_z_cut) add(line, "more than ");
  add_number(line, table.after_ctrl_z);
  add(line, table.after_ctrl_z == 1 && !table.after_ctrl_z_cut ? " byte" : " bytes");
  add(line, " after the Ctrl-Z were not read");
  emit(line);
}

void finish_diagnostics() {
  if (warnings > kShownWarnings) {
    Line line{{}, 0};
    add(line, "VELNOR: ");
    add_number(line, warnings - kShownWarnings);
    add(line, warnings - kShownWarnings == 1 ? " more warning not shown" : " more warnings not shown");
    emit(line);
  }
  // Standard error stays open: a lost outcome message is reported after this.
  if (error_output_open) static_cast<void>(flush_file(error_output));
}

void report_standard_output_error(int error) {
  Line line{{}, 0};
  add(line, "VELNOR: standard output: cannot write");
  if (error != 0) {
    add(line, ": ");
    add(line, std::strerror(error));
  }
  emit(line);
  static_cast<void>(flush_file(error_output));
}

}  // namespace velnor
