// Table lines as people write them: what each one moves, which ones are
// refused for their notation, and the words that say what to write instead.
// The input holds segments 1000, 2000, ABCD and F000 (windows 0800 and 0801
// under --linear); each row is one table line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

using namespace velnor_test;

const char* const kSegments[] = {"1000", "2000", "ABCD", "F000"};
const char* const kWindows[] = {"0800", "0801"};

// The input, with each address record's value as `moved` gives it.
std::string image(bool linear, const std::string& old_value = "", const std::string& new_value = "") {
  std::string text;
  std::vector<const char*> values(linear ? std::begin(kWindows) : std::begin(kSegments),
                                  linear ? std::end(kWindows) : std::end(kSegments));
  for (const char* value : values) {
    const std::string shown = value == old_value ? new_value : value;
    text += rec((linear ? "02000004" : "02000002") + shown) + rec("0100000055");
  }
  return text + ":00000001FF\r\n";
}

struct LineRow {
  std::string line;     // the table line, without its line end
  std::string outcome;  // "OLD NEW" (the move it makes), "nothing", or "refused"
  std::string says;     // a part of standard error that must be there ("" for none)
  bool linear = false;
  bool shared = false;  // --shared-table
};

void run_lines(const std::vector<LineRow>& rows) {
  for (const LineRow& row : rows) {
    SCOPED_TRACE(row.line + (row.linear ? " (--linear)" : "") + (row.shared ? " (--shared-table)" : ""));
    Job job;
    write_file(job.in, image(row.linear));
    write_file(job.table, row.line + "\r\n");
    std::vector<std::string> args;
    if (row.linear) args.push_back("--linear");
    if (row.shared) args.push_back("--shared-table");
    args.insert(args.end(), {job.in, job.out, job.table});
    const RunResult run = run_velnor(args);
    if (row.outcome == "refused") {
      EXPECT_EQ(run.out, kIllegalEnd);
      EXPECT_FALSE(read_file(job.out).has_value());
    } else {
      EXPECT_EQ(run.out, kComplete);
      const std::string moved = row.outcome == "nothing" ? image(row.linear)
                                                         : image(row.linear, row.outcome.substr(0, 4),
                                                                 row.outcome.substr(5, 4));
      EXPECT_TRUE(read_file(job.out) == moved);
    }
    if (!row.says.empty()) {
      EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    } else if (row.outcome != "nothing" && row.outcome != "refused") {
      EXPECT_EQ(run.err, "");
    }
  }
}

// The lines of a table as people write them: separators, comments after
// the new segment in any form, and the notations that cannot be read as
// the table means them.
TEST(TableLines, AsPeopleWriteThem) {
  const std::string long_text(117, 'x');
  run_lines({
      {"1000 3000", "1000 3000", ""},
      {"1000 3000 code segment", "1000 3000", ""},
      {"1000-3000", "1000 3000", ""},
      {"1000-3000 comment", "1000 3000", ""},
      {"1000\t3000", "1000 3000", ""},
      {"1000\t3000\tcode", "1000 3000", ""},
      {"1000:3000", "1000 3000", ""},
      {"1000:3000 code", "1000 3000", ""},
      {"1000:3000 added by me", "1000 3000", ""},
      {"1000:3000 decade", "1000 3000", ""},
      {"1000:3000 code, rev 2024", "1000 3000", ""},
      {"1000:3000 boot code at FACE", "1000 3000", ""},
      {"1000:3000 moved from 1000", "1000 3000", ""},
      {"1000 3000: code segment", "1000 3000", ""},
      {"1000 3000; boot", "1000 3000", ""},
      {"1000 3000 # boot", "1000 3000", ""},
      {"1000 3000(boot)", "1000 3000", ""},
      {"1000 3000,boot", "1000 3000", ""},
      {"1000,3000", "1000 3000", ""},
      {"1000>3000", "1000 3000", ""},
      {"1000=3000", "1000 3000", ""},
      {"1000 3000   ", "1000 3000", ""},
      {"1000 3000 \xE2\x86\x92 ROM", "1000 3000", ""},
      {"1000 30001st part", "1000 3000", ""},
      {"1000 3000code", "1000 3000", ""},
      {"2000 4000 data segment, 2 KiB", "2000 4000", ""},
      {"abcd ef01", "ABCD EF01", ""},
      {"ABCD ef01 lower-case new segment", "ABCD EF01", ""},
      {"F000 F000 reset segment stays", "nothing", ""},
      {"1000:0000 5000:0000", "refused",
       ":1: error: '1000:0000 5000:0000' is written as segment:offset; the table takes the segments alone: write "
       "'1000 5000'"},
      {"1000:0000 5000:0000 boot", "refused", "write '1000 5000'"},
      {"1000:0000 -> 5000", "refused", "write '1000 5000'"},
      {"1000 3000:0100", "refused", "'1000 3000:0100' is written as segment:offset"},
      {"1000 50000", "refused", "for the segment of address 0x50000 write '1000 5000'"},
      {"1000 50000 code", "refused", "write '1000 5000'"},
      {"1000\t50001", "refused", "'1000\\x0950001': more digits follow the new segment; a segment is four "
                                 "hexadecimal digits\n"},
      {"1000 30001", "refused", "a segment is four hexadecimal digits\n"},
      {"1000 300000", "refused", "a segment is four hexadecimal digits\n"},
      {"10000 30000", "refused",
       "'10000 30000': the segments are written as addresses; a segment is four hexadecimal digits: write "
       "'1000 3000'"},
      // Quoted as typed; what to write in upper case; a cut quote says so.
      {"1000 5abc:0000", "refused", "'1000 5abc:0000' is written as segment:offset; the table takes the segments "
                                    "alone: write '1000 5ABC'"},
      {"1000:0000 5000:0000 with a long comment", "refused", "'1000:0000 5000:0000 with' (the start of the line)"},
      {"1000 30G0", "refused", "new segment '30G0' is not four hexadecimal digits"},
      {"08008000 08048000", "nothing", "no segment record has segment 0800"},
      {"0x1000 0x3000", "nothing", "the values are written with 0x, which the table does not take: write '1000 3000'"},
      {"; a comment line", "nothing", ""},
      {"# a comment line", "nothing", ""},
      {"", "nothing", ""},
      {" 1000 3000", "nothing", "old segment ' 100' is not four hexadecimal digits"},
      {"5000 6000 other board", "nothing", "no segment record has segment 5000"},
      // A table for other files too: a line that moves nothing here is never
      // an error, whatever its notation.
      {"9000 A0000 product B", "nothing", "", false, true},
      {"9000:0000 A000:0000 product B", "nothing", "", false, true},
      // The later piece of a line longer than a piece is read as a line of
      // its own, not checked for its notation.
      {"1000 3000 " + long_text + "5000 60000", "1000 3000", "no segment record has segment 5000"},
      // Under --linear, windows.
      {"0800 0804", "0800 0804", "", true},
      // Under --linear, addresses: the data from the old address on moves.
      {"08010000 08050000", "0801 0805", "", true},
      {"08008000 08048000 ; slot B", "0801 0805", "", true},
      {"0x08008000, 0x08048000", "0801 0805", "", true},
      {"0800 08040000", "refused", "for the window of address 0x08040000 write '0800 0804'", true},
      {"0x0800 0x0804", "nothing", "write '0800 0804'", true},
  });
}

// A table for the other kind of address record says which option fits:
// windows named without --linear, segments named with it.
TEST(TableLines, NameTheModeThatFits) {
  Job job;
  // An image as objcopy writes it: segment records below 1 MiB, type 04
  // records above.
  write_file(job.in, rec("020000021000") + rec("0100000055") + rec("020000040800") + rec("0100000055") +
                         ":00000001FF\r\n");
  write_file(job.table, "0800 0804\r\n");
  RunResult run = run_velnor({job.in, job.out, job.table});
  EXPECT_EQ(run.out, kComplete);
  EXPECT_NE(run.err.find("no segment record has segment 0800; this line moves nothing; the input's type 04 records "
                         "have window 0800: add --linear"),
            std::string::npos)
      << run.err;
  write_file(job.table, "1000 3000\r\n");
  run = run_velnor({"--linear", job.in, job.out, job.table});
  EXPECT_NE(run.err.find("no linear address record has window 1000; this line moves nothing; the input's segment "
                         "records (type 02) have segment 1000: without --linear the table moves them"),
            std::string::npos)
      << run.err;
  // A type 04 image below 1 MiB (nasm -f ith writes one): --linear moves it.
  write_file(job.in, rec("020000040000") + rec("0100000055") + ":00000001FF\r\n");
  run = run_velnor({job.in, job.out, job.table});
  EXPECT_NE(run.err.find("its type 04 records are moved with --linear"), std::string::npos) << run.err;
}

}  // namespace
