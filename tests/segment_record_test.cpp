#include "segment/segment_record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include <unistd.h>

#include "test_files.h"

namespace {

using velnor::ConvertResult;
using velnor::LineFile;
using velnor::LinePiece;
using velnor_test::TempDir;
using velnor_test::write_file;

LineFile table;
LinePiece record;
LinePiece table_piece;

void set_piece(LinePiece& piece, const std::string& text) {
  ASSERT_LE(text.size(), velnor::kMaxPieceLength);
  std::memcpy(piece.text, text.data(), text.size());
  piece.text[text.size()] = '\0';
  piece.length = text.size();
}

struct ConvertCase {
  const char* name;
  std::string table;
  std::string record;
  std::string expected;  // the record afterwards
  ConvertResult result;
};

TEST(ConvertSegmentRecord, LooksTheSegmentUpInTheTable) {
  const auto R = ConvertResult::rewritten;
  const auto U = ConvertResult::unchanged;
  const std::string long_line = std::string(127, '#') + "1000 5000\n";
  const ConvertCase cases[] = {
      {"match", "1000 2000\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"CR LF table, record without LF", "1000 2000\r\n", ":020000021000EC", ":020000022000DC", R},
      {"no match keeps the record", "1000 2000\n", ":020000023000CC\n", ":020000023000CC\n", U},
      {"empty table", "", ":020000021000EC\n", ":020000021000EC\n", U},
      {"table upper-cased", "1a00 b000\n", ":020000021A00E2\n", ":02000002B0004C\n", R},
      // Upper-casing is a-z exactly, through column 8.
      {"lower case in column 8", "1000 200a\n", ":020000021000EC\n", ":02000002200AD2\n", R},
      {"z is upper-cased", "z000 2000\n", ":02000002Z000CC\n", ":020000022000DC\n", R},
      {"0x60 is no letter", "`000 2000\n", ":02000002@0006C\n", ":02000002@0006C\n", U},
      {"0x7B is no letter", "{000 2000\n", ":02000002[000BC\n", ":02000002[000BC\n", U},
      {"record not case-folded", "1a00 b000\n1A00 b000\n", ":020000021a00E2\n",
       ":020000021a00E2\n", U},
      {"first line wins", "1000 2000\n1000 3000\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"no chaining", "1000 2000\n2000 3000\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"later line", "3000 4000\r\n1000 2000\r\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"separator and comment ignored", "1000-2000 comment\n", ":020000021000EC\n",
       ":020000022000DC\n", R},
      {"wrong checksum kept when unmatched", "1000 2000\n", ":020000023000FF\n",
       ":020000023000FF\n", U},
      {"wrong checksum replaced when matched", "1000 2000\n", ":02000002100000\n",
       ":020000022000DC\n", R},
      {"non-hex new segment", "1000 2G00\n", ":020000021000EC\n", ":020000022G00CC\n", R},
      // A digit below '0' or above 0x7F counts as its code minus 0x37 too.
      {"new segment below '0'", "1000 -000\n", ":020000021000EC\n", ":02000002-0009C\n", R},
      {"new segment with byte 0xFF", "1000 \xFF" "000\n", ":020000021000EC\n", ":02000002\xFF" "0007C\n", R},
      {"segment FFFF", "1000 FFFF\n", ":020000021000EC\n", ":02000002FFFFFE\n", R},
      {"segment 0000", "1000 0000\n", ":020000021000EC\n", ":020000020000FC\n", R},
      {"table line after Ctrl-Z unseen", "0000 1111\n\x1A" "1000 2000\n", ":020000021000EC\n",
       ":020000021000EC\n", U},
      {"continuation of a long table line is a line", long_line, ":020000021000EC\n",
       ":020000025000AC\n", R},
      {"data after the checksum is kept", "1000 2000\n", ":020000021000EC junk\n",
       ":020000022000DC junk\n", R},
      {"NUL in the segment value", std::string("\0\0\0\0 2000\n", 10),
       std::string(":02000002\0\0\0\0EC\n", 16), ":020000022000DC\n", R},
      // Too short to rewrite: whatever the table holds, nothing moves.
      {"record without segment", "1000 2000\n", ":02000002\n", ":02000002\n", U},
      {"record without checksum", "1000 2000\n", ":020000021000\n", ":020000021000\n", U},
      {"record of 14 characters", "1000 2000\n", ":020000021000E\n", ":020000021000E\n", U},
      // A short deciding line ends the search.
      {"short matching line decides", "1000 20\n1000 3000\n", ":020000021000EC\n",
       ":020000021000EC\n", U},
      {"matching line of 8 characters", "1000 200", ":020000021000EC\n", ":020000021000EC\n", U},
      {"short unmatched lines are passed", "10\n\n1000 2000", ":020000021000EC\n",
       ":020000022000DC\n", R},
  };
  TempDir dir;
  for (const ConvertCase& c : cases) {
    write_file(dir.path("table"), c.table);
    ASSERT_TRUE(velnor::open_for_reading(table, dir.path("table").c_str()));
    set_piece(record, c.record);
    // Reading the table twice proves every call starts from its first line.
    for (int call = 0; call < 2; ++call) {
      LinePiece before = record;
      EXPECT_EQ(velnor::convert_segment_record(record, table, table_piece), c.result) << c.name;
      EXPECT_EQ(std::string(record.text, record.length), c.expected) << c.name;
      set_piece(record, std::string(before.text, before.length));
    }
    velnor::close_file(table);
  }
}

TEST(ConvertSegmentRecord, ReportsATableThatCannotBeRewound) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  ASSERT_TRUE(velnor::open_for_reading(table, ("/dev/fd/" + std::to_string(ends[0])).c_str()));
  set_piece(record, ":020000021000EC\n");
  EXPECT_EQ(velnor::convert_segment_record(record, table, table_piece), ConvertResult::rewind_failed);
  EXPECT_EQ(std::string(record.text, record.length), ":020000021000EC\n");
  velnor::close_file(table);
  ::close(ends[0]);

  ASSERT_TRUE(velnor::open_for_reading(table, "/proc/self/mem"));
  EXPECT_EQ(velnor::convert_segment_record(record, table, table_piece), ConvertResult::read_failed);
  EXPECT_EQ(std::string(record.text, record.length), ":020000021000EC\n");
  velnor::close_file(table);
}

TEST(IsSegmentRecord, NeedsTheExactPrefix) {
  const std::pair<std::string, bool> cases[] = {
      {":020000021000EC\n", true},   {":02000002", true},
      {":0200000", false},          {":020000041000EA\n", false},
      {" :020000021000EC\n", false}, {":020001021000EB\n", false},
      {":040000021000EC\n", false},  {";020000021000EC\n", false},
  };
  for (const auto& [text, expected] : cases) {
    set_piece(record, text);
    EXPECT_EQ(velnor::is_segment_record(record), expected) << text;
  }
}

TEST(HexPair, FollowsTheDigitRule) {
  const std::pair<const char*, int> cases[] = {
      {"00", 0x00}, {"09", 0x09}, {"0A", 0x0A}, {"FF", 0xFF}, {"A5", 0xA5},
      {"2G", 0x30}, {"1G", 0x10}, {"G0", 0x00}, {"a0", 0xA0}, {"0a", 0x2A},
      {" 0", 0x90}, {"-0", 0x60}, {"/1", 0x81}, {"0\x80", 0x49}, {"\xFF" "0", 0x80},
  };
  for (const auto& [pair, value] : cases) {
    EXPECT_EQ(velnor::hex_pair_to_byte(pair), value) << pair;
  }
  for (int value = 0; value < 256; ++value) {
    char pair[2];
    velnor::byte_to_hex_pair(static_cast<std::uint8_t>(value), pair);
    EXPECT_TRUE(std::isupper(pair[0]) || std::isdigit(pair[0]));
    EXPECT_EQ(velnor::hex_pair_to_byte(pair), value);
  }
}

TEST(SetSegmentChecksum, IsTheIntelHexChecksum) {
  char record[] = ":02000002ABCD??";
  velnor::set_segment_checksum(record);
  EXPECT_STREQ(record, ":02000002ABCD84");  // 0x100 - ((2 + 2 + 0xAB + 0xCD) & 0xFF)
}

}  // namespace
