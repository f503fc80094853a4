#include "convert/convert_hex_file.h"
#include "segment/segment_record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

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
  const auto N = ConvertResult::no_new_segment;
  const auto I = ConvertResult::invalid_new_segment;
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
      // The record's segment is compared upper-cased; only a rewrite changes it.
      {"lower-case record", "1A00 b000\n", ":020000021a00E2\n", ":02000002B0004C\n", R},
      {"unmatched lower-case record kept", "1000 2000\n", ":020000021a00e2\n", ":020000021a00e2\n", U},
      {"lower-case record, bounds of a-z", "z`{0 2000\n", ":02000002z`{0??\n", ":020000022000DC\n", R},
      {"first line wins", "1000 2000\n1000 3000\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"no chaining", "1000 2000\n2000 3000\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"later line", "3000 4000\r\n1000 2000\r\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"separator and comment ignored", "1000-2000 comment\n", ":020000021000EC\n",
       ":020000022000DC\n", R},
      {"wrong checksum kept when unmatched", "1000 2000\n", ":020000023000FF\n",
       ":020000023000FF\n", U},
      {"wrong checksum replaced when matched", "1000 2000\n", ":02000002100000\n",
       ":020000022000DC\n", R},
      // A new segment that is not four hexadecimal digits is never written.
      {"non-hex new segment", "1000 2G00\n", ":020000021000EC\n", ":020000021000EC\n", I},
      {"new segment below '0'", "1000 -000\n", ":020000021000EC\n", ":020000021000EC\n", I},
      {"new segment with byte 0xFF", "1000 \xFF" "000\n", ":020000021000EC\n", ":020000021000EC\n", I},
      {"two blanks as separator", "1000  3000\n", ":020000021000EC\n", ":020000021000EC\n", I},
      {"new segment a digit short, then text", "1000 300 code\n", ":020000021000EC\n", ":020000021000EC\n", I},
      {"comment line before the real one", "1000 is code\n1000 3000\n", ":020000021000EC\n",
       ":020000021000EC\n", I},
      {"new segment 9 to A", "1000 9A9a\n", ":020000021000EC\n", ":020000029A9AC8\n", R},
      // A UTF-8 byte order mark counts only at the very start of the table.
      {"byte order mark skipped", "\xEF\xBB\xBF" "1000 2000\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"byte order mark on a later line", "3000 4000\n\xEF\xBB\xBF" "1000 2000\n", ":020000021000EC\n",
       ":020000021000EC\n", U},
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
       ":020000021000EC\n", N},
      {"matching line of 8 characters", "1000 200", ":020000021000EC\n", ":020000021000EC\n", N},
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

// Table lines are counted by their line feeds, as an editor counts them:
// the pieces of a long line share its number.
TEST(ConvertSegmentRecord, TellsTheDecidingLine) {
  const std::string long_line = std::string(127, '#') + "1000 5000\n";
  const std::pair<std::string, std::size_t> cases[] = {
      {"1000 2000\n", 1},
      {"3000 4000\r\n\r\n\n1000 2000\n", 4},
      {long_line, 1},
      {"x\n" + long_line, 2},
      {"\xEF\xBB\xBF\n1000 20\n", 2},
      {"\r\r\n1000 -000", 2},
      {"3000 4000\n", 0},
  };
  TempDir dir;
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    write_file(dir.path("table"), text);
    ASSERT_TRUE(velnor::open_for_reading(table, dir.path("table").c_str()));
    set_piece(record, ":020000021000EC\n");
    velnor::TableLine deciding_line = 99;
    velnor::convert_segment_record(record, table, table_piece, deciding_line);
    EXPECT_EQ(deciding_line, line);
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

// The copy loop's outcomes, each with what it has written by then.
struct CopyCase {
  const char* name;
  std::string input;  // a path when it starts with '/', else the input's bytes
  std::string table;  // likewise
  std::string output_path;
  velnor::CopyResult result;
  std::size_t table_line;
  std::string written;
};

TEST(ConvertHexFile, StopsAtTheFirstFailureWithItsOutcome) {
  using velnor::CopyResult;
  std::string big;
  while (big.size() < 200000) big += ":020000021000EC\n:0100000055AA\n";
  const CopyCase cases[] = {
      {"complete", ":0100000055AA\n:020000021000EC\n", "1000 2000\n", "", CopyResult::complete, 0,
       ":0100000055AA\r\n:020000022000DC\r\n"},
      {"input refused", "/proc/self/mem", "1000 2000\n", "", CopyResult::input_read_failed, 0, ""},
      {"table refused", ":0100000055AA\n:020000021000EC\n", "/proc/self/mem", "", CopyResult::table_read_failed, 0,
       ":0100000055AA\r\n"},
      {"table not a regular file", ":0100000055AA\n:020000021000EC\n", "/dev/zero", "", CopyResult::rewind_failed,
       0, ":0100000055AA\r\n"},
      {"new segment not hexadecimal", ":0100000055AA\n:020000021000EC\n:00000001FF\n", "\n\n1000 30O0\n", "",
       CopyResult::invalid_new_segment, 3, ":0100000055AA\r\n"},
      {"output refused", big, "1000 2000\n", "/dev/full", CopyResult::write_failed, 0, ""},
  };
  TempDir dir;
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    static LineFile input;
    static LineFile output;
    const auto path = [&](const std::string& text, const char* name) {
      if (text.rfind('/', 0) == 0) return text;
      write_file(dir.path(name), text);
      return dir.path(name);
    };
    ASSERT_TRUE(velnor::open_for_reading(input, path(c.input, "in").c_str()));
    ASSERT_TRUE(velnor::open_for_reading(table, path(c.table, "table").c_str()));
    const std::string output_path = c.output_path.empty() ? dir.path("out") : c.output_path;
    ASSERT_TRUE(velnor::open_for_writing(output, output_path.c_str()));
    const velnor::CopyOutcome outcome = velnor::convert_hex_file(input, output, table, record, table_piece);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.table_line, c.table_line);
    velnor::close_file(input);
    velnor::close_file(table);
    velnor::close_file(output);
    if (c.output_path.empty()) {
      EXPECT_EQ(velnor_test::read_file(output_path), c.written);
    }
  }
}

std::vector<std::string> findings;

void note_finding(const velnor::TableFinding& f) {
  const char* kinds[] = {"repeated", "no new segment", "start address"};
  findings.push_back(std::string(kinds[static_cast<int>(f.note)]) + " line " + std::to_string(f.line) + " earlier " +
                     std::to_string(f.earlier_line) + " " + std::string(f.segment, 4) + " " +
                     (f.note == velnor::TableNote::start_address_kept ? std::string(f.new_segment, 4) : ""));
}

// What the copy loop notices in the table, reported without changing a byte
// of the output: repeated old segments once, at the first segment record;
// the others at every record they concern.
TEST(ConvertHexFile, ReportsWhatTheTableCannotDo) {
  const std::string table_text =
      "\xEF\xBB\xBF" "1000 2000 code\n"  // line 1
      "notes: free text\n"                  // 2
      "1000 3000 never used\n"              // 3
      "2000\n"                              // 4: no new segment
      "abcd ABCD moves to itself\n"         // 5
      "3000 4000\n"                         // 6
      "ABCD 9999 never used\n"              // 7
      "4000 zzzz\n";                        // 8: not hexadecimal, for start addresses only
  const std::string input =
      ":04000003300000126D\n"      // moved by line 6: reported
      ":020000022000DC\n"          // line 4: reported
      ":020000022000DC\n"          // again
      ":04000003ABCD0012??\n"      // moved to itself: not reported
      ":040000034000000000\n"      // moved to no segment: not reported
      ":0400000330000012\n"        // too short to be read: not reported
      ":020000021000EC\n";
  TempDir dir;
  write_file(dir.path("in"), input);
  write_file(dir.path("table"), table_text);
  // A second copy in the same process finds the same: nothing of the first
  // one's table is left behind.
  for (int copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    static LineFile in;
    static LineFile out;
    ASSERT_TRUE(velnor::open_for_reading(in, dir.path("in").c_str()));
    ASSERT_TRUE(velnor::open_for_reading(table, dir.path("table").c_str()));
    ASSERT_TRUE(velnor::open_for_writing(out, dir.path("out").c_str()));
    findings.clear();
    EXPECT_EQ(velnor::convert_hex_file(in, out, table, record, table_piece, note_finding).result,
              velnor::CopyResult::complete);
    velnor::close_file(in);
    velnor::close_file(table);
    velnor::close_file(out);
    const std::vector<std::string> expected = {
        "start address line 6 earlier 0 3000 4000",
        "repeated line 3 earlier 1 1000 ",
        "repeated line 7 earlier 5 ABCD ",
        "no new segment line 4 earlier 0 2000 ",
        "no new segment line 4 earlier 0 2000 ",
    };
    EXPECT_EQ(findings, expected);
    std::string written = input;
    written.replace(written.rfind(":020000021000EC"), 15, ":020000022000DC");
    std::string crlf;
    for (const char c : written) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(velnor_test::read_file(dir.path("out")), crlf);
  }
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
