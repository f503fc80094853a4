#include "diagnostics.h"

#include <bitset>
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
// Standard error is the input's or the table's file: nothing goes there.
bool error_output_refused = false;
std::size_t warnings = 0;
const PathChar* table_path = nullptr;

// Segments already warned about, for each kind of warning that can come
// again with every record.
std::bitset<65536> warned_no_new_segment;
std::bitset<65536> warned_start_address;

// Lines go straight into standard error's line file, whose buffer holds
// them until finish_diagnostics or until it is full: nothing is ever cut.
void add(const char* text, std::size_t length) {
  if (error_output_refused) return;
  if (!error_output_open) {
    open_standard_error(error_output);
    error_output_open = true;
  }
  // Nothing is left to report a refused standard error to.
  static_cast<void>(write_bytes(error_output, text, length));
}

void add(const char* text) { add(text, std::strlen(text)); }

void add_escaped(unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const char escaped[] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 0x0F]};
  add(escaped, sizeof escaped);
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

// A path as given, whole: control characters, DEL and bytes that are no
// UTF-8 as \xNN, as in table lines, so that no name can move the terminal's
// cursor or forge a line of its own.
void add_path(const PathChar* path) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(path_for_message(path));
  for (std::size_t at = 0; bytes[at] != 0;) {
    const unsigned char c = bytes[at];
    if (c >= 0x20 && c < 0x7F) {
      std::size_t run = at + 1;
      while (bytes[run] >= 0x20 && bytes[run] < 0x7F) ++run;
      add(reinterpret_cast<const char*>(bytes + at), run - at);
      at = run;
    } else if (const std::size_t length = c >= 0x80 ? utf8_length(bytes + at) : 0) {
      add(reinterpret_cast<const char*>(bytes + at), length);
      at += length;
    } else {
      add_escaped(c);
      ++at;
    }
  }
}

void add_number(std::uint64_t number) {
  char digits[24];
  std::size_t start = sizeof digits;
  do {
    digits[--start] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  add(digits + start, sizeof digits - start);
}

// Four characters of a table line, quoted as the tool reads them (a-z
// upper-cased); bytes that would not show, or would upset a terminal, as
// \xNN.
void add_quoted(const char* characters) {
  add("'");
  for (std::size_t i = 0; i < kSegmentValueLength; ++i) {
    const auto c = static_cast<unsigned char>(characters[i]);
    if (c >= 0x20 && c < 0x7F) {
      add(&characters[i], 1);
    } else {
      add_escaped(c);
    }
  }
  add("'");
}

void add_segment(const char* segment) { add(segment, kSegmentValueLength); }

// "table:line: kind: "
void start_table_line(TableLine table_line, const char* kind) {
  add_path(table_path);
  add(":");
  add_number(table_line);
  add(": ");
  add(kind);
  add(": ");
}

void end_line() { add(kLineEnd, sizeof kLineEnd - 1); }

// True the first time a segment of four hexadecimal digits is seen in
// `warned`. A record whose segment is no hexadecimal number, matched by a
// line of free text, is no mistake of the table: never warned about.
bool first_time(std::bitset<65536>& warned, const char* segment) {
  if (!are_hex_digits(segment)) return false;
  const std::size_t key = segment_value(segment);
  if (warned.test(key)) return false;
  warned.set(key);
  return true;
}

}  // namespace

void report_file_problem(const PathChar* path, const char* reason) {
  report_file_error(path, reason, 0);
}

void report_file_error(const PathChar* path, const char* what, int error) {
  add("VELNOR: ");
  add_path(path);
  add(": ");
  add(what);
  if (error != 0) {
    add(": ");
    add(std::strerror(error));
  }
  end_line();
}

void set_table_path(const PathChar* path) { table_path = path; }

void report_invalid_new_segment(const PathChar* path, TableLine table_line, const LinePiece& piece) {
  set_table_path(path);
  start_table_line(table_line, "error");
  add("new segment ");
  add_quoted(piece.text + kNewSegmentPosition);
  add(" is not four hexadecimal digits");
  end_line();
}

void report_table_finding(const TableFinding& finding) {
  if (finding.note == TableNote::no_new_segment && !first_time(warned_no_new_segment, finding.segment)) return;
  if (finding.note == TableNote::start_address_kept && !first_time(warned_start_address, finding.segment)) {
    return;
  }
  if (++warnings > kShownWarnings) return;
  start_table_line(finding.line, "warning");
  switch (finding.note) {
    case TableNote::repeated_segment:
      add("segment ");
      add_segment(finding.segment);
      add(" is already taken by line ");
      add_number(finding.earlier_line);
      add("; this line is never used");
      break;
    case TableNote::no_new_segment:
      add("no new segment for segment ");
      add_segment(finding.segment);
      add("; its records stay unchanged");
      break;
    case TableNote::start_address_kept:
      add("the start address record's CS ");
      add_segment(finding.segment);
      add(" stays as it is, though this line moves segment ");
      add_segment(finding.segment);
      add(" to ");
      add_segment(finding.new_segment);
      break;
  }
  end_line();
}

void finish_diagnostics() {
  if (warnings > kShownWarnings) {
      add("VELNOR: ");
    add_number(warnings - kShownWarnings);
    add(warnings - kShownWarnings == 1 ? " more warning not shown" : " more warnings not shown");
    end_line();
  }
  if (error_output_open) close_file(error_output);
  error_output_open = false;
}

void refuse_standard_error() { error_output_refused = true; }

}  // namespace velnor
