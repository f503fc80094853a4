// The hexadecimal digits of the Intel HEX format, defined once for the
// whole tool: read in either case, as loaders read them, and written in
// upper case, as the format's writers (and the DOS tools before them) write
// them. The table's segments and the segments the tool writes are upper case
// only.
#pragma once

namespace velnor {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of the hexadecimal digit `c`, in either case, or -1.
inline int hex_value_of(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// True for a digit as the tool writes them: "0"-"9" and "A"-"F" (every
// digit's code is below that of "a").
inline bool is_upper_hex_digit(char c) { return hex_value_of(static_cast<unsigned char>(c)) >= 0 && c < 'a'; }

// The upper-case digit of the low four bits of `value`.
inline char hex_digit(unsigned value) { return kHexDigits[value & 0x0F]; }

}  // namespace velnor
