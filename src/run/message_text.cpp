#include "message_text.h"

#include <cstring>

#include "record/hex_digits.h"

namespace velnor::message {
namespace {

#ifdef _WIN32
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

LineFile error_output;
bool error_output_open = false;
// Standard error is the input's or the table's file: nothing goes there.
bool error_output_refused = false;
// Warnings are shown, and count, as errors.
bool warnings_are_errors = false;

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
// (U+0080-U+009F, CSI among them), the line and paragraph separators
// (U+2028, U+2029), which a terminal or an editor may take as a line end,
// and the bidirectional marks, embeddings, overrides and isolates (U+061C,
// U+200E-U+200F, U+202A-U+202E, U+2066-U+2069).
bool is_hidden_control(const unsigned char* bytes, std::size_t length) {
  if (length == 2) return (bytes[0] == 0xC2 && bytes[1] <= 0x9F) || (bytes[0] == 0xD8 && bytes[1] == 0x9C);
  if (length != 3) return false;
  const unsigned code = (bytes[0] & 0x0Fu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
  return code == 0x200E || code == 0x200F || code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::size_t warnings = 0;
const PathChar* input_path = nullptr;
const PathChar* table_path = nullptr;
const InputCheck* image = nullptr;
bool linear_mode = false;

const char* value_word() { return linear_mode ? "window " : "segment "; }
const char* record_word() { return linear_mode ? "linear address record " : "segment record "; }

const char* warning_word(const char* kind) {
  if (warnings_are_errors && std::strcmp(kind, "warning") == 0) return "error";
  return kind;
}

void set_warnings_as_errors() { warnings_are_errors = true; }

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

void add_quoted(Line& line, const char* characters, std::size_t length) {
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

void start_file_line(Line& line, const PathChar* path, std::uint64_t file_line, const char* kind) {
  add_path(line, path);
  add(line, ":");
  add_number(line, file_line);
  add(line, ": ");
  add(line, warning_word(kind));
  add(line, ": ");
}

void start_file_column(Line& line, const PathChar* path, std::uint64_t file_line, std::uint64_t column,
                       const char* kind) {
  add_path(line, path);
  add(line, ":");
  add_number(line, file_line);
  add(line, ":");
  add_number(line, column);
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
  // Eight digits for a linear address, as everywhere; a segment's address
  // never passes 0x10FFEF.
  const auto address_is_linear = [](std::uint32_t value) { return value > 0x10FFEF; };
  char digits[8];
  std::size_t count = 0;
  do {
    digits[count++] = hex_digit(address);
    address >>= 4;
  } while (address != 0 || count < (linear_mode || address_is_linear(address) ? 8u : 5u));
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

void add_start_address(Line& line, const char* upper, std::uint16_t low) {
  if (linear_mode) add(line, "0x");
  add_segment(line, upper);
  if (!linear_mode) add(line, ":");
  add_segment_value(line, low);
}

void flush_lines() {
  if (error_output_open) static_cast<void>(flush_file(error_output));
}

void refuse_lines() { error_output_refused = true; }

}  // namespace velnor::message
