// The inline check of data records (check_line_quickly) against the check of
// every line (check_line): on every record, the same result, findings and
// map of occupied addresses, whatever the record's length, offset, base and
// faults.
#include "image/input_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using velnor::InputCheck;
using velnor::InputFinding;

// The record with these fields after the colon and the checksum its bytes
// give, plus `checksum_error`.
std::string record(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data,
                   int checksum_error = 0) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
                                     static_cast<std::uint8_t>(offset & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  bytes.push_back(static_cast<std::uint8_t>(0x100 - sum % 0x100 + checksum_error));
  std::string text = ":";
  for (const std::uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

std::string segment_record(std::uint16_t segment) {
  return record(2, 0, {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment & 0xFF)});
}

std::string linear_record(std::uint16_t upper) {
  return record(4, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper & 0xFF)});
}

void expect_same_finding(const InputFinding& quick, const InputFinding& general) {
  EXPECT_EQ(quick.line, general.line);
  EXPECT_EQ(quick.lines, general.lines);
  EXPECT_EQ(quick.character, general.character);
  EXPECT_EQ(quick.position, general.position);
  EXPECT_EQ(quick.byte_count, general.byte_count);
  EXPECT_EQ(quick.length, general.length);
  EXPECT_EQ(quick.checksum, general.checksum);
  EXPECT_EQ(quick.expected_checksum, general.expected_checksum);
  EXPECT_EQ(quick.type, general.type);
  EXPECT_EQ(quick.first, general.first);
  EXPECT_EQ(quick.last, general.last);
  EXPECT_EQ(quick.other_line, general.other_line);
  EXPECT_EQ(quick.moved_by, general.moved_by);
  EXPECT_EQ(quick.other_moved_by, general.other_moved_by);
  EXPECT_EQ(quick.count, general.count);
}

// Two checks of one input, one line at a time: `quick` decides data
// records inline where it can, `general` never does.
struct Pair {
  InputCheck quick;
  InputCheck general;
};

// Checks `line` with both, and, when `moved_by` is not 0, tells both that
// the table rewrote it (a segment record) to segment `new_segment`.
void check_both(Pair& pair, const std::string& line, std::uint32_t moved_by = 0, std::uint16_t new_segment = 0) {
  const bool quick = velnor::check_line_quickly(pair.quick, line.data(), line.size());
  const bool general = velnor::check_line(pair.general, line.data(), line.size());
  EXPECT_EQ(quick, general) << line;
  if (moved_by != 0) {
    velnor::LinePiece rewritten{};
    const std::string text =
        (pair.quick.linear_mode ? linear_record(new_segment) : segment_record(new_segment)) + "\n";
    std::memcpy(rewritten.text, text.data(), text.size());
    rewritten.length = text.size();
    velnor::segment_rewritten(pair.quick, rewritten, moved_by);
    velnor::segment_rewritten(pair.general, rewritten, moved_by);
  }
}

void expect_same_state(const Pair& pair) {
  const InputCheck& quick = pair.quick;
  const InputCheck& general = pair.general;
  EXPECT_EQ(quick.line, general.line);
  EXPECT_EQ(quick.failed, general.failed);
  EXPECT_EQ(quick.records_seen, general.records_seen);
  EXPECT_EQ(quick.data_past_first_mebibyte, general.data_past_first_mebibyte);
  EXPECT_EQ(quick.past_first_mebibyte, general.past_first_mebibyte);
  EXPECT_EQ(quick.data_seen, general.data_seen);
  EXPECT_EQ(quick.first_data_line, general.first_data_line);
  for (std::size_t i = 0; i < velnor::kInputNoteCount; ++i) {
    SCOPED_TRACE("finding " + std::to_string(i));
    expect_same_finding(quick.findings[i], general.findings[i]);
  }
  if (quick.failed) expect_same_finding(quick.error, general.error);
  // The same blocks of addresses: where the inline check extends a
  // block, the general one makes the same block.
  ASSERT_EQ(quick.placed.count, general.placed.count);
  EXPECT_EQ(quick.placed.full, general.placed.full);
  EXPECT_EQ(std::memcmp(quick.placed.blocks, general.placed.blocks, quick.placed.count * sizeof(velnor::PlacedBlock)),
            0);
}

// The bases a data record may lie under: a segment, moved or not, and
// linear bases below, at and above the first MiB and at the top of the
// address space; and in linear mode, where type 04 records move and the map
// is one of runs over 4 GiB, windows moved or not and a segment.
struct BaseCase {
  const char* name;
  std::string record;
  std::uint32_t moved_by;
  std::uint16_t new_segment;
  bool linear_mode;
};

const BaseCase kBases[] = {
    {"segment 1000", segment_record(0x1000), 0, 0, false},
    {"segment 1000 moved to 3000", segment_record(0x1000), 1, 0x3000, false},
    {"segment F000 moved to FFFF", segment_record(0xF000), 1, 0xFFFF, false},
    {"segment FFFF", segment_record(0xFFFF), 0, 0, false},
    {"linear 0000", linear_record(0x0000), 0, 0, false},
    {"linear 000F", linear_record(0x000F), 0, 0, false},
    {"linear 0010", linear_record(0x0010), 0, 0, false},
    {"linear 0011", linear_record(0x0011), 0, 0, false},
    {"linear FFFF", linear_record(0xFFFF), 0, 0, false},
    {"linear mode: window 0800", linear_record(0x0800), 0, 0, true},
    {"linear mode: window 0800 moved to 0804", linear_record(0x0800), 1, 0x0804, true},
    {"linear mode: window 0000 moved to FFFF", linear_record(0x0000), 1, 0xFFFF, true},
    {"linear mode: window FFFF", linear_record(0xFFFF), 0, 0, true},
    {"linear mode: segment F000", segment_record(0xF000), 0, 0, true},
};

// The load offsets of a record of `count` bytes, each in a check of its
// own so that no record meets another: the start, a granule inside a word,
// the end of a word, and every offset near 0xFFFF, where a record runs into
// the end of its 64 KiB or past it.
std::vector<std::uint16_t> offsets_for(std::size_t count) {
  std::vector<std::uint16_t> offsets = {0x0000, 0x0010, 0x0030, 0x003F, 0x7FF8, 0xFFFF};
  for (int back = -2; back <= 2; ++back) {
    const long offset = 0x10000L - static_cast<long>(count) + back;
    if (offset >= 0 && offset < 0xFFFF) offsets.push_back(static_cast<std::uint16_t>(offset));
  }
  return offsets;
}

std::vector<std::uint8_t> data_of(std::size_t count, std::mt19937& random) {
  std::vector<std::uint8_t> data(count);
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
  return data;
}

// Every length from 0 to 40 bytes and some up to 255 at each offset above,
// under each base, twice each (the second time on occupied addresses):
// sound records.
TEST(CheckLineQuickly, SoundRecordsAsTheGeneralCheck) {
  std::mt19937 random(27);
  auto pair = std::make_unique<Pair>();
  for (const BaseCase& base : kBases) {
    SCOPED_TRACE(base.name);
    for (std::size_t count = 0; count <= 255; ++count) {
      if (count > 40 && count % 37 != 0 && count != 64 && count != 255) continue;
      SCOPED_TRACE("count " + std::to_string(count));
      for (const std::uint16_t offset : offsets_for(count)) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        pair->quick.linear_mode = pair->general.linear_mode = base.linear_mode;
        velnor::start_input_check(pair->quick);
        velnor::start_input_check(pair->general);
        check_both(*pair, base.record, base.moved_by, base.new_segment);
        const std::string line = record(0, offset, data_of(count, random));
        check_both(*pair, line);
        if (!pair->general.failed) check_both(*pair, line);
        expect_same_state(*pair);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Records with something to note: a character that is no digit at every
// position, a wrong checksum, a byte count that does not fit, another type,
// records after the end-of-file record.
TEST(CheckLineQuickly, FaultsAsTheGeneralCheck) {
  std::mt19937 random(28);
  for (const BaseCase& base : kBases) {
    SCOPED_TRACE(base.name);
    for (const std::size_t count : {0u, 1u, 2u, 3u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 255u}) {
      SCOPED_TRACE("count " + std::to_string(count));
      auto pair = std::make_unique<Pair>();
      pair->quick.linear_mode = pair->general.linear_mode = base.linear_mode;
      velnor::start_input_check(pair->quick);
      velnor::start_input_check(pair->general);
      check_both(*pair, base.record, base.moved_by, base.new_segment);
      const std::string sound = record(0, 0x0100, data_of(count, random));
      for (std::size_t position = 0; position < sound.size(); ++position) {
        for (const char stray : {'G', 'g', ' ', '/', ':', '\x80'}) {
          std::string line = sound;
          line[position] = stray;
          check_both(*pair, line);
        }
      }
      for (const int error : {1, 0x80, 0xFF}) check_both(*pair, record(0, 0x0200, data_of(count, random), error));
      for (const std::uint8_t type : {1, 3, 5, 6, 0x80}) {
        std::string line = record(0, 0x0300, data_of(count, random));
        const char after = line[9];
        std::snprintf(&line[7], 3, "%02X", type);
        line[9] = after;
        check_both(*pair, line);
      }
      // A byte count one off, and the record cut by a pair.
      std::string off_by_one = sound;
      std::snprintf(&off_by_one[1], 3, "%02X", static_cast<unsigned>((count + 1) & 0xFF));
      off_by_one[3] = sound[3];
      check_both(*pair, off_by_one);
      check_both(*pair, sound.substr(0, sound.size() - 2));
      // After the end-of-file record, sound records and others are counted.
      check_both(*pair, ":00000001FF");
      check_both(*pair, record(0, 0x0400, data_of(count, random)));
      check_both(*pair, record(0, 0x0500, data_of(count, random), 1));
      check_both(*pair, record(0, 0x0600, data_of(count, random)));
      expect_same_state(*pair);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// In linear mode, records that follow one another go on in one block, inline
// or not: records of one length, a record of another length, a gap, a window
// moved and one not, data across a window's end and across 4 GiB, and data
// met again.
TEST(CheckLineQuickly, RunsAsTheGeneralCheck) {
  std::mt19937 random(29);
  auto pair = std::make_unique<Pair>();
  pair->quick.linear_mode = pair->general.linear_mode = true;
  velnor::start_input_check(pair->quick);
  velnor::start_input_check(pair->general);
  std::uint16_t offset = 0xFF00;
  const auto records = [&](std::size_t count, std::size_t length) {
    for (std::size_t i = 0; i < count; ++i) {
      check_both(*pair, record(0, offset, data_of(length, random)));
      offset = static_cast<std::uint16_t>(offset + length);
    }
  };
  records(20, 16);  // before any type 04 record: window 0000, past its end
  check_both(*pair, linear_record(0x0800), 1, 0x0804);
  offset = 0xFF80;
  records(10, 16);
  records(1, 7);
  records(3, 16);
  offset = static_cast<std::uint16_t>(offset + 32);
  records(3, 16);
  check_both(*pair, linear_record(0x0801));
  offset = 0x0000;
  records(4, 32);
  check_both(*pair, linear_record(0xFFFF));
  offset = 0xFFC0;
  records(8, 16);  // on past 4 GiB, to address 0
  check_both(*pair, linear_record(0x0801));
  offset = 0x0010;
  records(2, 16);  // met again
  expect_same_state(*pair);
  EXPECT_GT(pair->quick.placed.count, 4u);
}

}  // namespace
