// End-to-end rows of the image check: where data lands, what it meets, the
// line named for it, and start addresses that follow their data, in both
// modes. Each row runs twice: as it is, and after a pad of 130 sound data
// records far from its addresses, so that its lines go the copy loop's
// quick way as well as the general one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

using namespace velnor_test;

// A data record of `count` bytes at `offset`.
std::string data(unsigned offset, unsigned count) {
  char head[16];
  std::snprintf(head, sizeof head, "%02X%04X00", count, offset);
  std::string digits = head;
  for (unsigned i = 0; i < count; ++i) digits += "A5";
  return rec(digits);
}

std::string segment(const char* value) { return rec("02000002" + std::string(value)); }
std::string window(const char* value) { return rec("02000004" + std::string(value)); }

const std::string kEnd = ":00000001FF\r\n";

// 130 lines of data far from every row's addresses: segment E000 (window
// C000 in linear mode), 16 bytes each.
std::string pad(bool linear) {
  std::string lines = linear ? window("C000") : segment("E000");
  for (unsigned i = 0; i < 129; ++i) lines += data(i * 16, 16);
  return lines;
}

struct ImageRow {
  const char* name;
  bool linear;
  bool move_start;
  std::string table;
  std::string in;
  std::string message;
  // The lines expected on standard error; {N} is line N of the row, moved
  // down by the pad; %I and %T the input and the table.
  std::string err = "";
  std::string out = "";  // kComplete: OutputHexFile as expected ("" for the input as it is)
  bool pad = true;  // false: the row is about what comes before any address record
  std::vector<std::string> options = {};  // more options
};

std::string expand(std::string text, const Job& job, unsigned shift) {
  for (std::size_t at; (at = text.find("%I")) != std::string::npos;) text.replace(at, 2, job.in);
  for (std::size_t at; (at = text.find("%T")) != std::string::npos;) text.replace(at, 2, job.table);
  for (std::size_t at; (at = text.find('{')) != std::string::npos;) {
    const std::size_t end = text.find('}', at);
    text.replace(at, end - at + 1, std::to_string(std::stoul(text.substr(at + 1, end - at - 1)) + shift));
  }
  return text;
}

void run_rows(const std::vector<ImageRow>& rows) {
  for (const ImageRow& row : rows) {
    for (const bool padded : {false, true}) {
      if (padded && !row.pad) continue;
      SCOPED_TRACE(std::string(row.name) + (padded ? ", after the pad" : ""));
      Job job;
      const std::string before = padded ? pad(row.linear) : "";
      write_file(job.in, before + row.in + kEnd);
      write_file(job.table, row.table);
      std::vector<std::string> args;
      if (row.linear) args.push_back("--linear");
      if (row.move_start) args.push_back("--move-start");
      args.insert(args.end(), row.options.begin(), row.options.end());
      args.insert(args.end(), {job.in, job.out, job.table});
      const RunResult run = run_velnor(args);
      expect_run(run, row.message, row.message == kComplete ? 0 : 255, expand(row.err, job, padded ? 130 : 0));
      if (row.message == kComplete) {
        EXPECT_EQ(read_file(job.out), before + (row.out.empty() ? row.in : row.out) + kEnd);
      } else {
        EXPECT_FALSE(read_file(job.out).has_value());
      }
    }
  }
}

// Moved data on other data is refused, with the line of that data named,
// wherever it lies; data beside other data is not.
TEST(Image, MovedDataOnOtherDataNamesItsLine) {
  run_rows({
      {"moved data on data that stays", true, false, "0800 0801\r\n",
       window("0801") + data(0, 16) + window("0800") + data(0, 16), kIllegalEnd,
       "%I:{4}: error: data at 0x08010000-0x0801000F, moved by line 1 of %T, overlaps data of line {2}; not written\n"},
      {"on data one byte into the next block", true, false, "0800 0801\r\n",
       window("0802") + data(0, 1) + window("0800") + data(0xFFF0, 17), kIllegalEnd,
       "%I:{4}: error: data at 0x08020000-0x08020000, moved by line 1 of %T, overlaps data of line {2}; not written\n"},
      {"on the part of a record past 4 GiB", true, false, "1000 0000\r\n",
       window("FFFF") + data(0xFFF8, 16) + window("1000") + data(4, 1), kIllegalEnd,
       "%I:{4}: error: data at 0x00000004-0x00000004, moved by line 1 of %T, overlaps data of line {2}; not written\n"},
      {"on the part of a record before 4 GiB", true, false, "1000 FFFF\r\n",
       window("FFFF") + data(0xFFF8, 16) + window("1000") + data(0xFFFA, 1), kIllegalEnd,
       "%I:{4}: error: data at 0xFFFFFFFA-0xFFFFFFFA, moved by line 1 of %T, overlaps data of line {2}; not written\n"},
      {"on the wrapped bytes of a record under a kept type 02 base", true, false, "0005 0001\r\n",
       segment("1000") + data(0xFFF8, 16) + window("0005") + data(4, 1), kIllegalEnd,
       "%I:{4}: error: data at 0x00010004-0x00010004, moved by line 1 of %T, overlaps data of line {2}; not written\n"},
      {"after a type 04 record with text behind it on a long line", true, false, "0801 0802\r\n",
       window("0802") + data(0, 16) + ":020000040801F1 " + std::string(150, 'x') + "\r\n" + data(0, 16), kIllegalEnd,
       "%I:{3}:16: warning: character ' ' is not a hexadecimal digit (1 line in all)\n"
       "%I:{4}: error: data at 0x08020000-0x0802000F, moved by line 1 of %T, overlaps data of line {2}; not written\n"},
      {"moved data that ends where a block begins", true, false, "0800 0801\r\n",
       window("0802") + data(0, 16) + window("0800") + data(0xFFF0, 16), kComplete, "", window("0802") + data(0, 16) +
       window("0801") + data(0xFFF0, 16)},
      {"data that stays on data that stays, from a block's first address", true, false, "",
       window("0800") + data(0, 16) + data(0, 4), kComplete,
       "%I:{3}: warning: data at 0x08000000-0x08000003 overlaps data of line {2} (1 line in all)\n"
       "VELNOR: %T: warning: no line begins with an old window of four hexadecimal digits, as in '0800 0804'; "
       "nothing was moved\n"},
      {"at a record's last byte", false, false, "1000 3000\r\n",
       segment("3000") + data(0, 16) + segment("1000") + data(15, 1), kIllegalEnd,
       "%I:{4}: error: data at 0x3000F-0x3000F, moved by line 1 of %T, overlaps data of line {2}; not written\n"},
      {"inside a block", false, false, "1000 3000\r\n",
       segment("3000") + data(0, 16) + data(16, 16) + data(32, 16) + segment("1000") + data(0x18, 1), kIllegalEnd,
       "%I:{6}: error: data at 0x30018-0x30018, moved by line 1 of %T, overlaps data of line {3}; not written\n"},
      {"across two blocks", false, false, "1000 3000\r\n",
       segment("3000") + data(0, 16) + data(0x20, 16) + segment("1000") + data(12, 24), kIllegalEnd,
       "%I:{5}: error: data at 0x3000C-0x3000F, moved by line 1 of %T, overlaps data of line {2}; not written\n"},
      {"after a blank line", false, false, "1000 3000\r\n",
       segment("3000") + "\r\n" + data(0, 16) + segment("1000") + data(5, 1), kIllegalEnd,
       "%I:{5}: error: data at 0x30005-0x30005, moved by line 1 of %T, overlaps data of line {3}; not written\n"},
      {"after a change of record length", false, false, "1000 3000\r\n",
       segment("3000") + data(0, 16) + data(16, 8) + data(24, 16) + segment("1000") + data(0x19, 1), kIllegalEnd,
       "%I:{6}: error: data at 0x30019-0x30019, moved by line 1 of %T, overlaps data of line {4}; not written\n"},
  });
}

// Data before the first address record lies in segment (window) 0000: the
// error names its first line, whatever the order of its addresses.
TEST(Image, SegmentZeroNamesItsFirstLine) {
  run_rows({
      {"segment mode", false, false, "0000 5000\r\n", data(0x100, 1) + data(0, 1) + segment("1000") + data(0, 1),
       kIllegalEnd,
       "%I:1: error: the data from here on lies in segment 0000, as no address record comes before it, and line 1 "
       "of %T moves segment 0000 to 5000, but no record holds it to be rewritten; add the record :020000020000FC "
       "before this line\n",
       "", false},
      {"linear mode", true, false, "0000 5000\r\n", data(0x100, 1) + data(0, 1) + window("0800") + data(0, 1),
       kIllegalEnd,
       "%I:1: error: the data from here on lies in window 0000, as no address record comes before it, and line 1 "
       "of %T moves window 0000 to 5000, but no record holds it to be rewritten; add the record :020000040000FA "
       "before this line\n",
       "", false},
  });
}

// With --move-start a start address follows its data to the edges of what
// its record can say.
TEST(Image, StartAddressesAtTheirEdges) {
  run_rows({
      {"a new CS of exactly FFFF", false, true, "1000 FFFF\r\n",
       segment("1000") + data(0, 16) + rec("0400000310000005"), kComplete, "",
       segment("FFFF") + data(0, 16) + rec("04000003FFFF0005")},
      {"a new CS below 0000", false, true, "2000 0100\r\n",
       segment("2000") + data(0, 16) + rec("040000031100F000"), kIllegalEnd,
       "%I:{3}: error: the start address 1100:F000 points into data that line 1 of %T moves to 0x01000, where no "
       "CS reaches with IP F000; not rewritten\n"},
      {"a start linear address into data moved past 4 GiB", true, true, "0800 FFFF\r\n",
       window("0800") + data(0xFFF0, 32) + rec("0400000508010008"), kIllegalEnd,
       "%I:{3}: error: the start address 0x08010008 points into data that line 1 of %T moves past 4 GiB; not "
       "rewritten\n"},
      {"an address that holds only data moved in from elsewhere", false, true, "1000 3000\r\n",
       segment("1000") + data(0, 16) + rec("0400000330000000"), kComplete, "",
       segment("3000") + data(0, 16) + rec("0400000330000000")},
      {"a line that moves a segment to itself", false, true, "1000 1000\r\n",
       segment("1000") + data(0, 16) + rec("0400000310000000"), kComplete, ""},
  });
}

// A record one digit longer than its byte count asks, whose digits still
// add up, is no sound record on either way through the copy loop.
TEST(Image, ARecordOneDigitLongIsWarnedOf) {
  const std::string sixteen = data(0, 16);
  const std::string longer = sixteen.substr(0, sixteen.size() - 2) + "0\r\n";
  run_rows({
      {"a 16-byte record and one digit more", false, false, "1000 1000\r\n", segment("1000") + longer, kComplete,
       "%I:{2}: warning: byte count 10 asks for 43 characters, the record has 44 (1 line in all)\n"},
  });
}

// Lines longer than a piece: each is judged on its own characters, the
// first one's that is no digit not carried into the next.
TEST(Image, LongLinesOneAfterAnother) {
  const std::string first = ":" + std::string(549, '1') + "G" + std::string(50, '1') + "\r\n";
  const std::string second = ":" + std::string(600, '1') + "\r\n";
  run_rows({
      {"two long lines in a row", false, false, "1000 1000\r\n", segment("1000") + first + second, kComplete,
       "%I:{2}:551: warning: this character is not a hexadecimal digit (1 line in all)\n"
       "%I:{3}: warning: byte count 11 asks for 45 characters, the record has 601 (1 line in all)\n"},
  });
}

// A later piece of a long line that begins like a segment record is
// rewritten as pieces are, yet is no record: --verbose counts nothing of
// it, and its segment is none of the input's for the typo hint.
TEST(Image, ARecordPrefixInALaterPieceIsNoRecord) {
  const std::string line = std::string(127, 'x') + ":020000022000DC\r\n";
  const std::string moved = std::string(127, 'x') + ":020000024000BC\r\n";
  run_rows({
      {"a segment record's prefix in a later piece", false, false, "1000 3000\r\n2000 4000\r\n2100 5000\r\n",
       segment("1000") + data(0, 1) + line, kComplete,
       "%I:{3}: warning: the line does not begin with ':' (1 line in all)\n"
       "%T:3: warning: no segment record has segment 2100; this line moves nothing\n"
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "VELNOR: 1 table line moved 1 segment record and 1 data byte\n",
       segment("3000") + data(0, 1) + moved, true, {"--verbose"}},
  });
}

// --verbose counts what each line moved: data under a window that stays,
// at the new base of the last move, is not counted with it.
TEST(Image, VerboseCountsOnlyMovedData) {
  run_rows({
      {"an unmoved window at the last move's new base", true, false, "0800 0900\r\n",
       window("0800") + data(0, 16) + window("0900") + data(0x100, 16) + data(0x110, 16), kComplete,
       "%T:1: 0800 -> 0900: 1 record, 0x08000000-0x0800000F -> 0x09000000-0x0900000F\n"
       "VELNOR: 1 table line moved 1 linear address record and 16 data bytes\n",
       window("0900") + data(0, 16) + window("0900") + data(0x100, 16) + data(0x110, 16), true, {"--verbose"}},
  });
}

// An address record the table moves may come any number of times.
TEST(Image, AWindowRecordRepeatedPast65536Times) {
  std::string in;
  std::string out;
  for (unsigned i = 0; i < 70000; ++i) {
    in += window("0800");
    out += window("0900");
  }
  in += data(0, 16);
  out += data(0, 16);
  Job job;
  write_file(job.in, in + kEnd);
  write_file(job.table, "0800 0900\r\n");
  expect_run(run_velnor({"--linear", job.in, job.out, job.table}), kComplete, 0);
  EXPECT_TRUE(read_file(job.out) == out + kEnd);
}

}  // namespace
