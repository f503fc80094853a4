#include "record/hex_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using velnor::Record;
using velnor::RecordFault;

struct RecordCase {
  const char* name;
  std::string text;  // the line without its line end
  RecordFault fault;
  // The fields as read, where the fault leaves them readable.
  int byte_count;
  int load_offset;
  int type;
  int checksum;
  int expected_checksum;
  std::vector<std::uint8_t> data;
};

// One line each, as llvm-objcopy's tests do: its fault and its fields.
TEST(ReadRecord, FieldsAndFaultsOfOneLine) {
  const auto ok = RecordFault::none;
  const RecordCase cases[] = {
      {"end of file", ":00000001FF", ok, 0, 0, 1, 0xFF, 0xFF, {}},
      {"segment", ":020000021000EC", ok, 2, 0, 2, 0xEC, 0xEC, {0x10, 0x00}},
      {"data", ":10010000214601360121470136007EFE09D2190140", ok, 16, 0x100, 0, 0x40, 0x40,
       {0x21, 0x46, 0x01, 0x36, 0x01, 0x21, 0x47, 0x01, 0x36, 0x00, 0x7E, 0xFE, 0x09, 0xD2, 0x19, 0x01}},
      {"lower-case digits", ":020000021a00e2", ok, 2, 0, 2, 0xE2, 0xE2, {0x1A, 0x00}},
      {"linear address", ":02000004FFFFFC", ok, 2, 0, 4, 0xFC, 0xFC, {0xFF, 0xFF}},
      {"start segment address", ":0400000312345678E5", ok, 4, 0, 3, 0xE5, 0xE5, {0x12, 0x34, 0x56, 0x78}},
      {"data at FFFF", ":01FFFF00AA57", ok, 1, 0xFFFF, 0, 0x57, 0x57, {0xAA}},
      {"empty line", "", RecordFault::no_start_code, 0, 0, 0, 0, 0, {}},
      {"no colon", "020000021000EC", RecordFault::no_start_code, 0, 0, 0, 0, 0, {}},
      {"blank before the colon", " :00000001FF", RecordFault::no_start_code, 0, 0, 0, 0, 0, {}},
      {"byte order mark", "\xEF\xBB\xBF:00000001FF", RecordFault::no_start_code, 0, 0, 0, 0, 0, {}},
      {"G in the segment", ":020000021G00EC", RecordFault::not_hexadecimal, 0, 0, 0, 0, 0, {}},
      {"blank at the end", ":00000001FF ", RecordFault::not_hexadecimal, 0, 0, 0, 0, 0, {}},
      {"NUL", std::string(":00000001F\0", 11), RecordFault::not_hexadecimal, 0, 0, 0, 0, 0, {}},
      {"colon alone", ":", RecordFault::length_mismatch, 0, 0, 0, 0, 0, {}},
      {"digit missing", ":00000001F", RecordFault::length_mismatch, 0, 0, 0, 0, 0, {}},
      {"cut short", ":0100000055", RecordFault::length_mismatch, 1, 0, 0, 0, 0, {}},
      {"a digit short, its byte count read", ":04000003100000126", RecordFault::length_mismatch, 4, 0, 0, 0, 0, {}},
      {"two digits too many", ":00000001FF00", RecordFault::length_mismatch, 0, 0, 0, 0, 0, {}},
      {"checksum one off", ":020000021000ED", RecordFault::wrong_checksum, 2, 0, 2, 0xED, 0xEC, {0x10, 0x00}},
      {"corrupted segment", ":020000021000DC", RecordFault::wrong_checksum, 2, 0, 2, 0xDC, 0xEC, {0x10, 0x00}},
      {"type 06", ":00000006FA", RecordFault::unknown_type, 0, 0, 6, 0xFA, 0xFA, {}},
      {"type FF", ":000000FF01", RecordFault::unknown_type, 0, 0, 0xFF, 0x01, 0x01, {}},
      {"segment of three bytes", ":03000002100000EB", RecordFault::wrong_size, 3, 0, 2, 0xEB, 0xEB, {}},
      {"end of file with a byte", ":0100000100FE", RecordFault::wrong_size, 1, 0, 1, 0xFE, 0xFE, {}},
      {"start linear address of two", ":020000051234B3", RecordFault::wrong_size, 2, 0, 5, 0xB3, 0xB3, {}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Record record;
    ASSERT_EQ(velnor::read_record(c.text.data(), c.text.size(), record), c.fault);
    EXPECT_EQ(record.byte_count, c.byte_count);
    if (c.fault == RecordFault::none || c.fault >= RecordFault::wrong_checksum) {
      EXPECT_EQ(record.load_offset, c.load_offset);
      EXPECT_EQ(record.type, c.type);
      EXPECT_EQ(record.checksum, c.checksum);
      EXPECT_EQ(record.expected_checksum, c.expected_checksum);
      for (std::size_t i = 0; i < c.data.size(); ++i) EXPECT_EQ(record.data()[i], c.data[i]) << "byte " << i;
    }
  }
}

TEST(ReadRecord, NamesTheFirstCharacterThatIsNoDigit) {
  Record record;
  const std::string text = ":0200000210G0EZ";
  ASSERT_EQ(velnor::read_record(text.data(), text.size(), record), RecordFault::not_hexadecimal);
  EXPECT_EQ(record.fault_position, 11u);
}

// The longest record, 255 data bytes, and one digit more or less.
TEST(ReadRecord, LongestRecord) {
  std::string text = ":FF000000";
  unsigned sum = 0xFF;
  char pair[3];
  for (unsigned i = 0; i < 255; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", i);
    text += pair;
    sum += i;
  }
  std::snprintf(pair, sizeof pair, "%02X", (0x100 - sum % 0x100) % 0x100);
  text += pair;
  Record record;
  ASSERT_EQ(velnor::read_record(text.data(), text.size(), record), RecordFault::none);
  EXPECT_EQ(text.size(), velnor::kMaxRecordLength);
  EXPECT_EQ(record.data()[254], 254);
  EXPECT_EQ(velnor::read_record(text.data(), text.size() - 2, record), RecordFault::length_mismatch);
  text += "00";
  EXPECT_EQ(velnor::read_record(text.data(), text.size(), record), RecordFault::length_mismatch);
  text += "G";
  EXPECT_EQ(velnor::read_record(text.data(), text.size(), record), RecordFault::not_hexadecimal);
  EXPECT_EQ(record.fault_position, text.size() - 1);
}

// ---- The ways of decoding against the byte definition ----

struct DecodePath {
  const char* name;
  velnor::HexDecoding (*decode)(const char*, std::size_t, std::uint8_t*);
};

const DecodePath kPaths[] = {
    {"swar", velnor::decode_hex_swar},
#if defined(VELNOR_HAVE_SSE2_SCAN)
    {"sse2", velnor::decode_hex_sse2},
#endif
#if defined(VELNOR_HAVE_NEON_SCAN)
    {"neon", velnor::decode_hex_neon},
#endif
    {"decode_hex", velnor::decode_hex},
};

// The definition, written out apart from the code: digit values, bytes high
// digit first, their sum.
struct Expected {
  bool all_hex;
  std::vector<std::uint8_t> bytes;
  std::uint32_t sum;
};

Expected expected_decoding(const std::string& text) {
  Expected expected{true, {}, 0};
  const std::string digits = "0123456789abcdef";
  std::vector<int> values;
  for (const char c : text) {
    const char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    const std::size_t at = digits.find(lower);
    if (c == '\0' || at == std::string::npos) expected.all_hex = false;
    values.push_back(static_cast<int>(at));
  }
  for (std::size_t i = 0; expected.all_hex && i + 1 < values.size(); i += 2) {
    expected.bytes.push_back(static_cast<std::uint8_t>(values[i] * 16 + values[i + 1]));
    expected.sum += expected.bytes.back();
  }
  return expected;
}

// Checks every path on `text`, read from a buffer that ends right after it
// (any read beyond shows under AddressSanitizer); false after the first
// mismatch, which it reports.
bool all_paths_agree(const std::string& text) {
  const Expected expected = expected_decoding(text);
  const std::vector<char> exact(text.begin(), text.end());
  for (const DecodePath& path : kPaths) {
    std::uint8_t bytes[velnor::kMaxRecordBytes + velnor::kHexDecodeSlack];
    const velnor::HexDecoding got = path.decode(exact.data(), exact.size(), bytes);
    bool same = got.all_hex == expected.all_hex;
    if (same && expected.all_hex && text.size() % 2 == 0) {
      same = got.sum == expected.sum &&
             std::equal(expected.bytes.begin(), expected.bytes.end(), bytes);
    }
    if (!same) {
      ADD_FAILURE() << path.name << ": all_hex " << got.all_hex << " sum " << got.sum << ", expected "
                    << expected.all_hex << " sum " << expected.sum << " for '" << text << "' ("
                    << text.size() << " characters)";
      return false;
    }
  }
  return true;
}

// Every byte value at every position of digit runs of the lengths where
// chunks end and overlap (pairs counted twice would show in the sum).
TEST(DecodeHex, EveryByteValueAtEveryPosition) {
  const std::string backgrounds[] = {"0", "F", "a", "9"};
  for (const std::size_t length : {1u, 2u, 7u, 8u, 9u, 10u, 15u, 16u, 17u, 18u, 30u, 32u, 34u, 42u, 64u}) {
    for (const std::string& background : backgrounds) {
      for (std::size_t position = 0; position < length; ++position) {
        for (int value = 0; value < 256; ++value) {
          std::string text(length, background[0]);
          text[position] = static_cast<char>(value);
          if (!all_paths_agree(text)) return;
        }
      }
    }
  }
}

// Random runs of every length up to the longest record, mostly of digits
// and the characters next to them in value.
TEST(DecodeHex, RandomRuns) {
  const std::string near = "0123456789ABCDEFabcdef/:@G`gFf\x80\xB0\xC1\xE6 ";
  std::mt19937 random(19);
  std::uniform_int_distribution<std::size_t> pick(0, near.size() - 1);
  std::uniform_int_distribution<std::size_t> digit(0, 21);
  std::bernoulli_distribution stray(0.02);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = static_cast<std::size_t>(round) % (2 * velnor::kMaxRecordBytes + 1);
    std::string text(length, '0');
    for (char& c : text) c = stray(random) ? near[pick(random)] : near[digit(random)];
    if (!all_paths_agree(text)) return;
  }
}

// ---- The summaries of whole records against the byte definition ----

struct SummaryPath {
  const char* name;
  velnor::HexSummary (*summarise)(const char*);
};

template <std::size_t count>
std::vector<SummaryPath> summary_paths() {
  std::vector<SummaryPath> paths = {
      {"bytes", velnor::summarise_by_decoding<count, velnor::decode_hex_bytes>},
      {"swar", velnor::summarise_by_decoding<count, velnor::decode_hex_swar>},
      {"swar summary", velnor::summarise_hex_swar<count>},
      {"summarise_hex", velnor::summarise_hex<count>},
  };
#if defined(VELNOR_HAVE_SSE2_SCAN)
  if constexpr (count >= 16) paths.push_back({"sse2", velnor::summarise_hex_sse2<count>});
#endif
#if defined(VELNOR_HAVE_NEON_SCAN)
  paths.push_back({"neon", velnor::summarise_by_decoding<count, velnor::decode_hex_neon>});
#endif
  return paths;
}

// Every path on `text` of `count` characters, read from a buffer that ends
// right after it; false after the first mismatch, which it reports.
template <std::size_t count>
bool all_summaries_agree(const std::string& text) {
  const Expected expected = expected_decoding(text);
  const std::vector<char> exact(text.begin(), text.end());
  for (const SummaryPath& path : summary_paths<count>()) {
    const velnor::HexSummary got = path.summarise(exact.data());
    bool same = got.all_hex == expected.all_hex;
    if (same && expected.all_hex) {
      const std::uint32_t head = std::uint32_t{expected.bytes[0]} | std::uint32_t{expected.bytes[1]} << 8 |
                                 std::uint32_t{expected.bytes[2]} << 16 | std::uint32_t{expected.bytes[3]} << 24;
      same = got.sum == static_cast<std::uint8_t>(expected.sum) && got.head == head;
    }
    if (!same) {
      ADD_FAILURE() << path.name << ": all_hex " << got.all_hex << " sum " << int{got.sum} << " head " << got.head
                    << ", expected " << expected.all_hex << " sum " << (expected.sum & 0xFF) << " for '" << text
                    << "' (" << count << " characters)";
      return false;
    }
  }
  return true;
}

// The byte values put at each position of a sweep: all 256 natively. Under
// an emulator (qemu-user runs the sweep 25 times slower) or a sanitizer, a
// fixed sample: the digits' edges and their neighbours, the other digits'
// classes, and bytes with the high bit, so that the sweep does the same
// bounded work in every configuration.
std::vector<int> sweep_values() {
  bool sampled = std::getenv("VELNOR_TEST_EMULATOR") != nullptr;
#if defined(__SANITIZE_ADDRESS__)
  sampled = true;
#endif
  std::vector<int> values;
  if (!sampled) {
    for (int value = 0; value < 256; ++value) values.push_back(value);
    return values;
  }
  for (const char c : std::string("/09:@AFG`afg5c \x7F")) values.push_back(static_cast<unsigned char>(c));
  for (const int value : {0x00, 0x0A, 0x0D, 0x80, 0xB0, 0xC1, 0xE6, 0xFF}) values.push_back(value);
  return values;
}

// Every byte value at every position (or the sample above), and random
// runs, for the lengths where chunks end and overlap, the 16-byte record's
// 42 digits among them.
template <std::size_t count>
void summaries_of_length() {
  SCOPED_TRACE(count);
  const std::vector<int> values = sweep_values();
  for (const char background : {'0', 'F', 'a', '9'}) {
    for (std::size_t position = 0; position < count; ++position) {
      for (const int value : values) {
        std::string text(count, background);
        text[position] = static_cast<char>(value);
        if (!all_summaries_agree<count>(text)) return;
      }
    }
  }
  const std::string near = "0123456789ABCDEFabcdef/:@G`gFf\x80\xB0\xC1\xE6 ";
  std::mt19937 random(count);
  std::uniform_int_distribution<std::size_t> pick(0, near.size() - 1);
  std::uniform_int_distribution<std::size_t> digit(0, 21);
  std::bernoulli_distribution stray(0.01);
  for (int round = 0; round < 2000; ++round) {
    std::string text(count, '0');
    for (char& c : text) c = stray(random) ? near[pick(random)] : near[digit(random)];
    if (!all_summaries_agree<count>(text)) return;
  }
}

TEST(DecodeHex, SummariesOfWholeRecords) {
  // Records of 0 to 2 data bytes, the shortest that are summed.
  summaries_of_length<10>();
  summaries_of_length<12>();
  summaries_of_length<14>();
  summaries_of_length<16>();
  summaries_of_length<18>();
  summaries_of_length<30>();
  summaries_of_length<32>();
  summaries_of_length<34>();
  summaries_of_length<42>();
  summaries_of_length<64>();
  summaries_of_length<74>();
  // The longest record: byte lanes of the digit sums wrap.
  summaries_of_length<2 * velnor::kMaxRecordBytes>();
}

}  // namespace
