#include "diagnostics.h"

#include <cstring>

#include "record/hex_digits.h"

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
const PathChar* input_path = nullptr;
const PathChar* table_path = nullptr;

// Standard error is the input's or the table's file: nothing goes there.
bool error_output_refused = false;

// Warnings are shown, and count, as errors.
bool warnings_are_errors = false;

// What a warning is called: "warning", or "error" when warnings are errors.
const char* warning_word(const char* kind) {
  if (warnings_are_errors && std::strcmp(kind, "warning") == 0) return "error";
  return kind;
}

// A diagnostic line being written: its pieces go straight into standard
// error's line file, whose buffer holds them until finish_diagnostics or
// until it is full, so that nothing is ever cut.
struct Line {};

void add(Line&, const char* text, std::size_t length) {
  if (error_output_refused) return;
  if (!error_output_open) {
    open_standard_error(error_output);
    error_output_open = true;
  }
  // Nothing is left to report a refused standard error to.
  static_cast<void>(write_bytes(error_output, text, length));
}

void add(Line& line, const char* text) { add(line, text, std::strlen(text)); }

void add_escaped(Line& line, unsigned char c) {
  const char escaped[] = {'\\', 'x', hex_digit(c >> 4), hex_digit(c)};
  add(line, escaped, sizeof escaped);
}

// The length of the UTF-8 character at `bytes`, 2 to 4, or 0 when it is
// none: a stray continuation byte, an overlong form, a surrogate, a code
// point past U+10FFFF or a sequence cut short (by the zero byte at the end
// of the text, too).
std::size_t utf8_length(const unsigned char* bytes) {
  const unsigned char lead = bytes[0];
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  }
  return length;
}

// True for the UTF-8 character of `length` bytes at `bytes` that a terminal
// takes as a command or that turns the text around it: the C1 controls
// (U+0080-U+009F, CSI among them) and the bidirectional marks, embeddings,
// overrides and isolates (U+061C, U+200E-U+200F, U+202A-U+202E,
// U+2066-U+2069).
bool is_hidden_control(const unsigned char* bytes, std::size_t length) {
  if (length == 2) return (bytes[0] == 0xC2 && bytes[1] <= 0x9F) || (bytes[0] == 0xD8 && bytes[1] == 0x9C);
  if (length != 3) return false;
  const unsigned code = (bytes[0] & 0x0Fu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
  return code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// A path as given, whole: control characters (C1 and bidirectional ones
// too), DEL and bytes that are no UTF-8 as \xNN, as in table lines, so that
// no name can move the terminal's cursor, reorder what is shown or forge a
// line of its own.
void add_path(Line& line, const PathChar* path) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(path_for_message(path));
  for (std::size_t at = 0; bytes[at] != 0;) {
    const unsigned char c = bytes[at];
    if (c >= 0x20 && c < 0x7F) {
      std::size_t run = at + 1;
      while (bytes[run] >= 0x20 && bytes[run] < 0x7F) ++run;
      add(line, reinterpret_cast<const char*>(bytes + at), run - at);
      at = run;
    } else if (const std::size_t length = c >= 0x80 ? utf8_length(bytes + at) : 0;
               length != 0 && !is_hidden_control(bytes + at, length)) {
      add(line, reinterpret_cast<const char*>(bytes + at), length);
      at += length;
    } else if (length != 0) {
      for (std::size_t i = 0; i < length; ++i) add_escaped(line, bytes[at + i]);
      at += length;
    } else {
      add_escaped(line, c);
      ++at;
    }
  }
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

// Characters of a line, quoted as the tool reads them (a-z upper-cased in a
// table line); bytes that would not show, or would upset a terminal, and the
// quote itself as \xNN.
void add_quoted(Line& line, const char* characters, std::size_t length = kSegmentValueLength) {
  add(line, "'");
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(characters[i]);
    if (c >= 0x20 && c < 0x7F && c != '\'') {
      add(line, &characters[i], 1);
    } else {
      add_escaped(line, c);
    }
  }
  add(line, "'");
}

void add_segment(Line& line, const char* segment) { add(line, segment, kSegmentValueLength); }

// "file:line: kind: "
void start_file_line(Line& line, const PathChar* path, std::uint64_t file_line, const char* kind) {
  add_path(line, path);
  add(line, ":");
  add_number(line, file_line);
  add(line, ": ");
  add(line, warning_word(kind));
  add(line, ": ");
}

void start_table_line(Line& line, std::uint64_t table_line, const char* kind) {
  start_file_line(line, table_path, table_line, kind);
}

// "VELNOR: file: warning: "
void start_file_warning(Line& line, const PathChar* path) {
  add(line, "VELNOR: ");
  add_path(line, path);
  add(line, ": ");
  add(line, warning_word("warning"));
  add(line, ": ");
}

void add_hex_byte(Line& line, std::uint8_t value) {
  char pair[2];
  byte_to_hex_pair(value, pair);
  add(line, "0x");
  add(line, pair, sizeof pair);
}

void emit(Line& line) { add(line, kLineEnd, sizeof kLineEnd - 1); }

}  // namespace

void report_file_problem(const PathChar* path, const char* reason) {
  report_file_error(path, reason, 0);
}

void report_file_error(const PathChar* path, const char* what, int error) {
  Line line{};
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

void set_finding_paths(const PathChar* input, const PathChar* table) {
  input_path = input;
  table_path = table;
}

void report_invalid_new_segment(const PathChar* path, std::uint64_t table_line, const char* new_segment) {
  Line line{};
  start_file_line(line, path, table_line, "error");
  add(line, "new segment ");
  add_quoted(line, new_segment);
  add(line, " is not four hexadecimal digits");
  emit(line);
}

void report_table_notation(const PathChar* path, const TableNotation& found) {
  Line line{};
  start_file_line(line, path, found.line, "error");
  std::size_t length = found.length;
  while (length > 0 && (found.text[length - 1] == ' ' || found.text[length - 1] == '\t')) --length;
  add_quoted(line, found.text, length);
  switch (found.notation) {
    case Notation::long_new_segment:
      add(line, ": more digits follow the new segment; a segment is four hexadecimal digits");
      if (found.suggested) {
        add(line, ": for the segment of address 0x");
        add(line, found.new_segment, kSegmentValueLength);
        add(line, "0 write ");
      }
      break;
    case Notation::segment_offset:
      add(line, " is written as segment:offset; the table takes the segments alone");
      if (found.suggested) add(line, ": write ");
      break;
  }
  if (found.suggested) {
    add(line, "'");
    add(line, found.old_segment, kSegmentValueLength);
    add(line, " ");
    add(line, found.new_segment, kSegmentValueLength);
    add(line, "'");
  }
  emit(line);
}

void report_no_new_segment(const PathChar* path, std::uint64_t table_line, const char* segment) {
  Line line{};
  start_file_line(line, path, table_line, "error");
  add(line, "no new segment for segment ");
  add_quoted(line, segment);
  add(line, ": the line ends before its 9th character");
  emit(line);
}

void report_damaged_record(const PathChar* path, std::uint64_t input_line, const LinePiece& record,
                           const SegmentRecordCheck& check) {
  Line line{};
  start_file_line(line, path, input_line, "error");
  const bool start = is_start_address_record(record);
  if (check.hex_digits) {
    add(line, start ? "start address record checksum is " : "segment record checksum is ");
    add_hex_byte(line, check.stated);
    add(line, ", its bytes give ");
    add_hex_byte(line, check.computed);
  } else {
    add(line, start ? "start address record " : "segment record ");
    add_quoted(line, record.text, start ? kStartAddressLength : kSegmentRecordLength);
    add(line, " holds characters that are not hexadecimal digits");
  }
  add(line, "; not rewritten");
  emit(line);
}


// Findings of the input check.
namespace {

void add_hex_pair(Line& line, std::uint8_t value) {
  const char pair[] = {hex_digit(value >> 4), hex_digit(value)};
  add(line, pair, sizeof pair);
}

void add_segment_value(Line& line, std::uint16_t segment) {
  add_hex_pair(line, static_cast<std::uint8_t>(segment >> 8));
  add_hex_pair(line, static_cast<std::uint8_t>(segment & 0xFF));
}

// An address as 0x and at least five hexadecimal digits.
void add_address(Line& line, std::uint32_t address) {
  char digits[8];
  std::size_t count = 0;
  do {
    digits[count++] = hex_digit(address);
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
    add_escaped(line, c);
  }
  add(line, "'");
}

// ", moved by line N of table.dat"
void add_mover(Line& line, std::uint32_t table_line) {
  if (table_line == 0) return;
  add(line, ", moved by line ");
  add_number(line, table_line);
  add(line, " of ");
  add_path(line, table_path);
}

// The first bytes of the record that other data holds, and which lines of
// the input and of the table put the two there.
void add_overlap(Line& line, const InputFinding& finding) {
  add(line, "data at ");
  add_address(line, finding.first);
  add(line, "-");
  add_address(line, finding.last);
  add_mover(line, finding.moved_by);
  if (finding.moved_by != 0) add(line, ",");
  if (finding.other_line != 0) {
    add(line, " overlaps data of line ");
    add_number(line, finding.other_line);
  } else {
    add(line, " overlaps data of an earlier line");
  }
  add_mover(line, finding.other_moved_by);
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
        add_hex_pair(line, finding.byte_count);
        add(line, " asks for ");
        add_number(line, kMinRecordLength + 2 * std::uint64_t{finding.byte_count});
        add(line, " characters, the record has ");
        add_number(line, finding.length);
      }
      break;
    case InputNote::wrong_checksum:
      add(line, "checksum ");
      add_hex_pair(line, finding.checksum);
      add(line, ", the bytes give ");
      add_hex_pair(line, finding.expected_checksum);
      break;
    case InputNote::unknown_type:
      add(line, "unknown record type ");
      add_hex_pair(line, finding.type);
      break;
    case InputNote::wrong_size:
      add(line, "record type ");
      add_hex_pair(line, finding.type);
      add(line, " with byte count ");
      add_hex_pair(line, finding.byte_count);
      add(line, "; it takes ");
      add_hex_pair(line, static_cast<std::uint8_t>(required_byte_count(finding.type)));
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
    case InputNote::split_block:
      add(line, "data runs on from segment ");
      add_segment_value(line, finding.segment);
      add(line, " into segment ");
      add_segment_value(line, finding.next_segment);
      add(line, " at ");
      add_address(line, finding.first);
      add(line, ", and line ");
      add_number(line, finding.moved_by);
      add(line, " of ");
      add_path(line, table_path);
      add(line, " moves the two apart: the block is split");
      break;
    case InputNote::no_records:
      add(line, "no line is an Intel HEX record; the input is not converted");
      break;
    case InputNote::utf16:
      add(line, "the input is UTF-16 text; save it as plain text (ASCII)");
      break;
    case InputNote::cut_short:
      add(line, "the input ends inside this record, without an end-of-file record: it is cut short");
      break;
    case InputNote::lone_carriage_returns:
      add(line, "lines end with a carriage return alone (classic Mac OS line ends), which joins the records "
                "into one line; save the input with LF or CR LF line ends");
      break;
    case InputNote::records_after_ctrl_z:
      add(line, "record after the Ctrl-Z of line ");
      add_number(line, finding.count);
      add(line, ", which ends the data: it and the rest would be lost; remove the Ctrl-Z (0x1A)");
      break;
    case InputNote::start_out_of_reach:
      add(line, "the start address ");
      add_segment_value(line, finding.segment);
      add(line, ":");
      add_segment_value(line, finding.next_segment);
      add(line, " points into data that line ");
      add_number(line, finding.moved_by);
      add(line, " of ");
      add_path(line, table_path);
      add(line, " moves to ");
      add_address(line, finding.first);
      add(line, ", where no CS reaches with IP ");
      add_segment_value(line, finding.next_segment);
      add(line, "; not rewritten");
      break;
    case InputNote::segment_zero_moved:
      add(line, "the data from here on lies in segment 0000, as no address record comes before it, and line ");
      add_number(line, finding.moved_by);
      add(line, " of ");
      add_path(line, table_path);
      add(line, " moves segment 0000 to ");
      add_segment_value(line, finding.next_segment);
      add(line, ", but no record holds it to be rewritten; add the record :020000020000FC before this line");
      break;
  }
}

// Held table findings: shown after those of the input, so that what the
// cap cuts never depends on the order in which they came. Only as many as
// can be shown are kept; the rest are counted.
TableFinding held[kShownWarnings];
std::size_t held_count = 0;
std::size_t held_past = 0;  // not kept: beyond the cap whatever comes first
// Lines that move nothing, though a segment of the input one digit away
// stays unmoved: each is shown, past the cap too.
constexpr std::size_t kHeldNearMisses = 64;
TableFinding near_misses[kHeldNearMisses];
std::size_t near_miss_count = 0;
// Other lines that move nothing: up to three are shown, more are summed up
// in one line with the first of them (a table shared by several files).
constexpr std::size_t kShownUnused = 3;
TableFinding unused[kShownUnused];
std::size_t unused_count = 0;
bool table_findings_shown = false;
// What the input check knows of the image, for the hint of a table that
// moves nothing because the input has no segment records.
const InputCheck* image = nullptr;

// The hint of no_segment_records: a file of type 04 records below the first
// MiB can be converted to segment records; data past it cannot be
// addressed by them at all.
void add_no_segment_records_hint(Line& line) {
  if (image == nullptr) return;
  if (image->data_past_first_mebibyte) {
    add(line, "; its data reaches ");
    add_address(line, image->past_first_mebibyte);
    add(line, ", past the first MiB, which segment records cannot address");
  } else if (image->linear_records) {
    add(line, "; a file of type 04 records must be converted first: srec_cat ");
    add_path(line, input_path);
    add(line, " -intel -o i16.hex -intel -address-length=3");
  }
}

void show_table_finding(const TableFinding& finding) {
  Line line{};
  switch (finding.note) {
    case TableNote::repeated_segment:
      start_table_line(line, finding.line, "warning");
      add(line, "segment ");
      add_segment(line, finding.segment);
      add(line, " is already taken by line ");
      add_number(line, finding.earlier_line);
      add(line, "; this line is never used");
      break;
    case TableNote::start_address_kept:
      start_table_line(line, finding.line, "warning");
      add(line, "the start address record's CS ");
      add_segment(line, finding.segment);
      add(line, " stays as it is, though this line moves segment ");
      add_segment(line, finding.segment);
      add(line, " to ");
      add_segment(line, finding.new_segment);
      add(line, " (--move-start moves it too)");
      break;
    case TableNote::start_address_in_data:
      start_table_line(line, finding.line, "warning");
      add(line, "the start address ");
      add_segment(line, finding.segment);
      add(line, ":");
      add_segment_value(line, finding.ip);
      add(line, " points into data of ");
      add_path(line, input_path);
      add(line, ":");
      add_number(line, finding.data_line);
      if (!finding.moved) {
        add(line, ", which no table line moves: it stays as it is, though this line moves segment ");
        add_segment(line, finding.segment);
        add(line, " to ");
        add_segment(line, finding.value_segment);
        break;
      }
      add(line, ", which this line moves");
      if (finding.moved_here) {
        add(line, ": moved to ");
      } else if (finding.reachable) {
        add(line, "; it stays as it is (--move-start moves it to ");
      } else {
        add(line, "; it stays as it is (no CS reaches the data's new place with this IP)");
      }
      if (finding.moved_here || finding.reachable) {
        add_segment(line, finding.new_segment);
        add(line, ":");
        add_segment_value(line, finding.ip);
        if (!finding.moved_here) add(line, ")");
      }
      if (finding.value_line != 0) {
        add(line, "; line ");
        add_number(line, finding.value_line);
        add(line, ", which names its CS, moves segment ");
        add_segment(line, finding.segment);
        add(line, " to ");
        add_segment(line, finding.value_segment);
        add(line, finding.moved_here ? ", which the data overrules" : "");
      }
      break;
    case TableNote::line_not_at_start:
      start_table_line(line, finding.line, "warning");
      add(line, "segment ");
      add_segment(line, finding.segment);
      add(line, " is moved to ");
      add_segment(line, finding.new_segment);
      add(line, " by text from character 128 on of this line: lines are read 127 characters at a time");
      break;
    case TableNote::unused_line:
      start_table_line(line, finding.line, "warning");
      add(line, "no segment record has segment ");
      add_segment(line, finding.segment);
      add(line, "; this line moves nothing");
      if (finding.near_line != 0) {
        add(line, ", yet segment ");
        add_segment(line, finding.near_segment);
        add(line, " of ");
        add_path(line, input_path);
        add(line, ":");
        add_number(line, finding.near_line);
        add(line, ", one digit away, is not moved: a typo?");
      }
      break;
    case TableNote::no_old_segments:
      start_file_warning(line, table_path);
      add(line, "no line begins with an old segment of four hexadecimal digits, as in '1000 2000'; "
                "nothing was moved");
      break;
    case TableNote::no_segment_records:
      start_file_warning(line, input_path);
      add(line, "no segment record (type 02) to move, though line ");
      add_number(line, finding.line);
      add(line, " of ");
      add_path(line, table_path);
      add(line, " names a segment");
      add_no_segment_records_hint(line);
      break;
    case TableNote::invalid_old_segment:
      start_table_line(line, finding.line, "warning");
      add(line, "old segment ");
      add_quoted(line, finding.segment);
      add(line, " is not four hexadecimal digits; this line moves nothing");
      break;
    case TableNote::lone_carriage_returns:
      start_table_line(line, finding.line, "warning");
      add(line, "carriage returns that no line feed follows join lines here (classic Mac OS line ends); "
                "save the table with LF or CR LF line ends");
      break;
  }
  emit(line);
}

// "table.dat:1: warning: no segment record has segment 0000, nor those of
// 198 more lines; these 199 lines move nothing"
void show_unused_summary() {
  Line line{};
  start_table_line(line, unused[0].line, "warning");
  add(line, "no segment record has segment ");
  add_segment(line, unused[0].segment);
  add(line, ", nor those of ");
  add_number(line, unused_count - 1);
  add(line, " more lines; these ");
  add_number(line, unused_count);
  add(line, " lines move nothing (a table for other files too?)");
  emit(line);
}

// The held table findings, once: as many as the cap leaves room for, the
// likely typos always.
void show_table_findings() {
  if (table_findings_shown) return;
  table_findings_shown = true;
  for (std::size_t i = 0; i < held_count; ++i) {
    if (++warnings <= kShownWarnings) show_table_finding(held[i]);
  }
  warnings += held_past;
  // Shown past the cap too, and then not counted as cut.
  for (std::size_t i = 0; i < near_miss_count && i < kHeldNearMisses; ++i) {
    if (warnings < kShownWarnings) ++warnings;
    show_table_finding(near_misses[i]);
  }
  if (near_miss_count > kHeldNearMisses) warnings += near_miss_count - kHeldNearMisses;
  if (unused_count > kShownUnused) {
    if (++warnings <= kShownWarnings) show_unused_summary();
  } else {
    for (std::size_t i = 0; i < unused_count; ++i) {
      if (++warnings <= kShownWarnings) show_table_finding(unused[i]);
    }
  }
}

}  // namespace

void report_table_finding(const TableFinding& finding) {
  if (finding.note == TableNote::unused_line && finding.near_line != 0) {
    if (near_miss_count < kHeldNearMisses) near_misses[near_miss_count] = finding;
    ++near_miss_count;
  } else if (finding.note == TableNote::unused_line) {
    if (unused_count < kShownUnused) unused[unused_count] = finding;
    ++unused_count;
  } else if (held_count < kShownWarnings) {
    held[held_count++] = finding;
  } else {
    ++held_past;
  }
}

void report_input_findings(const PathChar* input_path, const InputCheck& check, bool input_complete) {
  image = &check;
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
    Line line{};
    start_file_line(line, input_path, finding.line, "warning");
    add_input_finding(line, finding);
    if (finding.note != InputNote::no_end_of_file && finding.note != InputNote::data_after_ctrl_z) {
      add(line, " (");
      add_number(line, finding.lines);
      add(line, finding.lines == 1 ? " line in all)" : " lines in all)");
    }
    emit(line);
  }
  show_table_findings();
}

void report_input_error(const PathChar* input_path, const InputFinding& error) {
  Line line{};
  start_file_line(line, input_path, error.line, "error");
  add_input_finding(line, error);
  if (error.note == InputNote::moved_overlap) add(line, "; not written");
  emit(line);
}

void report_table_after_ctrl_z(const PathChar* path, const LineFile& table) {
  if (!table.ctrl_z_seen || !table.after_ctrl_z_not_padding) return;
  if (++warnings > kShownWarnings) return;
  Line line{};
  add_path(line, path);
  add(line, ": ");
  add(line, warning_word("warning"));
  add(line, ": ");
  if (table.after_ctrl_z_cut) add(line, "more than ");
  add_number(line, table.after_ctrl_z);
  add(line, table.after_ctrl_z == 1 && !table.after_ctrl_z_cut ? " byte" : " bytes");
  add(line, " after the Ctrl-Z were not read");
  emit(line);
}

namespace {

void add_count(Line& line, std::uint64_t count, const char* one, const char* more) {
  add_number(line, count);
  add(line, count == 1 ? one : more);
}

// The move's ranges, shifted by `shift` bytes: "0x10000-0x1FFFF, 0x20000-0x2000F".
void add_ranges(Line& line, const SegmentMove& move, std::int64_t shift) {
  for (std::size_t i = 0; i < move.range_count; ++i) {
    if (i > 0) add(line, ", ");
    add_address(line, static_cast<std::uint32_t>(move.ranges[i].first + shift));
    add(line, "-");
    add_address(line, static_cast<std::uint32_t>(move.ranges[i].last + shift));
  }
  if (move.more_ranges) add(line, ", ...");
}

}  // namespace

void report_moves(const PathChar* path, const MoveFigures& figures) {
  // The moves in the order of their table lines; of one line (a line
  // longer than a piece), in the order they came.
  std::uint16_t order[kListedMoves];
  for (std::size_t i = 0; i < figures.count; ++i) {
    std::size_t at = i;
    while (at > 0 && figures.moves[order[at - 1]].table_line > figures.moves[i].table_line) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = static_cast<std::uint16_t>(i);
  }
  std::uint64_t lines = 0;
  for (std::size_t i = 0; i < figures.count; ++i) {
    const SegmentMove& move = figures.moves[order[i]];
    if (i == 0 || figures.moves[order[i - 1]].table_line != move.table_line) ++lines;
    Line line{};
    add_path(line, path);
    add(line, ":");
    add_number(line, move.table_line);
    add(line, ": ");
    add_segment_value(line, move.old_segment);
    add(line, " -> ");
    add_segment_value(line, move.new_segment);
    add(line, ": ");
    add_count(line, move.records, " record, ", " records, ");
    if (move.range_count == 0) {
      add(line, "no data");
    } else {
      add_ranges(line, move, 0);
      add(line, " -> ");
      add_ranges(line, move, (std::int64_t{move.new_segment} - std::int64_t{move.old_segment}) * 16);
    }
    emit(line);
  }
  Line line{};
  add(line, "VELNOR: ");
  if (figures.unlisted > 0) {
    add_count(line, figures.unlisted, " segment record", " segment records");
    add(line, " moved by lines past the first ");
    add_number(line, kListedMoves);
    add(line, " moves are not listed");
    emit(line);
    add(line, "VELNOR: ");
  }
  add_count(line, lines, " table line moved ", " table lines moved ");
  add_count(line, figures.records, " segment record and ", " segment records and ");
  add_count(line, figures.bytes, " data byte", " data bytes");
  emit(line);
}

void finish_diagnostics() {
  show_table_findings();
  if (warnings > kShownWarnings) {
    Line line{};
    add(line, "VELNOR: ");
    add_number(line, warnings - kShownWarnings);
    add(line, " more ");
    add(line, warning_word("warning"));
    add(line, warnings - kShownWarnings == 1 ? " not shown" : "s not shown");
    emit(line);
  }
  // Standard error stays open: a lost outcome message is reported after this.
  if (error_output_open) static_cast<void>(flush_file(error_output));
}

void refuse_standard_error() { error_output_refused = true; }

void treat_warnings_as_errors() { warnings_are_errors = true; }

bool warnings_reported() { return warnings > 0; }

void report_standard_output_error(int error) {
  Line line{};
  add(line, "VELNOR: standard output: cannot write");
  if (error != 0) {
    add(line, ": ");
    add(line, std::strerror(error));
  }
  emit(line);
  static_cast<void>(flush_file(error_output));
}

}  // namespace velnor
