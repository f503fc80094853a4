#include "textfile/line_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

struct ScanPath {
  const char* name;
  std::uint64_t (*mask)(const unsigned char*);
};

// Every way of computing the mask that this processor builds, and the one the
// line files use.
const ScanPath kPaths[] = {
    {"bytes", velnor::line_end_mask_bytes},
    {"swar", velnor::line_end_mask_swar},
#if defined(VELNOR_HAVE_SSE2_SCAN)
    {"sse2", velnor::line_end_mask_sse2},
#endif
#if defined(VELNOR_HAVE_NEON_SCAN)
    {"neon", velnor::line_end_mask_neon},
#endif
    {"line_end_mask", velnor::line_end_mask},
};

// Bit i set when byte i is a carriage return or a line feed.
std::uint64_t expected_mask(const unsigned char* block) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (block[i] == '\r' || block[i] == '\n') mask |= std::uint64_t{1} << i;
  }
  return mask;
}

std::string hex(const unsigned char* block) {
  std::string text;
  char digits[4];
  for (int i = 0; i < 64; ++i) {
    std::snprintf(digits, sizeof digits, "%02X ", block[i]);
    text += digits;
  }
  return text;
}

// Checks every path on the 64 bytes at `block`; false after the first
// mismatch, which it reports.
bool all_paths_agree(const unsigned char* block) {
  const std::uint64_t expected = expected_mask(block);
  for (const ScanPath& path : kPaths) {
    const std::uint64_t got = path.mask(block);
    if (got != expected) {
      ADD_FAILURE() << path.name << ": mask " << std::hex << got << ", expected " << expected << " for " << hex(block);
      return false;
    }
  }
  return true;
}

// One byte of every value at every position, among bytes of one kind: no
// line ends, all line ends, and bytes close to CR and LF in value or in their
// low seven bits. The block starts at every alignment in turn.
TEST(LineScan, EveryByteValueAtEveryPosition) {
  const unsigned char backgrounds[] = {'0', 0x00, 0xFF, '\r', '\n', 0x8A, 0x8D, 0x0B, 0x0C, 0x7F};
  unsigned char buffer[64 + 8];
  for (const unsigned char background : backgrounds) {
    for (int position = 0; position < 64; ++position) {
      for (int value = 0; value < 256; ++value) {
        unsigned char* block = buffer + value % 8;
        std::fill(buffer, buffer + sizeof buffer, background);
        block[position] = static_cast<unsigned char>(value);
        if (!all_paths_agree(block)) return;
      }
    }
  }
}

// Random blocks, most of their bytes drawn from line ends and their near
// neighbours so that hits sit next to each other and to near misses.
TEST(LineScan, RandomBlocks) {
  const unsigned char near[] = {'\r', '\n', 0x0B, 0x0C, 0x09, 0x0E, 0x8A, 0x8D, 0x00, 0x7F, 0x80, 0xFF, '0', ':'};
  std::mt19937 random(64);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::uniform_int_distribution<int> pick(0, sizeof near - 1);
  std::bernoulli_distribution from_near(0.6);
  unsigned char buffer[64 + 8];
  for (int round = 0; round < 40000; ++round) {
    unsigned char* block = buffer + round % 8;
    for (int i = 0; i < 64; ++i) {
      block[i] = from_near(random) ? near[pick(random)] : static_cast<unsigned char>(any_byte(random));
    }
    if (!all_paths_agree(block)) return;
  }
}

// The build's VELNOR_LINE_SCAN reaches the line files: auto means SSE2 on
// x86-64, NEON on AArch64 and SWAR elsewhere.
TEST(LineScan, LineFilesUseTheConfiguredPath) {
  std::string expected = VELNOR_LINE_SCAN_CONFIGURED;
  if (expected == "auto") {
#if defined(__x86_64__)
    expected = "sse2";
#elif defined(__aarch64__)
    expected = "neon";
#else
    expected = "swar";
#endif
  }
  EXPECT_EQ(velnor::kLineScanName, expected);
}

}  // namespace
