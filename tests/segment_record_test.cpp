#include "convert/convert_hex_file.h"
#include "segment/conversion_table.h"
#include "segment/segment_record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "test_files.h"

namespace {

// Closes a file the test read: what closing reports is not under test.
void close_read(velnor::LineFile& read) { static_cast<void>(velnor::close_file(read)); }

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

// Opens `path` as the table and reads it into the index.
void load_table(const std::string& path) {
  ASSERT_TRUE(velnor::open_for_reading(table, path.c_str()));
  ASSERT_EQ(velnor::load_conversion_table(table, table_piece, nullptr), velnor::TableLoad::loaded);
}

velnor::SegmentDecision decision;

ConvertResult convert(LinePiece& piece) {
  return velnor::convert_segment_record(piece, table, table_piece, decision, nullptr);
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
  const auto D = ConvertResult::damaged_record;
  const std::string long_line = std::string(127, '#') + "1000 5000\n";
  const ConvertCase cases[] = {
      {"match", "1000 2000\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"CR LF table, record without LF", "1000 2000\r\n", ":020000021000EC", ":020000022000DC", R},
      {"no match keeps the record", "1000 2000\n", ":020000023000CC\n", ":020000023000CC\n", U},
      {"empty table", "", ":020000021000EC\n", ":020000021000EC\n", U},
      {"table upper-cased", "1a00 b000\n", ":020000021A00E2\n", ":02000002B0004C\n", R},
      // Upper-casing is a-z exactly, through column 8.
      {"lower case in column 8", "1000 200a\n", ":020000021000EC\n", ":02000002200AD2\n", R},
      // A record whose segment is no hexadecimal number is never rewritten:
      // one that a line matches is refused, as any damaged record is.
      {"z is upper-cased", "z000 2000\n", ":02000002Z000CC\n", ":02000002Z000CC\n", D},
      {"0x60 is no letter", "`000 2000\n", ":02000002@0006C\n", ":02000002@0006C\n", U},
      {"0x7B is no letter", "{000 2000\n", ":02000002[000BC\n", ":02000002[000BC\n", U},
      // The record's segment is compared upper-cased; only a rewrite changes it.
      {"lower-case record", "1A00 b000\n", ":020000021a00E2\n", ":02000002B0004C\n", R},
      {"unmatched lower-case record kept", "1000 2000\n", ":020000021a00e2\n", ":020000021a00e2\n", U},
      {"lower-case record, bounds of a-z", "z`{0 2000\n", ":02000002z`{0??\n", ":02000002z`{0??\n", D},
      {"lower-case record, bounds of a-z, no match", "z`{1 2000\n", ":02000002z`{0??\n", ":02000002z`{0??\n",
       U},
      {"first line wins", "1000 2000\n1000 3000\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"no chaining", "1000 2000\n2000 3000\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"later line", "3000 4000\r\n1000 2000\r\n", ":020000021000EC\n", ":020000022000DC\n", R},
      {"separator and comment ignored", "1000-2000 comment\n", ":020000021000EC\n",
       ":020000022000DC\n", R},
      {"wrong checksum kept when unmatched", "1000 2000\n", ":020000023000FF\n",
       ":020000023000FF\n", U},
      // A matched record with a wrong checksum or digits is refused: a
      // rewrite would give the damage a valid checksum.
      {"wrong checksum refused when matched", "1000 2000\n", ":02000002100000\n", ":02000002100000\n", D},
      {"checksum digit not hexadecimal", "1000 2000\n", ":020000021000EG\n", ":020000021000EG\n", D},
      {"lower-case checksum", "1000 2000\n", ":020000021000ec\n", ":020000022000DC\n", R},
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
       std::string(":02000002\0\0\0\0EC\n", 16), std::string(":02000002\0\0\0\0EC\n", 16), D},
      // Too short to rewrite: whatever the table holds, nothing moves.
      {"record without segment", "1000 2000\n", ":02000002\n", ":02000002\n", U},
      {"record without checksum", "1000 2000\n", ":020000021000\n", ":020000021000\n", U},
      {"record of 14 characters", "1000 2000\n", ":020000021000E\n", ":020000021000E\n", U},
      // A short deciding line ends the search, and the run.
      {"short matching line decides", "1000 20\n1000 3000\n", ":020000021000EC\n",
       ":020000021000EC\n", N},
      {"matching line of 8 characters", "1000 200", ":020000021000EC\n", ":020000021000EC\n", N},
      {"short unmatched lines are passed", "10\n\n1000 2000", ":020000021000EC\n",
       ":020000022000DC\n", R},
      // Free text is no line for a damaged segment, though its start and the
      // segment share a hash.
      {"free text of the same hash", "1000 2000\nHTOL is the new hotel board\n", ":020000020AKFEC\n",
       ":020000020AKFEC\n", U},
      {"free text that names a damaged segment", "1000 2000\n2OOO, the data segment\n", ":020000022OOODC\n",
       ":020000022OOODC\n", D},
      {"a damaged segment named on a later piece of a line", long_line + "2OOO\n", ":020000022OOODC\n",
       ":020000022OOODC\n", D},
  };
  TempDir dir;
  for (const ConvertCase& c : cases) {
    write_file(dir.path("table"), c.table);
    load_table(dir.path("table"));
    set_piece(record, c.record);
    // Twice: a lookup changes nothing in the index.
    for (int call = 0; call < 2; ++call) {
      LinePiece before = record;
      EXPECT_EQ(convert(record), c.result) << c.name;
      EXPECT_EQ(std::string(record.text, record.length), c.expected) << c.name;
      set_piece(record, std::string(before.text, before.length));
    }
    close_read(table);
  }
}

// The same table from a pipe, read once, decides every record as the file
// does, damaged segments too.
TEST(ConvertSegmentRecord, DecidesFromAPipeAsFromAFile) {
  const std::string long_line = std::string(127, '#') + "1000 5000\n";
  const std::string tables[] = {
      "1000 2000\nHTOL is the new hotel board\n",
      "\xEF\xBB\xBF" "z000 2000\n2OOO, the data segment\n`000 3000\n",
      long_line + "2OOO\nGG00 x\n1000\n",
      std::string("\0\0\0\0 2000\n", 10),
  };
  const std::string records[] = {
      ":020000021000EC\n", ":020000020AKFEC\n", ":020000022OOODC\n", ":02000002Z000CC\n", ":02000002@0006C\n",
      ":02000002GG00EC\n", ":02000002gg00EC\n", ":020000025000AC\n", std::string(":02000002\0\0\0\0EC\n", 16),
      ":02000002[000BC\n",
  };
  TempDir dir;
  for (const std::string& text : tables) {
    SCOPED_TRACE(text);
    write_file(dir.path("table"), text);
    load_table(dir.path("table"));
    std::vector<std::pair<ConvertResult, std::uint64_t>> from_file;
    for (const std::string& r : records) {
      set_piece(record, r);
      from_file.emplace_back(convert(record), decision.line);
    }
    close_read(table);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    load_table("/dev/fd/" + std::to_string(ends[0]));
    for (std::size_t i = 0; i < std::size(records); ++i) {
      SCOPED_TRACE(records[i]);
      set_piece(record, records[i]);
      EXPECT_EQ(convert(record), from_file[i].first);
      EXPECT_EQ(decision.line, from_file[i].second);
    }
    close_read(table);
    ::close(ends[0]);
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
      // Carriage returns alone end no line: the lines are glued together
      // (before a segment, the table is refused).
      {"x\rnote\n1000 3000", 2},
      // The mark counts among the first piece's 127 characters.
      {"\xEF\xBB\xBF" + long_line + long_line, 2},
  };
  TempDir dir;
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    write_file(dir.path("table"), text);
    load_table(dir.path("table"));
    set_piece(record, ":020000021000EC\n");
    decision.line = 99;
    static_cast<void>(convert(record));
    EXPECT_EQ(decision.line, line);
    close_read(table);
  }
}

// A table from a pipe is read once, as a file is; a segment that is no
// hexadecimal number cannot be searched for there, and its record, which is
// never rewritten anyway, is refused when the table may name it.
TEST(ConvertSegmentRecord, ReadsATableFromAPipeOnce) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string text = "\xEF\xBB\xBF" "1a00 b000\n1000 2000\nGG00 3000\n";
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  load_table("/dev/fd/" + std::to_string(ends[0]));
  const std::pair<std::string, std::string> cases[] = {
      {":020000021000EC\n", ":020000022000DC\n"},
      {":020000021a00E2\n", ":02000002B0004C\n"},
      {":020000021000EC\n", ":020000022000DC\n"},
      {":020000023000CC\n", ":020000023000CC\n"},
  };
  for (const auto& [before, after] : cases) {
    set_piece(record, before);
    EXPECT_EQ(convert(record), before == after ? ConvertResult::unchanged : ConvertResult::rewritten);
    EXPECT_EQ(std::string(record.text, record.length), after);
  }
  set_piece(record, ":02000002GG00EC\n");
  EXPECT_EQ(convert(record), ConvertResult::damaged_record);
  EXPECT_FALSE(decision.check.hex_digits);
  close_read(table);
  ::close(ends[0]);

  ASSERT_TRUE(velnor::open_for_reading(table, "/proc/self/mem"));
  EXPECT_EQ(velnor::load_conversion_table(table, table_piece, nullptr), velnor::TableLoad::read_failed);
  close_read(table);
  ASSERT_TRUE(velnor::open_for_reading(table, "/dev/zero"));
  EXPECT_EQ(velnor::load_conversion_table(table, table_piece, nullptr), velnor::TableLoad::too_long);
  close_read(table);
  // Every byte counts, the carriage returns that are dropped too: 64 MiB of
  // them is a table, one more is none.
  TempDir dir;
  std::string returns(velnor::kMaxTableBytes, '\r');
  write_file(dir.path("table"), returns);
  load_table(dir.path("table"));
  close_read(table);
  write_file(dir.path("table"), returns + "\r");
  ASSERT_TRUE(velnor::open_for_reading(table, dir.path("table").c_str()));
  EXPECT_EQ(velnor::load_conversion_table(table, table_piece, nullptr), velnor::TableLoad::too_long);
  close_read(table);
}

TEST(CheckSegmentRecord, TellsDigitsAndChecksum) {
  struct Case {
    std::string record;
    bool sound;
    bool hex_digits;
    int stated;
    int computed;
  };
  const Case cases[] = {
      {":020000021000EC\n", true, true, 0xEC, 0xEC},
      {":020000021000DC", false, true, 0xDC, 0xEC},
      {":020000021a00e2\n", true, true, 0xE2, 0xE2},
      {":02000002FFFFFE\n", true, true, 0xFE, 0xFE},
      {":020000021000E \n", false, false, 0, 0},
      {":02000002G000EC\n", false, false, 0, 0},
      {":02000002g000EC\n", false, false, 0, 0},
      {":02000002/000EC\n", false, false, 0, 0},
      {":02000002:000EC\n", false, false, 0, 0},
      {":02000002@000EC\n", false, false, 0, 0},
      {":0200000210`0EC\n", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    set_piece(record, c.record);
    velnor::SegmentRecordCheck check;
    EXPECT_EQ(velnor::check_segment_record(record, check), c.sound);
    EXPECT_EQ(check.hex_digits, c.hex_digits);
    if (c.hex_digits) {
      EXPECT_EQ(check.stated, c.stated);
      EXPECT_EQ(check.computed, c.computed);
    }
  }
}

// The copy loop's outcomes, each with what it has written by then.
struct CopyCase {
  const char* name;
  std::string input;  // a path when it starts with '/', else the input's bytes
  std::string table;  // likewise
  std::string output_path;
  velnor::CopyResult result;
  std::uint64_t table_line;
  std::uint64_t input_line;
  std::string written;
};

TEST(ConvertHexFile, StopsAtTheFirstFailureWithItsOutcome) {
  using velnor::CopyResult;
  std::string big;
  while (big.size() < 200000) big += ":020000021000EC\n:0100000055AA\n";
  // Input lines are counted by their line feeds, whichever way the copy
  // loop moves them: straight from buffer to buffer, or piece by piece (a
  // line longer than 127 characters, a carriage return of its own).
  std::string plain;
  std::string plain_crlf;
  for (int line = 0; line < 3000; ++line) {
    plain += ":0100000055AA\r\n";
    plain_crlf += ":0100000055AA\r\n";
  }
  plain += std::string(300, 'x') + "\n" + ":01\r00000055AA\n";
  plain_crlf += std::string(300, 'x') + "\r\n" + ":0100000055AA\r\n";
  const CopyCase cases[] = {
      {"complete", ":0100000055AA\n:020000021000EC\n", "1000 2000\n", "", CopyResult::complete, 0, 0,
       ":0100000055AA\r\n:020000022000DC\r\n"},
      {"input refused", "/proc/self/mem", "1000 2000\n", "", CopyResult::input_read_failed, 0, 0, ""},
      {"table refused", ":0100000055AA\n:020000021000EC\n", "/proc/self/mem", "", CopyResult::table_read_failed, 0,
       2, ":0100000055AA\r\n"},
      {"table without end", ":0100000055AA\n:020000021000EC\n", "/dev/zero", "", CopyResult::table_too_long, 0, 2,
       ":0100000055AA\r\n"},
      {"new segment not hexadecimal", ":0100000055AA\n:020000021000EC\n:00000001FF\n", "\n\n1000 30O0\n", "",
       CopyResult::invalid_new_segment, 3, 2, ":0100000055AA\r\n"},
      {"no new segment", ":020000021000EC\n", "\n1000 300\n", "", CopyResult::no_new_segment, 2, 1, ""},
      {"damaged record", ":0100000055AA\n:020000021000DC\n", "1000 2000\n", "", CopyResult::damaged_record, 1, 2,
       ":0100000055AA\r\n"},
      {"damaged record after many lines", plain + ":020000021000DC\n", "1000 2000\n", "",
       CopyResult::damaged_record, 1, 3003, plain_crlf},
      {"output refused", big, "1000 2000\n", "/dev/full", CopyResult::write_failed, 0, 1, ""},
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
    EXPECT_EQ(outcome.decision.line, c.table_line);
    if (c.result != CopyResult::write_failed) {
      EXPECT_EQ(outcome.input_line, c.input_line);
    }
    close_read(input);
    close_read(table);
    close_read(output);
    if (c.output_path.empty()) {
      EXPECT_EQ(velnor_test::read_file(output_path), c.written);
    }
  }
}

std::vector<std::string> findings;

void note_finding(const velnor::TableFinding& f) {
  using velnor::TableNote;
  const char* kind = "";
  switch (f.note) {
    case TableNote::repeated_segment: kind = "repeated"; break;
    case TableNote::start_address_kept: kind = "start address"; break;
    case TableNote::line_not_at_start: kind = "not at start"; break;
    case TableNote::unused_line: kind = "unused"; break;
    case TableNote::no_old_segments: kind = "no old segments"; break;
    case TableNote::no_segment_records: kind = "no segment records"; break;
    case TableNote::lone_carriage_returns: kind = "lone CR"; break;
    case TableNote::invalid_old_segment: kind = "invalid old segment"; break;
    case TableNote::hex_prefixes: kind = "0x"; break;
    case TableNote::start_address_in_data: kind = "start address in data"; break;
    case TableNote::repeated_address: kind = "repeated address"; break;
    case TableNote::unused_address: kind = "unused address"; break;
  }
  std::string text = std::string(kind) + " line " + std::to_string(f.line);
  if (f.note == TableNote::repeated_segment) text += " earlier " + std::to_string(f.earlier_line);
  if (f.note != TableNote::lone_carriage_returns && f.note != TableNote::no_segment_records &&
      f.note != TableNote::no_old_segments) {
    text.append(" ").append(f.segment, 4);
  }
  if (f.note == TableNote::start_address_kept || f.note == TableNote::line_not_at_start) {
    text.append(" ").append(f.new_segment, 4);
  }
  findings.push_back(text);
}

// Copies the folder's "in" to "out" through "table" with the table checks
// on, each finding noted in `findings`; the copy must complete.
void copy_noting_findings(const TempDir& dir) {
  static LineFile in;
  static LineFile out;
  ASSERT_TRUE(velnor::open_for_reading(in, dir.path("in").c_str()));
  ASSERT_TRUE(velnor::open_for_reading(table, dir.path("table").c_str()));
  ASSERT_TRUE(velnor::open_for_writing(out, dir.path("out").c_str()));
  findings.clear();
  EXPECT_EQ(velnor::convert_hex_file(in, out, table, record, table_piece, note_finding).result,
            velnor::CopyResult::complete);
  close_read(in);
  close_read(table);
  close_read(out);
}

// What the copy loop notices in the table, each once, without changing a
// byte of the output: as the table is read (at the first segment or start
// address record), at the records, and at the end of the run.
TEST(ConvertHexFile, ReportsWhatTheTableCannotDo) {
  const std::string table_text =
      "\xEF\xBB\xBF" "1000 2000 code\n"            // line 1
      "notes: free text\n"                            // 2
      "1000 3000 never used\n"                        // 3
      "2000\n"                                        // 4: no new segment, no record
      "abcd ABCD moves to itself\n"                   // 5
      "3000 4000\n"                                   // 6
      "ABCD 9999 never used\n"                        // 7
      "4000 zzzz\n"                                   // 8
      "1000 " + std::string(122, '-') + "5000 6000\n"  // 9: the second piece moves 5000
      "6000 7000\rnote 9000\r\n";                     // 10: one line, glued
  const std::string input =
      ":04000003300000126D\n"  // moved by line 6: reported
      ":04000003ABCD0012??\n"  // moved to itself: not reported
      ":040000034000000000\n"  // moved to no segment: not reported
      ":0400000330000012\n"    // too short to be read: not reported
      ":04000003300000126D\n"  // reported once
      ":020000021000EC\n"
      ":020000025000AC\n"      // moved by the second piece of line 9: reported
      ":020000025000AC\n";     // once
  TempDir dir;
  write_file(dir.path("in"), input);
  write_file(dir.path("table"), table_text);
  // A second copy in the same process finds the same: nothing of the first
  // one's table is left behind.
  for (int copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    copy_noting_findings(dir);
    const std::vector<std::string> expected = {
        "repeated line 3 earlier 1 1000",
        "repeated line 7 earlier 5 ABCD",
        "repeated line 9 earlier 1 1000",
        "lone CR line 10",
        "start address line 6 3000 4000",
        "not at start line 9 5000 6000",
        "unused line 4 2000",
        "unused line 5 ABCD",
        "unused line 6 3000",
        "unused line 8 4000",
        "unused line 10 6000",
    };
    EXPECT_EQ(findings, expected);
    std::string written = input;
    written.replace(written.find(":020000021000EC"), 15, ":020000022000DC");
    written.replace(written.find(":020000025000AC"), 15, ":0200000260009C");
    written.replace(written.find(":020000025000AC"), 15, ":0200000260009C");
    std::string crlf;
    for (const char c : written) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(velnor_test::read_file(dir.path("out")), crlf);
  }
}

// The findings about the table as a whole, at the end of a complete run.
TEST(ConvertHexFile, ReportsATableThatFitsNoRecord) {
  struct Case {
    const char* name;
    std::string input;
    std::string table;
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      {"no segment records, table never read", ":0100000055AA\n", "notes\n1000 2000\n",
       {"no segment records line 2"}},
      {"no segment records, table read for a start address", ":04000003300000126D\n", "\n\n1000 2000\n",
       {"no segment records line 3"}},
      {"no segment records, nothing named", ":0100000055AA\n", "notes\n0x1000 0x2000\n", {}},
      {"no old segments", ":020000021000EC\n", "0x1000 0x2000\n 1000 2000\n",
       {"0x line 1 1000", "invalid old segment line 2  100", "no old segments line 0"}},
      {"empty table", ":020000021000EC\n", "", {"no old segments line 0"}},
      {"a typo", ":020000021000EC\n", "1100 2000\n", {"unused line 1 1100"}},
      // Lines that read as conversions with a mistake in the old segment;
      // free text that does not is no finding.
      {"a letter O for a zero in the old segment", ":020000021000EC\n",
       "1000 2000\n2OOO 4000\n2ooo 4000\n", {"invalid old segment line 2 2OOO", "invalid old segment line 3 2OOO"}},
      {"after a byte order mark", ":020000021000EC\n", "\xEF\xBB\xBF" "1OOO 2000\n1000 2000\n",
       {"invalid old segment line 1 1OOO"}},
      {"blanks before a conversion", ":020000021000EC\n", "1000 2000\n 2000 4000\n\t\t2000 4000 data\n",
       {"invalid old segment line 2  200", "invalid old segment line 3 \t\t20"}},
      {"free text", ":020000021000EC\n",
       "1000 2000\nnotes 12 free\n  notes 1234\nHTOL is the new hotel board\n 2000 40\n", {}},
      {"free text with four digits in columns 5-8", ":020000021000EC\n", "1000 2000\nnote 1234\n",
       {"invalid old segment line 2 NOTE"}},
      {"every line used", ":020000021000EC\n:020000021000EC\n", "1000 2000\n", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.path("in"), c.input);
    write_file(dir.path("table"), c.table);
    copy_noting_findings(dir);
    EXPECT_EQ(findings, c.findings);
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
