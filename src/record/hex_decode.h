// Hexadecimal digits of an Intel HEX record turned into bytes, with a check
// that every character is a digit and the 8-bit sum of the bytes for the
// checksum. One function per way of computing it, as for the line scan; the
// build picks one for decode_hex with VELNOR_LINE_SCAN (auto, sse2, neon, swar
// or bytes), and the tests hold every one compiled here against the byte loop.
//
// Digits are "0"-"9", "A"-"F" and "a"-"f", high digit first.
//
// Each function reads exactly `count` characters at `hex` (any count from 0
// up), and gives:
//   - all_hex: every one of the `count` characters is a digit;
//   - when `count` is even and all_hex holds: bytes[0, count / 2) decoded
//     and `sum` their sum (not reduced).
// `bytes` needs room for count / 2 + 8 bytes: the wide paths store whole
// chunks. With an odd count, or a character that is no digit, the bytes and
// the sum are unspecified.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record/hex_digits.h"
#include "textfile/line_scan.h"

namespace velnor {

struct HexDecoding {
  bool all_hex;
  std::uint32_t sum;
};

// Bytes a decoding may store past bytes[count / 2).
inline constexpr std::size_t kHexDecodeSlack = 8;

// The most digits decoded or summed at once: a whole record's, 255 data
// bytes and the five bytes around them.
inline constexpr std::size_t kMaxRecordDigits = 2 * (255 + 5);

// One character at a time: the plain definition, and the reference of the
// tests.
inline HexDecoding decode_hex_bytes(const char* hex, std::size_t count, std::uint8_t* bytes) {
  HexDecoding result{true, 0};
  for (std::size_t at = 0; at < count; ++at) {
    if (hex_value_of(static_cast<unsigned char>(hex[at])) < 0) result.all_hex = false;
  }
  if (!result.all_hex) return result;
  for (std::size_t at = 0; at + 1 < count; at += 2) {
    const auto value = static_cast<std::uint8_t>(hex_value_of(static_cast<unsigned char>(hex[at])) << 4 |
                                                 hex_value_of(static_cast<unsigned char>(hex[at + 1])));
    bytes[at / 2] = value;
    result.sum += value;
  }
  return result;
}

namespace hex_detail {

// Runs `chunk` (which takes `width` characters, where to store their
// width / 2 bytes, and how many leading byte pairs to leave out of the sum)
// over `count` characters: whole chunks first, then one last chunk that ends
// with the text and overlaps the one before it, its repeated pairs left out
// of the sum. Fewer than `width` characters are copied into a chunk padded
// with "0", whose pairs add nothing.
template <std::size_t width, void (*chunk)(const char*, std::uint8_t*, std::size_t, HexDecoding&)>
[[gnu::always_inline]] inline HexDecoding decode_in_chunks(const char* hex, std::size_t count,
                                                           std::uint8_t* bytes) {
  HexDecoding result{true, 0};
  if (count < width) {
    char padded[width];
    std::memset(padded, '0', width);
    if (count != 0) std::memcpy(padded, hex, count);  // an empty run may have no address
    chunk(padded, bytes, 0, result);
    return result;
  }
  std::size_t at = 0;
  for (; at + width <= count; at += width) chunk(hex + at, bytes + at / 2, 0, result);
  if (at < count) {
    const std::size_t back = count - width;
    chunk(hex + back, bytes + back / 2, (at - back) / 2, result);
  }
  return result;
}

}  // namespace hex_detail

// Eight characters at a time in a 64-bit word (SWAR), for any processor.
//
// Byte i of memory is bits 8i..8i+7 on either byte order. For a byte x below
// 0x80, x + (0x80 - lo) sets the byte's high bit exactly when x >= lo, and
// x + (0x7F - hi) leaves it clear exactly when x <= hi, without a carry into
// the next byte; bytes with their own high bit set are no digits. A letter
// is a byte whose value with bit 0x20 set lies in 'a'-'f'. The digit's value
// is its low four bits, plus 9 for a letter. Pairs are then 16-bit lanes
// (first digit in the low byte): (lane << 4 | lane >> 8) & 0xFF is the byte.

// The digits and the letters among the eight characters of a word of lanes,
// as the high bit of each lane, judged by their low seven bits as above; a
// character with its own high bit set is no digit, which the caller rules
// out.
struct SwarDigits {
  std::uint64_t digits;   // digits and letters alike
  std::uint64_t letters;  // "A"-"F" and "a"-"f"
};
[[gnu::always_inline]] inline SwarDigits swar_digits(std::uint64_t word) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t low = word & 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t folded = low | kEachByte * 0x20;
  const std::uint64_t digit = (low + kEachByte * (0x80 - '0')) & ~(low + kEachByte * (0x7F - '9'));
  const std::uint64_t letter = (folded + kEachByte * (0x80 - 'a')) & ~(folded + kEachByte * (0x7F - 'f')) & kHigh;
  return {(digit | letter) & kHigh, letter};
}

[[gnu::always_inline]] inline void hex_chunk_swar(const char* at, std::uint8_t* out, std::size_t skip,
                                                  HexDecoding& result) {
        constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
        constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
        const std::uint64_t word = load_lanes(at);
        const std::uint64_t ascii = ~word & kHigh;
        const SwarDigits found = swar_digits(word);
        if ((found.digits & ascii) != kHigh) result.all_hex = false;
        const std::uint64_t value = (word & kEachByte * 0x0F) + ((found.letters & ascii) >> 7) * 9;
        std::uint64_t pairs = ((value << 4) | (value >> 8)) & 0x00FF00FF00FF00FFULL;
        for (unsigned i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(pairs >> (16 * i));
        pairs &= ~std::uint64_t{0} << (16 * skip);
        result.sum += static_cast<std::uint32_t>((pairs * 0x0001000100010001ULL) >> 48);
}

inline HexDecoding decode_hex_swar(const char* hex, std::size_t count, std::uint8_t* bytes) {
  return hex_detail::decode_in_chunks<8, hex_chunk_swar>(hex, count, bytes);
}

#if defined(VELNOR_HAVE_SSE2_SCAN)
// Sixteen characters at a time with SSE2, as the SWAR path does them, the
// ranges checked by signed compares. What is wrong and the
// sums are gathered in vectors and looked at once, at the end.
HexDecoding decode_hex_sse2_short(const char* hex, std::size_t count, std::uint8_t* bytes);

// The values of the 16 hexadecimal digits at `at`, one a byte; `digits`
// keeps, ANDed in, 0xFF for each byte that is a digit (upper or lower case)
// and 0 for each that is not.
[[gnu::always_inline]] inline __m128i sse2_digit_values(const char* at, __m128i& digits) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // c - '0' < 10 and (c | 0x20) - 'a' < 6 as unsigned bytes: moved by -128
  // they compare as signed bytes.
  const __m128i digit =
      _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(0x80 - '0'))), _mm_set1_epi8(-128 + 10));
  const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20));
  const __m128i letter =
      _mm_cmplt_epi8(_mm_add_epi8(folded, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))), _mm_set1_epi8(-128 + 6));
  digits = _mm_and_si128(digits, _mm_or_si128(digit, letter));
  return _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
}

inline HexDecoding decode_hex_sse2(const char* hex, std::size_t count, std::uint8_t* bytes) {
  if (count < 16) return decode_hex_sse2_short(hex, count, bytes);
  // Lane i of the 16-bit lanes loaded from kKeep + 8 - skip is kept when
  // i >= skip.
  alignas(16) static constexpr std::uint16_t kKeep[16] = {0,      0,      0,      0,      0,      0,
                                                          0,      0,      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                          0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  __m128i digits = _mm_set1_epi8(-1);
  __m128i sums = _mm_setzero_si128();
  const auto chunk = [&](const char* at, std::uint8_t* out, __m128i keep) {
    const __m128i value = sse2_digit_values(at, digits);
    const __m128i pairs =
        _mm_and_si128(_mm_or_si128(_mm_slli_epi16(value, 4), _mm_srli_epi16(value, 8)), _mm_set1_epi16(0x00FF));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(pairs, keep), _mm_setzero_si128()));
  };
  std::size_t at = 0;
  for (; at + 16 <= count; at += 16) chunk(hex + at, bytes + at / 2, _mm_set1_epi8(-1));
  if (at < count) {
    // One last chunk that ends with the text, its pairs that the chunk
    // before had left out of the sum.
    const std::size_t back = count - 16;
    const std::size_t skip = (at - back) / 2;
    chunk(hex + back, bytes + back / 2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 8 - skip)));
  }
  return {_mm_movemask_epi8(digits) == 0xFFFF,
          static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4))};
}
#endif

#if defined(VELNOR_HAVE_NEON_SCAN)
// Sixteen characters at a time with NEON (AArch64), as the SSE2 path does
// them, with NEON's unsigned compares and its across-vector minimum and sum.
[[gnu::always_inline]] inline void hex_chunk_neon(const char* at, std::uint8_t* out, std::size_t skip,
                                                  HexDecoding& result) {
        static constexpr std::uint16_t kKeep[16] = {0,      0,      0,      0,      0,      0,
                                                    0,      0,      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        const uint8x16_t c = vld1q_u8(reinterpret_cast<const std::uint8_t*>(at));
        const uint8x16_t digit = vandq_u8(vcgeq_u8(c, vdupq_n_u8('0')), vcleq_u8(c, vdupq_n_u8('9')));
        const uint8x16_t folded = vorrq_u8(c, vdupq_n_u8(0x20));
        const uint8x16_t letter = vandq_u8(vcgeq_u8(folded, vdupq_n_u8('a')), vcleq_u8(folded, vdupq_n_u8('f')));
        if (vminvq_u8(vorrq_u8(digit, letter)) != 0xFF) result.all_hex = false;
        const uint8x16_t value = vaddq_u8(vandq_u8(c, vdupq_n_u8(0x0F)), vandq_u8(letter, vdupq_n_u8(9)));
        const uint16x8_t lanes = vreinterpretq_u16_u8(value);
        const uint16x8_t pairs =
            vandq_u16(vorrq_u16(vshlq_n_u16(lanes, 4), vshrq_n_u16(lanes, 8)), vdupq_n_u16(0x00FF));
        vst1_u8(out, vmovn_u16(pairs));
        result.sum += vaddvq_u16(vandq_u16(pairs, vld1q_u16(kKeep + 8 - skip)));
}

inline HexDecoding decode_hex_neon(const char* hex, std::size_t count, std::uint8_t* bytes) {
  return hex_detail::decode_in_chunks<16, hex_chunk_neon>(hex, count, bytes);
}
#endif

// ---- A whole record's digits summed, for the reader of data records ----
//
// A run of `count` digits (even, at least 8) read only as far as the check of
// a data record needs it: whether every character is a digit and, when so,
// the 8-bit sum of its bytes and the first four bytes (byte 0 in the low bits
// of `head`). Not one byte is stored.
struct HexSummary {
  bool all_hex;
  std::uint8_t sum;
  std::uint32_t head;
};

// By any decode function, the bytes stored on the stack: the reference of
// the tests, and the way of the processors without a summary of their own.
template <HexDecoding (*decode)(const char*, std::size_t, std::uint8_t*)>
[[gnu::always_inline]] inline HexSummary summarise_by_decoding(const char* hex, std::size_t count) {
  std::uint8_t bytes[kMaxRecordDigits / 2 + kHexDecodeSlack];
  const HexDecoding decoding = decode(hex, count, bytes);
  if (!decoding.all_hex) return {false, 0, 0};
  return {true, static_cast<std::uint8_t>(decoding.sum),
          std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
              std::uint32_t{bytes[3]} << 24};
}
template <std::size_t count, HexDecoding (*decode)(const char*, std::size_t, std::uint8_t*)>
[[gnu::always_inline]] inline HexSummary summarise_by_decoding(const char* hex) {
  static_assert(count >= 8 && count % 2 == 0 && count <= kMaxRecordDigits);
  return summarise_by_decoding<decode>(hex, count);
}

// Eight characters at a time in a 64-bit word, nothing stored, their digits
// found by swar_digits; a byte with its high bit set is no digit, which one
// OR of all words tells at the end. The value of
// a digit is its low four bits, plus 9 for a letter; both are added up lane
// by lane (at most 15 a word: 16 words fit in a lane) and turned into the
// sum of the bytes every 16 words and at the end, even lanes holding high
// digits. A pair never straddles two words: words start at even offsets.
[[gnu::always_inline]] inline HexSummary summarise_hex_swar(const char* hex, std::size_t count) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kEachLane16 = 0x00FF00FF00FF00FFULL;
  std::uint64_t digits = kHigh;  // lanes whose characters were all digits so far
  std::uint64_t seen = 0;        // every word ORed in
  std::uint64_t nibbles = 0;     // the low four bits of the characters
  std::uint64_t letters = 0;     // how many were letters
  std::uint32_t sum = 0;
  // One word's letters, high bit of each lane; its digits' validity kept.
  const auto letters_of = [&](std::uint64_t word) {
    const SwarDigits found = swar_digits(word);
    digits &= found.digits;
    seen |= word;
    return found.letters;
  };
  const auto add = [&](std::uint64_t word, std::uint64_t letter, std::uint64_t keep) {
    nibbles += word & kEachByte * 0x0F & keep;
    letters += letter >> 7 & keep;
  };
  const auto fold = [&] {
    const std::uint64_t values = nibbles + letters * 9;
    const std::uint64_t pairs = (values & kEachLane16) * 16 + (values >> 8 & kEachLane16);
    sum += static_cast<std::uint32_t>((pairs * 0x0001000100010001ULL) >> 48);
    nibbles = 0;
    letters = 0;
  };
  const std::uint64_t first = load_lanes(hex);
  const std::uint64_t first_letters = letters_of(first);
  add(first, first_letters, ~std::uint64_t{0});
  std::size_t at = 8;
#pragma GCC unroll 1
  for (unsigned words = 1; at + 8 <= count; at += 8) {
    const std::uint64_t word = load_lanes(hex + at);
    add(word, letters_of(word), ~std::uint64_t{0});
    if (++words % 16 == 0) fold();
  }
  if (at < count) {
    // One last word that ends with the text, its lanes that the word before
    // had added left out.
    const std::uint64_t word = load_lanes(hex + count - 8);
    add(word, letters_of(word), ~std::uint64_t{0} << (8 * (at - (count - 8))));
  }
  fold();
  const std::uint64_t values = (first & kEachByte * 0x0F) + (first_letters >> 7) * 9;
  const std::uint64_t head_pairs = ((values << 4) | (values >> 8)) & kEachLane16;
  const auto head = static_cast<std::uint32_t>((head_pairs & 0xFF) | (head_pairs >> 8 & 0xFF00) |
                                               (head_pairs >> 16 & 0xFF0000) | (head_pairs >> 24 & 0xFF000000));
  return {digits == kHigh && (seen & kHigh) == 0, static_cast<std::uint8_t>(sum), head};
}
template <std::size_t count>
[[gnu::always_inline]] inline HexSummary summarise_hex_swar(const char* hex) {
  static_assert(count >= 8 && count % 2 == 0);
  return summarise_hex_swar(hex, count);
}

#if defined(VELNOR_HAVE_SSE2_SCAN)
// Sixteen characters at a time as decode_hex_sse2 checks them (at least 16);
// the digit values of all chunks are added up byte by byte (wrapping: only
// the sum's low 8 bits count, and 16 × a wrapped high digit sum is the same
// modulo 256), and turned into one sum of pairs at the end.
[[gnu::always_inline]] inline HexSummary summarise_hex_sse2(const char* hex, std::size_t count) {
  // Byte i of the 16 loaded from kKeep + 16 - n is kept when i >= n.
  alignas(16) static constexpr unsigned char kKeep[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                          0,    0,    0,    0,    0,    0,    0,    0,
                                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  __m128i digits = _mm_set1_epi8(-1);
  const auto chunk = [&](const char* at) {
    return sse2_digit_values(at, digits);
  };
  const __m128i first = chunk(hex);
  __m128i values = first;
  std::size_t at = 16;
  for (; at + 16 <= count; at += 16) values = _mm_add_epi8(values, chunk(hex + at));
  if (at < count) {
    // One last chunk that ends with the text, its characters that the chunk
    // before had left out of the sum.
    const std::size_t back = count - 16;
    values = _mm_add_epi8(values, _mm_and_si128(chunk(hex + back),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                    kKeep + 16 - (at - back)))));
  }
  // Lane i of 16 bits: its first digit in the low byte, its second in the high.
  const __m128i low_byte = _mm_set1_epi16(0x00FF);
  const __m128i head =
      _mm_and_si128(_mm_or_si128(_mm_slli_epi16(first, 4), _mm_srli_epi16(first, 8)), low_byte);
  const __m128i pairs = _mm_and_si128(
      _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(values, low_byte), 4), _mm_srli_epi16(values, 8)), low_byte);
  const __m128i sums = _mm_sad_epu8(pairs, _mm_setzero_si128());
  return {_mm_movemask_epi8(digits) == 0xFFFF,
          static_cast<std::uint8_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4)),
          static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(head, head)))};
}
template <std::size_t count>
[[gnu::always_inline]] inline HexSummary summarise_hex_sse2(const char* hex) {
  static_assert(count >= 16 && count % 2 == 0);
  return summarise_hex_sse2(hex, count);
}
#endif

// The way the build chose for the line scan (line_scan.h) decodes the digits
// too.
#if defined(VELNOR_LINE_SCAN_SSE2)
inline HexDecoding decode_hex(const char* hex, std::size_t count, std::uint8_t* bytes) {
  return decode_hex_sse2(hex, count, bytes);
}
#elif defined(VELNOR_LINE_SCAN_NEON)
inline HexDecoding decode_hex(const char* hex, std::size_t count, std::uint8_t* bytes) {
  return decode_hex_neon(hex, count, bytes);
}
#elif defined(VELNOR_LINE_SCAN_SWAR)
inline HexDecoding decode_hex(const char* hex, std::size_t count, std::uint8_t* bytes) {
  return decode_hex_swar(hex, count, bytes);
}
#else
inline HexDecoding decode_hex(const char* hex, std::size_t count, std::uint8_t* bytes) {
  return decode_hex_bytes(hex, count, bytes);
}
#endif

// The summary of `count` digits (even, 8 to kMaxRecordDigits) the build's
// way: SSE2 from 16 digits on, SWAR where there is no SSE2 and on the
// shortest runs, decoding where NEON decodes.
[[gnu::always_inline]] inline HexSummary summarise_hex(const char* hex, std::size_t count) {
#if defined(VELNOR_LINE_SCAN_SSE2)
  if (count >= 16) return summarise_hex_sse2(hex, count);
  return summarise_hex_swar(hex, count);
#elif defined(VELNOR_LINE_SCAN_NEON)
  return summarise_by_decoding<decode_hex>(hex, count);
#else
  return summarise_hex_swar(hex, count);
#endif
}
template <std::size_t count>
[[gnu::always_inline]] inline HexSummary summarise_hex(const char* hex) {
  static_assert(count >= 8 && count % 2 == 0);
  return summarise_hex(hex, count);
}

}  // namespace velnor
