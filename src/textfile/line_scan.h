// The line-end scan of the line files: a bit mask of the carriage returns and
// line feeds among 64 bytes, bit i for byte i, whatever the processor's byte
// order. One function per way of computing it; the build picks one for
// line_end_mask with VELNOR_LINE_SCAN (auto, sse2, neon, swar or bytes), and
// the tests hold every one compiled here against the byte loop.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VELNOR_HAVE_SSE2_SCAN 1
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define VELNOR_HAVE_NEON_SCAN 1
#endif

namespace velnor {

inline constexpr unsigned char kScanCarriageReturn = 0x0D;
inline constexpr unsigned char kScanLineFeed = 0x0A;

// One byte at a time: the plain definition, and the reference of the tests.
inline std::uint64_t line_end_mask_bytes(const unsigned char* bytes) {
  std::uint64_t mask = 0;
  for (unsigned at = 0; at < 64; ++at) {
    if (bytes[at] == kScanLineFeed || bytes[at] == kScanCarriageReturn) mask |= std::uint64_t{1} << at;
  }
  return mask;
}

// Eight bytes at `at` as a 64-bit word, byte i of memory in bits 8i..8i+7 on
// either byte order: the lanes of every SWAR path.
inline std::uint64_t load_lanes(const void* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Eight bytes at a time in a 64-bit word (SWAR), for any processor.
//
// The word is loaded so that byte i of memory is bits 8i..8i+7 on either byte
// order. With its high bits cleared, byte b ^ c is 0x00-0x7F, and adding 0x7F
// sets the byte's high bit exactly when b ^ c is not zero, without a carry
// into the next byte; a byte with its own high bit set is never CR or LF.
// So the high bit of byte i of ~(t_lf & t_cr | word) says that byte i is CR or
// LF, with no false hits. The multiply then gathers the eight high bits into
// the top byte, byte i's as bit i: (hits >> 7) has byte i's bit at 8i, and
// the multiplier's byte j, 2^(7 - j), lands it at 8i + 7j + 7, which is 56 + i
// for i + j = 7. The products never share a bit position, so nothing carries.
inline std::uint64_t line_end_mask_swar(const unsigned char* bytes) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
  constexpr std::uint64_t kGather = 0x0102040810204080ULL;
  std::uint64_t mask = 0;
  for (unsigned at = 0; at < 64; at += 8) {
    const std::uint64_t word = load_lanes(bytes + at);
    const std::uint64_t low = word & kLow7;
    const std::uint64_t not_lf = (low ^ (kEachByte * kScanLineFeed)) + kLow7;
    const std::uint64_t not_cr = (low ^ (kEachByte * kScanCarriageReturn)) + kLow7;
    const std::uint64_t hits = ~((not_lf & not_cr) | word) & kHigh;
    mask |= (((hits >> 7) * kGather) >> 56) << at;
  }
  return mask;
}

#if defined(VELNOR_HAVE_SSE2_SCAN)
// Sixteen bytes at a time with SSE2, every x86-64 processor's baseline.
inline std::uint64_t line_end_mask_sse2(const unsigned char* bytes) {
  const __m128i line_feeds = _mm_set1_epi8(static_cast<char>(kScanLineFeed));
  const __m128i carriage_returns = _mm_set1_epi8(static_cast<char>(kScanCarriageReturn));
  std::uint64_t mask = 0;
  for (unsigned at = 0; at < 64; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, line_feeds), _mm_cmpeq_epi8(chunk, carriage_returns));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << at;
  }
  return mask;
}
#endif

#if defined(VELNOR_HAVE_NEON_SCAN)
// Sixteen bytes at a time with NEON (AArch64). Each hit byte keeps only its
// own bit of a byte (1, 2, 4 ... 128 for bytes 0-7 of each half), and three
// rounds of pairwise adds fold the four vectors into the eight bytes of the
// mask, byte k holding the bits of bytes 8k..8k+7.
inline std::uint64_t line_end_mask_neon(const unsigned char* bytes) {
  const uint8x16_t line_feeds = vdupq_n_u8(kScanLineFeed);
  const uint8x16_t carriage_returns = vdupq_n_u8(kScanCarriageReturn);
  static constexpr std::uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vld1q_u8(kBits);
  uint8x16_t hits[4];
  for (unsigned part = 0; part < 4; ++part) {
    const uint8x16_t chunk = vld1q_u8(bytes + 16 * part);
    const uint8x16_t ends = vorrq_u8(vceqq_u8(chunk, line_feeds), vceqq_u8(chunk, carriage_returns));
    hits[part] = vandq_u8(ends, bits);
  }
  const uint8x16_t pairs01 = vpaddq_u8(hits[0], hits[1]);
  const uint8x16_t pairs23 = vpaddq_u8(hits[2], hits[3]);
  const uint8x16_t quads = vpaddq_u8(pairs01, pairs23);
  const uint8x16_t octets = vpaddq_u8(quads, quads);
  return vgetq_lane_u64(vreinterpretq_u64_u8(octets), 0);
}
#endif

// The way the build chose: VELNOR_LINE_SCAN_SSE2, _NEON, _SWAR or _BYTES, or
// when none is defined SSE2 on x86-64, NEON on AArch64 and SWAR elsewhere.
#if !defined(VELNOR_LINE_SCAN_SSE2) && !defined(VELNOR_LINE_SCAN_NEON) && !defined(VELNOR_LINE_SCAN_SWAR) && \
    !defined(VELNOR_LINE_SCAN_BYTES)
#if defined(VELNOR_HAVE_SSE2_SCAN)
#define VELNOR_LINE_SCAN_SSE2 1
#elif defined(VELNOR_HAVE_NEON_SCAN)
#define VELNOR_LINE_SCAN_NEON 1
#else
#define VELNOR_LINE_SCAN_SWAR 1
#endif
#endif

#if defined(VELNOR_LINE_SCAN_SSE2)
#if !defined(VELNOR_HAVE_SSE2_SCAN)
#error "VELNOR_LINE_SCAN=sse2 needs a target with SSE2"
#endif
inline constexpr const char* kLineScanName = "sse2";
inline std::uint64_t line_end_mask(const unsigned char* bytes) { return line_end_mask_sse2(bytes); }
#elif defined(VELNOR_LINE_SCAN_NEON)
#if !defined(VELNOR_HAVE_NEON_SCAN)
#error "VELNOR_LINE_SCAN=neon needs an AArch64 target with NEON"
#endif
inline constexpr const char* kLineScanName = "neon";
inline std::uint64_t line_end_mask(const unsigned char* bytes) { return line_end_mask_neon(bytes); }
#elif defined(VELNOR_LINE_SCAN_SWAR)
inline constexpr const char* kLineScanName = "swar";
inline std::uint64_t line_end_mask(const unsigned char* bytes) { return line_end_mask_swar(bytes); }
#else
inline constexpr const char* kLineScanName = "bytes";
inline std::uint64_t line_end_mask(const unsigned char* bytes) { return line_end_mask_bytes(bytes); }
#endif

}  // namespace velnor
