// End-to-end tests of the options before the three files: the forms of the
// command line, --strict, --verbose and --move-start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "image/placed_addresses.h"
#include "test_files.h"

namespace {

using namespace velnor_test;
using namespace std::string_literals;

// %I, %O and %T stand for the job's input, output and table.
std::string with_paths(std::string text, const Job& job) {
  for (const auto& [mark, path] : {std::pair{"%I", job.in}, std::pair{"%O", job.out}, std::pair{"%T", job.table}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, path);
  }
  return text;
}

std::vector<std::string> with_paths(const std::vector<std::string>& args, const Job& job) {
  std::vector<std::string> all;
  for (const std::string& arg : args) all.push_back(with_paths(arg, job));
  return all;
}

const std::string kEnd = ":00000001FF\r\n";
const std::string kSeg1000 = ":020000021000EC\r\n";
const std::string kSeg2000 = ":020000022000DC\r\n";
const std::string kData = ":0100000055AA\r\n";
// One segment moved, 1000 to 3000, with nothing to note.
const std::string kIn = kSeg1000 + kData + kEnd;
const std::string kMoved = ":020000023000CC\r\n" + kData + kEnd;
const std::string kTable = "1000 3000\r\n";
const std::string kOlder = "older output\r\n";

struct FormCase {
  const char* name;
  std::vector<std::string> args;  // %I, %O, %T: the job's files
  std::string message;            // kComplete: the moved image is written
  std::string err = "";
};

// Options come before the three files, in any order and combined; "--"
// ends them. Anything else is a wrong command line, as a wrong number of
// arguments is: the usage text, -1, and no file touched. Three arguments
// are three file names, whatever they are called.
TEST(Options, CommandLineForms) {
  const FormCase cases[] = {
      {"no option", {"%I", "%O", "%T"}, kComplete},
      {"--strict", {"--strict", "%I", "%O", "%T"}, kComplete},
      {"--move-start", {"--move-start", "%I", "%O", "%T"}, kComplete},
      {"--shared-table", {"--shared-table", "%I", "%O", "%T"}, kComplete},
      {"all three, one order", {"--strict", "--move-start", "--verbose", "%I", "%O", "%T"}, kComplete,
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "VELNOR: 1 table line moved 1 segment record and 1 data byte\n"},
      {"all three, another order, one twice", {"--verbose", "--move-start", "--strict", "--verbose", "%I", "%O", "%T"},
       kComplete,
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "VELNOR: 1 table line moved 1 segment record and 1 data byte\n"},
      {"-- alone before the files", {"--", "%I", "%O", "%T"}, kComplete},
      {"-- after an option", {"--strict", "--", "%I", "%O", "%T"}, kComplete},
      {"an unknown option", {"--bogus", "%I", "%O", "%T"}, kUsage, "VELNOR: unknown option '--bogus'\n"},
      {"an option in upper case", {"--STRICT", "%I", "%O", "%T"}, kUsage, "VELNOR: unknown option '--STRICT'\n"},
      {"an option with a value", {"--strict=1", "%I", "%O", "%T"}, kUsage,
       "VELNOR: unknown option '--strict=1'\n"},
      {"a short option", {"-s", "%I", "%O", "%T"}, kUsage, "VELNOR: unknown option '-s'\n"},
      // A lone dash is a file name, the fourth here.
      {"a lone dash", {"-", "%I", "%O", "%T"}, kUsage},
      {"an option after the files", {"%I", "%O", "%T", "--strict"}, kUsage,
       "VELNOR: option '--strict' must come before the files\n"},
      {"an option between the files", {"%I", "--strict", "%O", "%T"}, kUsage,
       "VELNOR: option '--strict' must come before the files\n"},
      {"an option after --", {"--", "--strict", "%I", "%O", "%T"}, kUsage,
       "VELNOR: option '--strict' follows '--', which ends the options; it must come before it\n"},
      {"options and two files", {"--strict", "--verbose", "%I", "%O"}, kUsage},
      {"an option and four files", {"--strict", "%I", "%O", "%T", "%T"}, kUsage},
      {"an option alone", {"--strict"}, kUsage},
      {"-- alone", {"--"}, kUsage},
      {"--help with an option", {"--strict", "--help"}, kUsage, "VELNOR: option '--help' must be the only argument\n"},
      {"--version with an option", {"--version", "--strict"}, kUsage,
       "VELNOR: option '--version' must be the only argument\n"},
      {"--help before the files", {"--help", "--strict", "%I", "%O", "%T"}, kUsage,
       "VELNOR: option '--help' must be the only argument\n"},
      // Three arguments: three files, the first of them named "--strict".
      {"three arguments are three files", {"--strict", "%O", "%T"}, "Can't open InputHexFile\r\n",
       "VELNOR: --strict: cannot open: No such file or directory\n"
       "VELNOR: three arguments are always the three files, so '--strict' was taken as InputHexFile: is a file "
       "missing? (options come before all three files)\n"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, kIn);
    write_file(job.table, kTable);
    write_file(job.out, kOlder);
    expect_run(run_velnor(with_paths(c.args, job)), c.message, c.message == kComplete ? 0 : 255,
               with_paths(c.err, job));
    EXPECT_EQ(read_file(job.out), c.message == kComplete ? kMoved : kOlder);
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  }
}

// "--" lets a file whose name begins with '-' be given with options.
TEST(Options, FilesNamedLikeOptionsAfterTheDoubleDash) {
  TempDir dir;
  write_file(dir.path("-in.hex"), kIn);
  write_file(dir.path("--strict"), kTable);
  const RunOptions here{.working_directory = dir.path("")};
  expect_run(run_velnor({"--strict", "--", "-in.hex", "-out.hex", "--strict"}, here), kComplete, 0);
  EXPECT_EQ(read_file(dir.path("-out.hex")), kMoved);
  // Without "--" the first name is an option that does not exist.
  expect_run(run_velnor({"--strict", "-in.hex", "-other.hex", "--strict"}, here), kUsage, 255,
             "VELNOR: unknown option '-in.hex'\n");
  EXPECT_FALSE(read_file(dir.path("-other.hex")));
}

// A mistyped option is named on standard error, with the one option it was
// meant to be where exactly one is an edit away: a character added,
// dropped or changed, or two neighbours swapped. The usage text and -1 stay,
// and no file is touched.
TEST(Options, MistypedOptionIsNamed) {
  const struct {
    const char* typed;
    const char* meant;  // null: no option is one edit away
  } cases[] = {
      {"--strcit", "--strict"},          {"--stric", "--strict"},           {"--sttrict", "--strict"},
      {"--verbise", "--verbose"},        {"--move_start", "--move-start"},  {"--shared-tabel", "--shared-table"},
      {"-strict", "--strict"},           {"--hlep", "--help"},              {"--shared", nullptr},
      {"--strictly", nullptr},           {"--trcit", nullptr},              {"---", nullptr},
      {"-\xE9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Job job;
    write_file(job.in, kIn);
    write_file(job.table, kTable);
    write_file(job.out, kOlder);
    std::string err = "VELNOR: unknown option '"s + (c.typed == "-\xE9"s ? "-\\xE9" : c.typed) + "'";
    if (c.meant != nullptr) err += "; did you mean '"s + c.meant + "'?";
    expect_run(run_velnor({c.typed, job.in, job.out, job.table}), kUsage, 255, err + "\n");
    EXPECT_EQ(read_file(job.out), kOlder);
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  }
}

struct WarningCase {
  const char* name;
  std::string table;
  std::string in;
  std::string warnings;  // standard error without --strict; %I, %T as above
};

// Every kind of warning: without --strict the run completes with it; with
// --strict it is shown as an error, the run ends Illegal End and
// OutputHexFile stays as it was.
TEST(Options, StrictFailsOnEveryWarning) {
  const std::string seg_1000_data = kSeg1000 + kData;
  std::string repeated;
  std::string repeated_warnings;
  for (int line = 1; line <= 22; ++line) {
    repeated += kTable;
    if (line >= 2 && line <= 21) {
      repeated_warnings +=
          "%T:" + std::to_string(line) + ": warning: segment 1000 is already taken by line 1; this line is never used\n";
    }
  }
  repeated_warnings += "VELNOR: 1 more warning not shown\n";
  const WarningCase cases[] = {
      {"a repeated old segment", kTable + "1000 4000\r\n", kIn,
       "%T:2: warning: segment 1000 is already taken by line 1; this line is never used\n"},
      {"more warnings than are shown", repeated, kIn, repeated_warnings},
      {"a start address record left in a moved segment", kTable, seg_1000_data + rec("0400000310000012") + kEnd,
       "%T:1: warning: the start address record's CS 1000 stays as it is, though this line moves segment 1000 to "
       "3000 (--move-start moves it too)\n"},
      {"a new segment from character 128 on", std::string(127, '-') + "1000 3000\r\n", kIn,
       "%T:1: warning: segment 1000 is moved to 3000 by text from character 128 on of this line: lines are read 127 "
       "characters at a time\n"},
      {"a table line that moves nothing", kTable + "1100 4000\r\n", kIn,
       "%T:2: warning: no segment record has segment 1100; this line moves nothing\n"},
      {"no old segment in the table", " 1000 3000\r\n", kIn,
       "%T:1: warning: old segment ' 100' is not four hexadecimal digits; this line moves nothing\n"
       "VELNOR: %T: warning: no line begins with an old segment of four hexadecimal digits, as in '1000 2000'; "
       "nothing was moved\n"},
      {"an input of type 04 records", kTable, ":020000040001F9\r\n" + kData + kEnd,
       "VELNOR: %I: warning: no segment record (type 02) to move, though line 1 of %T names a segment; its type 04 "
       "records are moved with --linear, the table naming their windows ('0800 0804' moves 0x08000000 to "
       "0x08040000)\n"},
      {"a carriage return alone in the table", "1000 3000\rnote\r", kIn,
       "%T:1: warning: carriage returns that no line feed follows join lines here (classic Mac OS line ends); save "
       "the table with LF or CR LF line ends\n"},
      {"text after a Ctrl-Z in the table", kTable + "\x1A" "2000 4000\r\n", kIn,
       "%T: warning: 11 bytes after the Ctrl-Z were not read\n"},
      {"a line that is no record", kTable, seg_1000_data + "hello\r\n" + kEnd,
       "%I:3: warning: the line does not begin with ':' (1 line in all)\n"},
      {"a character that is no hexadecimal digit", kTable, seg_1000_data + ":010010005GAA\r\n" + kEnd,
       "%I:3:11: warning: character 'G' is not a hexadecimal digit (1 line in all)\n"},
      {"a record cut short", kTable, seg_1000_data + ":1000\r\n" + kEnd,
       "%I:3: warning: record of 5 characters; the shortest record has 11 (1 line in all)\n"},
      {"a wrong checksum", kTable, seg_1000_data + ":0100100055AB\r\n" + kEnd,
       "%I:3: warning: checksum AB, the bytes give 9A (1 line in all)\n"},
      {"an unknown record type", kTable, seg_1000_data + rec("00000006") + kEnd,
       "%I:3: warning: unknown record type 06 (1 line in all)\n"},
      {"a record of the wrong size", kTable, seg_1000_data + rec("03000002100000") + kEnd,
       "%I:3: warning: record type 02 with byte count 03; it takes 02 (1 line in all)\n"},
      {"a record after the end-of-file record", kTable, kIn + kData,
       "%I:4: warning: record after the end-of-file record of line 3 (1 line in all)\n"},
      {"data on occupied addresses, nothing moved", kTable, seg_1000_data + kSeg2000 + kData + kData + kEnd,
       "%I:5: warning: data at 0x20000-0x20000 overlaps data of line 4 (1 line in all)\n"},
      {"moved data past the first MiB", "1000 FFFF\r\n", kSeg1000 + rec("0110000055") + kEnd,
       "%I:2: warning: moved data at 0x100FF0 lies past the first MiB (1 line in all)\n"},
      {"a block split by a move", "2000 8000\r\n",
       kSeg2000 + rec("10FFF000000102030405060708090A0B0C0D0E0F") + rec("020000023000") +
           rec("10000000101112131415161718191A1B1C1D1E1F") + kEnd,
       "%I:3: warning: data runs on from segment 2000 into segment 3000 at 0x30000, and line 1 of %T moves the two "
       "apart: the block is split (1 line in all)\n"},
      {"a likely typo in the old segment", kTable + "2100 4000\r\n", seg_1000_data + kSeg2000 + kData + kEnd,
       "%T:2: warning: no segment record has segment 2100; this line moves nothing, yet segment 2000 of %I:3, one "
       "digit away, is not moved: a typo?\n"},
      {"data past the first MiB and no segment record", kTable, ":020000040010EA\r\n" + kData + kEnd,
       "VELNOR: %I: warning: no segment record (type 02) to move, though line 1 of %T names a segment; its data "
       "reaches 0x100000, past the first MiB, which segment records cannot address; its type 04 records are moved "
       "with --linear, the table naming their windows ('0800 0804' moves 0x08000000 to 0x08040000)\n"},
      {"no end-of-file record", kTable, seg_1000_data, "%I:2: warning: no end-of-file record (:00000001FF)\n"},
      {"text after a Ctrl-Z", kTable, kIn + "\x1A;" + kData.substr(1),
       "%I:4: warning: 15 bytes after the Ctrl-Z were not copied\n"},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    write_file(job.out, kOlder);
    const std::string warnings = with_paths(c.warnings, job);
    expect_run(run_velnor({job.in, job.out, job.table}), kComplete, 0, warnings);
    ASSERT_NE(read_file(job.out), kOlder);

    write_file(job.out, kOlder);
    std::string errors = warnings;
    for (std::size_t at; (at = errors.find(": warning: ")) != std::string::npos;) errors.replace(at, 11, ": error: ");
    for (std::size_t at; (at = errors.find(" more warning")) != std::string::npos;) errors.replace(at, 13, " more error");
    expect_run(run_velnor({"--strict", job.in, job.out, job.table}), kIllegalEnd, 255, errors);
    EXPECT_EQ(read_file(job.out), kOlder);
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  }
}

// A sound run is the same with --strict: nothing on standard error. The
// example's start address lies in the code it moves, so it is sound with
// --move-start.
TEST(Options, StrictPassesASoundImage) {
  const std::string examples = VELNOR_EXAMPLES;
  Job job;
  expect_run(run_velnor({"--strict", "--move-start", examples + "/ROM.HEX", job.out, examples + "/VELNOR.DAT"}),
             kComplete, 0);
  TempDir plain;
  const std::string plain_out = plain.path("out.hex");
  expect_run(run_velnor({"--move-start", examples + "/ROM.HEX", plain_out, examples + "/VELNOR.DAT"}), kComplete, 0);
  EXPECT_EQ(read_file(job.out), read_file(plain_out));
}

struct VerboseCase {
  const char* name;
  std::string table;
  std::string in;
  std::string err;  // %I, %T as above
};

// --verbose: after a complete run, one line for each table line that moved
// something, in the table's order, with its ranges before and after, then
// the totals; standard output and OutputHexFile as without it.
TEST(Options, VerboseTellsWhatEachTableLineMoved) {
  const std::string data_1000_0 = data_record(0x0000) + "\r\n";
  const std::string data_1000_10 = data_record(0x0010) + "\r\n";
  std::string five_gaps;
  for (unsigned offset : {0x000u, 0x100u, 0x200u, 0x300u, 0x400u}) five_gaps += data_record(offset) + "\r\n";
  const VerboseCase cases[] = {
      {"a two-segment image, records of 16 bytes merged", "1000 3000\r\n2000 4000\r\n",
       kSeg1000 + data_1000_0 + data_1000_10 + kSeg2000 + data_1000_0 + kEnd,
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x1001F -> 0x30000-0x3001F\n"
       "%T:2: 2000 -> 4000: 1 record, 0x20000-0x2000F -> 0x40000-0x4000F\n"
       "VELNOR: 2 table lines moved 2 segment records and 48 data bytes\n"},
      {"lines in the table's order, not the input's", "2000 4000\r\n1000 3000\r\n",
       kSeg1000 + kData + kSeg2000 + kData + kEnd,
       "%T:1: 2000 -> 4000: 1 record, 0x20000-0x20000 -> 0x40000-0x40000\n"
       "%T:2: 1000 -> 3000: 1 record, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "VELNOR: 2 table lines moved 2 segment records and 2 data bytes\n"},
      {"a table line that moves nothing", kTable + "1100 5000\r\n", kIn,
       "%T:2: warning: no segment record has segment 1100; this line moves nothing\n"
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "VELNOR: 1 table line moved 1 segment record and 1 data byte\n"},
      {"two records of one segment, an unmoved one between, contiguous", kTable,
       kSeg1000 + rec("0100000011") + ":020000020000FC\r\n" + rec("0100000022") + kSeg1000 + rec("0100010033") + kEnd,
       "%T:1: 1000 -> 3000: 2 records, 0x10000-0x10001 -> 0x30000-0x30001\n"
       "VELNOR: 1 table line moved 2 segment records and 2 data bytes\n"},
      {"data in the wrong order still merges", kTable, kSeg1000 + data_1000_10 + data_1000_0 + kEnd,
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x1001F -> 0x30000-0x3001F\n"
       "VELNOR: 1 table line moved 1 segment record and 32 data bytes\n"},
      {"a record that bridges two ranges joins them", kTable,
       kSeg1000 + data_1000_0 + data_record(0x0020) + "\r\n" + data_1000_10 + kEnd,
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x1002F -> 0x30000-0x3002F\n"
       "VELNOR: 1 table line moved 1 segment record and 48 data bytes\n"},
      // Its first record goes through the fast copy (130 blank lines
      // follow), its last one does not.
      {"an unmoved segment at the moved one's new base moves nothing", kTable,
       kSeg1000 + kData + ":020000023000CC\r\n" + rec("0100100022") + std::string(130, '\n') + kSeg1000 +
           ":020000023000CC\r\n" + rec("0100200033") + kEnd,
       "%T:1: 1000 -> 3000: 2 records, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "VELNOR: 1 table line moved 2 segment records and 1 data byte\n"},
      {"gaps between the data, more ranges than are listed", "1000 0FF0\r\n", kSeg1000 + five_gaps + kEnd,
       "%T:1: 1000 -> 0FF0: 1 record, 0x10000-0x1000F, 0x10100-0x1010F, 0x10200-0x1020F, 0x10300-0x1030F, ... -> "
       "0x0FF00-0x0FF0F, 0x10000-0x1000F, 0x10100-0x1010F, 0x10200-0x1020F, ...\n"
       "VELNOR: 1 table line moved 1 segment record and 80 data bytes\n"},
      {"an offset that wraps inside its 64 KiB", kTable,
       kSeg1000 + rec("10FFF80000112233445566778899AABBCCDDEEFF") + kEnd,
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x10007, 0x1FFF8-0x1FFFF -> 0x30000-0x30007, 0x3FFF8-0x3FFFF\n"
       "VELNOR: 1 table line moved 1 segment record and 16 data bytes\n"},
      {"a moved segment without data", kTable + "2000 4000\r\n", kSeg1000 + kSeg2000 + kData + kEnd,
       "%T:1: 1000 -> 3000: 1 record, no data\n"
       "%T:2: 2000 -> 4000: 1 record, 0x20000-0x20000 -> 0x40000-0x40000\n"
       "VELNOR: 2 table lines moved 2 segment records and 1 data byte\n"},
      {"a line that rewrites a segment to itself moves nothing", "1000 1000\r\n", kIn,
       "VELNOR: 0 table lines moved 0 segment records and 0 data bytes\n"},
      {"data after the end-of-file record is not placed", kTable, kIn + kSeg1000 + kData,
       "%I:4: warning: record after the end-of-file record of line 3 (2 lines in all)\n"
       "%T:1: 1000 -> 3000: 2 records, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "VELNOR: 1 table line moved 2 segment records and 1 data byte\n"},
      {"moved past the first MiB", "1000 FFFF\r\n", kSeg1000 + rec("0110000055") + kEnd,
       "%I:2: warning: moved data at 0x100FF0 lies past the first MiB (1 line in all)\n"
       "%T:1: 1000 -> FFFF: 1 record, 0x11000-0x11000 -> 0x100FF0-0x100FF0\n"
       "VELNOR: 1 table line moved 1 segment record and 1 data byte\n"},
      // A run that does not complete tells nothing of what moved.
      {"a failed run", kTable + "2000 3000\r\n", kSeg1000 + kData + kSeg2000 + kData + kEnd,
       "%I:4: error: data at 0x30000-0x30000, moved by line 2 of %T, overlaps data of line 2, moved by line 1 of "
       "%T; not written\n"},
  };
  for (const VerboseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    const RunResult plain = job.run();
    const auto plain_out = read_file(job.out);
    const RunResult verbose = run_velnor({"--verbose", job.in, job.out, job.table});
    expect_run(verbose, plain.out, plain.status, with_paths(c.err, job));
    EXPECT_EQ(read_file(job.out), plain_out);
  }
}

// The ranges --verbose gives after the move are where srec_cat finds the
// data of the moved image, when the table moves all of it.
TEST(Options, VerboseRangesAreWhereSrecordFindsTheData) {
  if (std::system("command -v srec_info >/dev/null 2>&1") != 0) GTEST_SKIP() << "srecord is not installed";
  Job job;
  std::string in = kSeg1000;
  for (unsigned offset = 0; offset < 0x200; offset += 16) in += data_record(offset) + "\r\n";
  in += data_record(0x1000) + "\r\n" + kSeg2000;
  for (unsigned offset = 0x8000; offset < 0x8100; offset += 16) in += data_record(offset) + "\r\n";
  in += segment_record(0xF000) + "\r\n" + data_record(0xFFF0) + "\r\n" + kEnd;
  write_file(job.in, in);
  write_file(job.table, "2000 4000\r\n1000 3000\r\nF000 E000\r\n");
  const RunResult run = run_velnor({"--verbose", job.in, job.out, job.table});
  ASSERT_EQ(run.out, kComplete) << run.err;

  // The ranges after each "->", merged as srec_info shows them.
  std::vector<std::pair<unsigned long, unsigned long>> ranges;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t arrow = line.rfind(" -> ");
    if (line.rfind("VELNOR:", 0) == 0 || arrow == std::string::npos) continue;
    std::istringstream after(line.substr(arrow + 4));
    for (std::string range; std::getline(after, range, ',');) {
      const std::size_t dash = range.find('-');
      ranges.emplace_back(std::stoul(range.substr(0, dash), nullptr, 16), std::stoul(range.substr(dash + 1), nullptr, 16));
    }
  }
  std::sort(ranges.begin(), ranges.end());
  std::string expected;
  for (std::size_t i = 0; i < ranges.size();) {
    unsigned long first = ranges[i].first, last = ranges[i].second;
    for (++i; i < ranges.size() && ranges[i].first <= last + 1; ++i) last = std::max(last, ranges[i].second);
    char text[40];
    std::snprintf(text, sizeof text, "%06lX - %06lX\n", first, last);
    expected += text;
  }
  ASSERT_EQ(ranges.size(), 4u) << run.err;

  const std::string info = job.dir.path("info.txt");
  const std::string command = "srec_info '" + job.out + "' -intel > '" + info + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // "Data:   030000 - 0301FF" and the ranges below it.
  std::string shown;
  std::istringstream report(*read_file(info));
  bool data = false;
  for (std::string line; std::getline(report, line);) {
    if (line.rfind("Data:", 0) == 0) {
      data = true;
      line.erase(0, 5);
    }
    if (!data) continue;
    const std::size_t start = line.find_first_of("0123456789ABCDEF");
    if (start != std::string::npos) shown += line.substr(start) + "\n";
  }
  EXPECT_EQ(shown, expected);
}

struct MoveStartCase {
  const char* name;
  std::string table;
  std::string in;
  std::string message;
  std::string out;  // kComplete: OutputHexFile afterwards; else it stays kOlder
  std::string err;  // %I, %T as above
};

// --move-start: a start segment address record (type 03, CS:IP) whose CS a
// table line moves gets the new CS and a fresh checksum, by the rules of a
// segment record; without it the record stays, with a warning.
TEST(Options, MoveStartMovesTheEntryPoint) {
  const std::string start_1000 = rec("0400000310000012");
  const std::string start_3000 = rec("0400000330000012");
  const std::string image = kSeg1000 + kData;
  // Code at 0x12340, under segment 1000, and a start address 1234:0000.
  const std::string code = kSeg1000 + rec("10234000000102030405060708090A0B0C0D0E0F");
  const std::string start_1234 = rec("0400000312340000");
  const MoveStartCase cases[] = {
      {"a start address moved with its code", kTable, image + start_1000 + kEnd, kComplete,
       ":020000023000CC\r\n" + kData + start_3000 + kEnd, ""},
      {"the first deciding line, a lower-case checksum", "1000 3000\r\n1000 4000\r\n",
       image + ":0400000310000012d7\r\n" + kEnd, kComplete, ":020000023000CC\r\n" + kData + start_3000 + kEnd,
       "%T:2: warning: segment 1000 is already taken by line 1; this line is never used\n"},
      {"an IP of its own and a lower-case table", "1000 3abc\r\n", image + rec("0400000310001234") + kEnd,
       kComplete, segment_record(0x3ABC) + "\r\n" + kData + rec("040000033ABC1234") + kEnd, ""},
      // Only the segment and the checksum are written anew; the checksum
      // counts the IP's lower-case digits at their value.
      {"an IP in lower case", kTable, image + ":040000031000000aDF\r\n" + kEnd, kComplete,
       ":020000023000CC\r\n" + kData + ":040000033000000aBF\r\n" + kEnd, ""},
      {"a start address no line moves", kTable, image + rec("0400000320000012") + kEnd, kComplete,
       ":020000023000CC\r\n" + kData + rec("0400000320000012") + kEnd, ""},
      {"a start address before any segment record", kTable, start_1000 + image + kEnd, kComplete,
       start_3000 + ":020000023000CC\r\n" + kData + kEnd, ""},
      {"a start address record a character short stays", kTable,
       image + start_1000.substr(0, 18) + "\r\n" + kEnd, kComplete,
       ":020000023000CC\r\n" + kData + start_1000.substr(0, 18) + "\r\n" + kEnd,
       "%I:3: warning: byte count 04 asks for 19 characters, the record has 18 (1 line in all)\n"},
      {"a damaged start address is refused", kTable, image + ":0400000310000012D8\r\n" + kEnd, kIllegalEnd, "",
       "%I:3: warning: checksum D8, the bytes give D7 (1 line in all)\n"
       "%I:3: error: start address record checksum is 0xD8, its bytes give 0xD7; not rewritten\n"},
      {"a start address with a digit that is no digit", kTable + "G000 4000\r\n",
       image + ":04000003G0000012D7\r\n" + kEnd, kIllegalEnd, "",
       "%I:3:10: warning: character 'G' is not a hexadecimal digit (1 line in all)\n"
       "%T:2: warning: old segment 'G000' is not four hexadecimal digits; this line moves nothing\n"
       "%I:3: error: start address record ':04000003G0000012D7' holds characters that are not hexadecimal digits; "
       "not rewritten\n"},
      {"a start address whose line has no valid new segment", "2000 4000\r\n1000 3\t00\r\n",
       start_1000 + kEnd, kIllegalEnd, "", "%T:2: error: new segment '3\\x0900' is not four hexadecimal digits\n"},
      {"a start address whose line has no new segment", "1000\r\n", start_1000 + kEnd, kIllegalEnd, "",
       "%T:1: error: no new segment for segment '1000': the line ends before its 9th character\n"},
      // Where the start address points, CS × 16 + IP, decides once data lies
      // there: the CS moves by that data's move and the IP stays.
      {"a start address with a CS of its own, in moved code", kTable, code + start_1234 + kEnd, kComplete,
       ":020000023000CC\r\n" + code.substr(17) + rec("0400000332340000") + kEnd, ""},
      {"the same, though the line that names its CS says otherwise", kTable + "1234 5000\r\n",
       code + start_1234 + kEnd, kComplete,
       ":020000023000CC\r\n" + code.substr(17) + rec("0400000332340000") + kEnd,
       "%T:1: warning: the start address 1234:0000 points into data of %I:2, which this line moves: moved to "
       "3234:0000; line 2, which names its CS, moves segment 1234 to 5000, which the data overrules\n"
       "%T:2: warning: no segment record has segment 1234; this line moves nothing\n"},
      {"a start address in data that stays, though its CS is named", "1000 3000\r\n1F00 4000\r\n",
       image + kSeg2000 + kData + rec("040000031F001000") + kEnd, kComplete,
       ":020000023000CC\r\n" + kData + kSeg2000 + kData + rec("040000031F001000") + kEnd,
       "%T:2: warning: the start address 1F00:1000 points into data of %I:4, which no table line moves: it stays as "
       "it is, though this line moves segment 1F00 to 4000\n"
       "%T:2: warning: no segment record has segment 1F00; this line moves nothing\n"},
      // The start address follows its data whatever the records' lengths
      // and alignment: 8-byte records, 16 bytes 8 off a paragraph.
      {"a start address into 8-byte records", kTable,
       kSeg1000 + rec("080000000000000000000000") + rec("080008000000000000000000") +
           rec("080010000000000000000000") + rec("080018000000000000000000") + rec("0400000310010000") + kEnd,
       kComplete,
       ":020000023000CC\r\n" + rec("080000000000000000000000") + rec("080008000000000000000000") +
           rec("080010000000000000000000") + rec("080018000000000000000000") + rec("0400000330010000") + kEnd,
       ""},
      {"a start address into 16 bytes 8 off a paragraph", kTable,
       kSeg1000 + rec("10000800000102030405060708090A0B0C0D0E0F") + rec("0400000310010004") + kEnd, kComplete,
       ":020000023000CC\r\n" + rec("10000800000102030405060708090A0B0C0D0E0F") + rec("0400000330010004") + kEnd,
       ""},
      {"a damaged start address into moved data is refused, though no line names its CS", kTable,
       kSeg1000 + rec("10000800000102030405060708090A0B0C0D0E0F") + ":040000031001000400\r\n" + kEnd, kIllegalEnd,
       "",
       "%I:3: warning: checksum 00, the bytes give E4 (1 line in all)\n"
       "%I:3: error: start address record checksum is 0x00, its bytes give 0xE4; not rewritten\n"},
      // Before its data, decided when the data has come: written anew in
      // the new file before it takes OutputHexFile's place.
      {"a start address before the data it points into", kTable,
       rec("0400000310010004") + kSeg1000 + rec("10000800000102030405060708090A0B0C0D0E0F") + kEnd, kComplete,
       rec("0400000330010004") + ":020000023000CC\r\n" + rec("10000800000102030405060708090A0B0C0D0E0F") + kEnd,
       ""},
      {"a start linear address before its data, in segment mode", kTable,
       rec("0400000500010008") + kSeg1000 + rec("10000800000102030405060708090A0B0C0D0E0F") + kEnd, kComplete,
       rec("0400000500010008") + ":020000023000CC\r\n" + rec("10000800000102030405060708090A0B0C0D0E0F") + kEnd,
       "%I:1: warning: the start linear address (type 05) 0x00010008 points into data of line 3, moved by line 1 of "
       "%T; only type 03 records follow their data without --linear: it stays as it is (1 line in all)\n"},
      {"a start address before data that no CS reaches", "1000 FFFF\r\n", start_1234 + code + kEnd, kIllegalEnd, "",
       "%I:3: warning: moved data at 0x102330 lies past the first MiB (1 line in all)\n"
       "%I:1: error: the start address 1234:0000 points into data that line 1 of %T moves to 0x102330, where no CS "
       "reaches with IP 0000; not rewritten\n"},
      {"a start linear address (type 05) into moved data is not moved in segment mode", kTable,
       kSeg1000 + kData + rec("0400000500010000") + kEnd, kComplete,
       ":020000023000CC\r\n" + kData + rec("0400000500010000") + kEnd,
       "%I:3: warning: the start linear address (type 05) 0x00010000 points into data of line 2, moved by line 1 of "
       "%T; only type 03 records follow their data without --linear: it stays as it is (1 line in all)\n"},
      {"a start address whose data no CS reaches", "1000 FFFF\r\n", code + start_1234 + kEnd, kIllegalEnd, "",
       "%I:2: warning: moved data at 0x102330 lies past the first MiB (1 line in all)\n"
       "%I:3: error: the start address 1234:0000 points into data that line 1 of %T moves to 0x102330, where no CS "
       "reaches with IP 0000; not rewritten\n"},
  };
  for (const MoveStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    write_file(job.out, kOlder);
    expect_run(run_velnor({"--move-start", job.in, job.out, job.table}), c.message, c.message == kComplete ? 0 : 255,
               with_paths(c.err, job));
    if (c.message != kComplete) {
      EXPECT_EQ(read_file(job.out), kOlder);
    } else {
      EXPECT_EQ(read_file(job.out), c.out);
    }
  }
}

// Without --move-start the start address stays as it was, with its warning:
// by where it points when data lies there, else by its CS.
TEST(Options, StartAddressStaysWithoutMoveStart) {
  const std::string start_1000 = rec("0400000310000012");
  const std::string code = kSeg1000 + rec("10234000000102030405060708090A0B0C0D0E0F");
  const std::string start_1234 = rec("0400000312340000");
  const struct {
    const char* name;
    std::string table;
    std::string in;
    std::string err;
  } cases[] = {
      {"by its CS, pointing into no data", kTable, kSeg1000 + kData + start_1000 + kEnd,
       "%T:1: warning: the start address record's CS 1000 stays as it is, though this line moves segment 1000 to "
       "3000 (--move-start moves it too)\n"},
      {"by where it points", kTable, code + start_1234 + kEnd,
       "%T:1: warning: the start address 1234:0000 points into data of %I:2, which this line moves; it stays as it "
       "is (--move-start moves it to 3234:0000)\n"},
      {"by where it points, where its CS says otherwise", kTable + "1234 5000\r\n", code + start_1234 + kEnd,
       "%T:1: warning: the start address 1234:0000 points into data of %I:2, which this line moves; it stays as it "
       "is (--move-start moves it to 3234:0000); line 2, which names its CS, moves segment 1234 to 5000\n"
       "%T:2: warning: no segment record has segment 1234; this line moves nothing\n"},
      {"before the data it points into", kTable, kSeg1000 + start_1234 + code.substr(kSeg1000.size()) + kEnd,
       "%I:2: warning: the start address 1234:0000 comes before the data it points into (data of line 3, moved by "
       "line 1 of %T): it stays as it is (--move-start moves it to 3234:0000) (1 line in all)\n"},
      {"where no CS reaches", "1000 FFFF\r\n", code + start_1234 + kEnd,
       "%I:2: warning: moved data at 0x102330 lies past the first MiB (1 line in all)\n"
       "%T:1: warning: the start address 1234:0000 points into data of %I:2, which this line moves; it stays as it "
       "is (no CS reaches the data's new place with this IP)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    const RunResult run = job.run();
    expect_run(run, kComplete, 0, with_paths(c.err, job));
    // Only the segment record changes.
    std::string moved = c.in;
    moved.replace(0, kSeg1000.size(), rec("02000002" + c.table.substr(5, 4)));
    EXPECT_EQ(read_file(job.out), moved);
  }
}

// On standard output a start record that came before its data is out
// already when the data comes: it stays, and the warning says why.
TEST(Options, StartBeforeItsDataStaysOnStandardOutput) {
  const std::string code = rec("10234000000102030405060708090A0B0C0D0E0F");
  Job job;
  write_file(job.in, kSeg1000 + rec("0400000312340000") + code + kEnd);
  write_file(job.table, kTable);
  const RunResult run = run_velnor({"--move-start", job.in, "-", job.table});
  expect_run(run, ":020000023000CC\r\n" + rec("0400000312340000") + code + kEnd, 0,
             with_paths("%I:2: warning: the start address 1234:0000 comes before the data it points into (data of line "
                        "3, moved by line 1 of %T): it stays as it is, as standard output had it before the data "
                        "came; put the start record after the data (1 line in all)\n",
                        job) +
                 "Complete\r\n");
}

struct SharedTableCase {
  const char* name;
  std::vector<std::string> options;
  std::string table;
  std::string message;  // kComplete: the moved image is written; else it stays kOlder
  std::string err;      // %I, %T as above
};

// --shared-table: a table meant for several files. Its lines that move
// nothing are expected: no warning, so --strict passes, and --verbose counts
// them in one line. A line one digit away from a segment of the input that
// stays unmoved is a likely typo, and is warned of all the same.
TEST(Options, SharedTableExpectsLinesThatMoveNothing) {
  // Five lines for other files around the one that moves segment 1000, each
  // two digits or more away from the input's segments 1000 and 2000.
  const std::string shared = "4500 5000\r\n" + kTable + "6700 7000\r\n8900 9000\r\nAB00 B000\r\nCD00 D000\r\n";
  const std::string in = kSeg1000 + kData + kSeg2000 + kData + kEnd;
  const std::string moved = ":020000023000CC\r\n" + kData + kSeg2000 + kData + kEnd;
  const std::string typo = "%T:7: %W: no segment record has segment 2100; this line moves nothing, yet segment 2000 of "
                           "%I:3, one digit away, is not moved: a typo?\n";
  const SharedTableCase cases[] = {
      {"without the option, the lines are summed up", {}, shared, kComplete,
       "%T:1: warning: no segment record has segment 4500, nor those of 4 more lines; these 5 lines move nothing (a "
       "table for other files too?)\n"},
      {"with it, nothing is said", {"--shared-table"}, shared, kComplete, ""},
      {"and --strict passes", {"--strict", "--shared-table"}, shared, kComplete, ""},
      {"one line alone is not warned of either", {"--strict", "--shared-table"}, kTable + "4500 5000\r\n", kComplete,
       ""},
      {"--verbose counts them", {"--shared-table", "--verbose"}, shared, kComplete,
       "%T:2: 1000 -> 3000: 1 record, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "VELNOR: 1 table line moved 1 segment record and 1 data byte\n"
       "VELNOR: 5 table lines moved nothing here (--shared-table)\n"},
      {"--verbose counts one", {"--verbose", "--shared-table"}, kTable + "4500 5000\r\n", kComplete,
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "VELNOR: 1 table line moved 1 segment record and 1 data byte\n"
       "VELNOR: 1 table line moved nothing here (--shared-table)\n"},
      {"a likely typo is still a warning", {"--shared-table"}, shared + "2100 4000\r\n", kComplete, typo},
      {"and fails a strict run", {"--shared-table", "--strict"}, shared + "2100 4000\r\n", kIllegalEnd, typo},
      {"other warnings stay", {"--shared-table"}, shared + "1000 4000\r\n", kComplete,
       "%T:7: warning: segment 1000 is already taken by line 2; this line is never used\n"},
  };
  for (const SharedTableCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, in);
    write_file(job.table, c.table);
    write_file(job.out, kOlder);
    std::vector<std::string> args = c.options;
    for (const std::string& file : {job.in, job.out, job.table}) args.push_back(file);
    std::string err = with_paths(c.err, job);
    const std::string word = c.message == kComplete ? "warning" : "error";
    for (std::size_t at; (at = err.find("%W")) != std::string::npos;) err.replace(at, 2, word);
    expect_run(run_velnor(args), c.message, c.message == kComplete ? 0 : 255, err);
    EXPECT_EQ(read_file(job.out), c.message == kComplete ? moved : kOlder);
  }
}

struct ListCase {
  const char* name;
  std::string in;
  std::string table;  // empty: --list without a table
  std::string out;    // the rows after the header, LF for CR LF
  // Standard error as a run would give it (%I and %T for the two files),
  // and the exit status: -1 where the listing cannot show all (a damaged
  // record, no Intel HEX, a table line that cannot move its row).
  std::string err = "";
  int status = 0;
};

// --list: the input's memory map on standard output, one row per address
// record with its data's ranges and bytes, and with a table where each
// range goes and which table line moves it. No file is written, nothing
// goes to standard error, and the exit status is 0.
TEST(Options, ListShowsTheMemoryMap) {
  const std::string header = "    LINE  TYPE  VALUE       BYTES  DATA\n";
  const std::string table_header = "    LINE  TYPE  VALUE       BYTES    TABLE  NEW   DATA\n";
  std::string five_gaps;
  for (unsigned offset : {0x000u, 0x100u, 0x200u, 0x300u, 0x400u}) five_gaps += data_record(offset) + "\r\n";
  const ListCase cases[] = {
      {"two segments", kSeg1000 + kData + rec("0100010066") + kSeg2000 + data_record(0x10) + "\r\n" + kEnd, "",
       "       1  02    1000            2  0x10000-0x10001\n"
       "       4  02    2000           16  0x20010-0x2001F\n"},
      {"the same with a table", kSeg1000 + kData + rec("0100010066") + kSeg2000 + data_record(0x10) + "\r\n" + kEnd,
       "1000 3000\r\n", "       1  02    1000            2        1  3000  0x10000-0x10001 -> 0x30000-0x30001\n"
                        "       4  02    2000           16        -  -     0x20010-0x2001F\n"},
      {"gaps, more ranges than are listed", kSeg1000 + five_gaps + kEnd, "1000 0FF0\r\n",
       "       1  02    1000           80        1  0FF0  0x10000-0x1000F -> 0x0FF00-0x0FF0F, 0x10100-0x1010F -> "
       "0x10000-0x1000F, 0x10200-0x1020F -> 0x10100-0x1010F, 0x10300-0x1030F -> 0x10200-0x1020F, ...\n"},
      // What a run would meet: moved data on other data (where a run stops),
      // data on data (a warning).
      {"moved data on other data, data on data", segment_record(0x3000) + "\r\n" + kData + kSeg1000 + kData + kSeg2000 +
                                                     kData + kData + kEnd,
       "1000 3000\r\n",
       "       1  02    3000            1        -  -     0x30000-0x30000\n"
       "       3  02    1000            1        1  3000  0x10000-0x10000 -> 0x30000-0x30000  ! lands on other data: "
       "a run stops here\n"
       "       5  02    2000            2        -  -     0x20000-0x20000, 0x20000-0x20000  ! overlaps other data\n",
       "%I:7: warning: data at 0x20000-0x20000 overlaps data of an earlier line (1 line in all)\n"},
      {"a linear record that wraps at 4 GiB, as two ranges", rec("02000004FFFF") +
                                                                   rec("10FFF80000112233445566778899AABBCCDDEEFF") + kEnd,
       "", "       1  04    FFFF           16  0xFFFFFFF8-0xFFFFFFFF, 0x00000000-0x00000007\n"},
      {"segment 0000 that a line keeps where it is", kData + kSeg1000 + kData + kEnd, "0000 0000\r\n",
       "       -  -     0000            1        1  0000  0x00000-0x00000 -> 0x00000-0x00000\n"
       "       2  02    1000            1        -  -     0x10000-0x10000\n"},
      {"an offset that wraps inside its 64 KiB", kSeg1000 + rec("10FFF80000112233445566778899AABBCCDDEEFF") + kEnd,
       "", "       1  02    1000           16  0x1FFF8-0x1FFFF, 0x10000-0x10007\n"},
      {"linear records run on, and no table line moves them",
       rec("020000040001") + rec("10FFF80000112233445566778899AABBCCDDEEFF") + rec("020000040010") + kData + kEnd,
       "0001 3000\r\n",
       "       1  04    0001           16        -  -     0x0001FFF8-0x00020007\n"
       "       3  04    0010            1        -  -     0x00100000-0x00100000\n",
       "%T:1: warning: this line names window 0001 of the input's type 04 records, which only --linear moves: list "
       "with --list --linear\n"},
      {"data before any address record, a record without data", kData + kSeg1000 + kSeg2000 + kData + kEnd, "",
       "       -  -     0000            1  0x00000-0x00000\n"
       "       2  02    1000            0  no data\n"
       "       3  02    2000            1  0x20000-0x20000\n"},
      {"segment 0000 that a line moves, with no record to rewrite", kData + kSeg1000 + kData + kEnd, "0000 3000\r\n",
       "       -  -     0000            1        1  !     0x00000-0x00000\n"
       "       2  02    1000            1        -  -     0x10000-0x10000\n"},
      {"a line without a valid new segment", kIn, "1000 3\t00\r\n",
       "       1  02    1000            1        1  ?     0x10000-0x10000\n",
       "%T:1: error: new segment '3\\x0900' is not four hexadecimal digits\n", 255},
      {"lines that are no sound record, and data after the end", kSeg1000 + ":0100000055AB\r\nhello\r\n" + kData +
                                                                      kEnd + kSeg2000 + kData,
       "", "       1  02    1000            1  0x10000-0x10000\n",
       "%I:2: warning: checksum AB, the bytes give AA (1 line in all)\n"
       "%I:3: warning: the line does not begin with ':' (1 line in all)\n"
       "%I:4: warning: data at 0x10000-0x10000 overlaps data of an earlier line (1 line in all)\n",
       255},
      {"no record at all", "hello\r\n", "", "",
       "%I:1: warning: the line does not begin with ':' (1 line in all)\n"
       "%I:1: error: no line is an Intel HEX record; the input is not converted\n", 255},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    std::vector<std::string> args = {"--list", job.in};
    if (!c.table.empty()) {
      write_file(job.table, c.table);
      args.push_back(job.table);
    }
    const std::string out = as_written((c.table.empty() ? header : table_header) + c.out);
    const auto err = [&c, &job](const std::string& input) {
      std::string text = c.err;
      for (std::size_t at; (at = text.find("%I")) != std::string::npos;) text.replace(at, 2, input);
      for (std::size_t at; (at = text.find("%T")) != std::string::npos;) text.replace(at, 2, job.table);
      return text;
    };
    expect_run(run_velnor(args), out, c.status, err(job.in));
    // Standard input works as a file does.
    args[1] = "-";
    expect_run(run_velnor(args, {.stdin_bytes = c.in}), out, c.status, err("-"));
    expect_folder(job, c.table.empty() ? std::vector<std::string>{"in.hex"}
                                       : std::vector<std::string>{"in.hex", "table.dat"});
  }
  {
    // Data before the first address record lies in window 0000 under
    // --linear, where it runs on past 64 KiB as the run places it; in
    // segment 0000 it wraps.
    SCOPED_TRACE("data before any address record");
    Job job;
    write_file(job.in, rec("10FFF800000102030405060708090A0B0C0D0E0F") + kEnd);
    expect_run(run_velnor({"--list", "--linear", job.in}),
               as_written(header + "       -  -     0000           16  0x0000FFF8-0x00010007\n"), 0);
    expect_run(run_velnor({"--list", job.in}),
               as_written(header + "       -  -     0000           16  0x0FFF8-0x0FFFF, 0x00000-0x00007\n"), 0);
  }
  {
    // With --linear the table moves type 04 records, and segments stay.
    SCOPED_TRACE("--linear");
    Job job;
    write_file(job.in, rec("020000040800") + kData + kSeg1000 + kData + kEnd);
    write_file(job.table, "0800 0804\r\n1000 3000\r\n");
    expect_run(run_velnor({"--list", "--linear", job.in, job.table}),
               as_written(table_header +
                          "       1  04    0800            1        1  0804  0x08000000-0x08000000 -> 0x08040000-0x08040000\n"
                          "       3  02    1000            1        -  -     0x10000-0x10000\n"),
               0);
  }
}

// --list on what cannot be read: the reason on standard error, nothing on
// standard output, -1. It comes first, with one or two files.
TEST(Options, ListRefusesWhatItCannotRead) {
  Job job;
  write_file(job.in, kIn);
  write_file(job.table, kTable);
  const std::string missing = job.dir.path("missing");
  expect_run(run_velnor({"--list", missing}), "", 255, file_says(missing, "cannot open: No such file or directory"));
  expect_run(run_velnor({"--list", job.in, missing}), "", 255,
             file_says(missing, "cannot open: No such file or directory"));
  expect_run(run_velnor({"--list", job.in, job.dir.path("")}), "", 255,
             file_says(job.dir.path(""), "cannot open: Is a directory"));
  // A line in another notation is refused where it decides a record: the
  // listing shows '?' there, and why.
  write_file(job.out, "1000 5000:0000\r\n");
  expect_run(run_velnor({"--list", job.in, job.out}),
             as_written("    LINE  TYPE  VALUE       BYTES    TABLE  NEW   DATA\n"
                        "       1  02    1000            1        1  ?     0x10000-0x10000\n"),
             255,
             job.out + ":1: error: '1000 5000:0000' is written as segment:offset; the table takes the segments alone: "
                       "write '1000 5000'\n");
  expect_run(run_velnor({"--list", "-", "-"}), "", 255,
             "VELNOR: -: is standard input, which InputHexFile reads already\n");
  expect_run(run_velnor({"--list"}), kUsage, 255);
  expect_run(run_velnor({"--list", "--linear"}), kUsage, 255);
  // A read error: the listing so far, and failure (natively: an emulator
  // reads its own memory there).
  if (!runs_through_runner() && std::getenv("VELNOR_TEST_EMULATOR") == nullptr) {
    expect_run(run_velnor({"--list", "/proc/self/mem"}), as_written("    LINE  TYPE  VALUE       BYTES  DATA\n"), 255,
               file_says("/proc/self/mem", "cannot read: Input/output error"));
  }
  expect_run(run_velnor({"--list", job.in, job.table, job.out}), kUsage, 255);
  expect_run(run_velnor({"--strict", "--verbose", "--list", job.in}), kUsage, 255,
             "VELNOR: option '--list' must come first, before InputHexFile and an optional table\n");
  expect_run(run_velnor({"--lsit", job.in, job.out, job.table}), kUsage, 255,
             "VELNOR: unknown option '--lsit'; did you mean '--list'?\n");
  // A listing would write over the file it reads.
  expect_run(run_velnor({"--list", job.in}, {.stdout_file = job.in}), "", 255,
             file_says(job.in, "is the same file as standard output"));
  expect_run(run_velnor({"--list", job.in, job.table}, {.stdout_file = job.table}), "", 255,
             file_says(job.table, "is the same file as standard output"));
  EXPECT_EQ(read_file(job.in), kIn);
  EXPECT_EQ(read_file(job.table), kTable);
}

// --quiet: nothing on standard output after a complete run, for a make
// rule that prints nothing when all is well; a failure says what it says.
// Three arguments stay three files, and an option among them is named as
// the likely missing file.
TEST(Options, QuietRunsAndAMissingFile) {
  Job job;
  write_file(job.in, kIn);
  write_file(job.table, kTable);
  expect_run(run_velnor({"--quiet", job.in, job.out, job.table}), "", 0);
  EXPECT_EQ(read_file(job.out), kMoved);
  expect_run(run_velnor({"--quiet", job.in, "-", job.table}), kMoved, 0);
  expect_run(run_velnor({"--quiet", "--strict", job.in, job.out, job.table + ".missing"}),
             "Can't open ConvertInformationFile\r\n", 255,
             file_says(job.table + ".missing", "cannot open: No such file or directory"));
  write_file(job.table + ":typo", kTable + "2100 4000\r\n");
  expect_run(run_velnor({"--quiet", "--strict", job.in, job.out, job.table + ":typo"}), kIllegalEnd, 255,
             job.table + ":typo:2: error: no segment record has segment 2100; this line moves nothing\n");
  for (const char* option : {"--strict", "--linear", "--quiet"}) {
    SCOPED_TRACE(option);
    expect_run(run_velnor({option, job.in, job.out}), "Can't open InputHexFile\r\n", 255,
               file_says(option, "cannot open: No such file or directory") +
                   "VELNOR: three arguments are always the three files, so '" + option +
                   "' was taken as InputHexFile: is a file missing? (options come before all three files)\n");
  }
}

// The options are told where users look: --help, the manual page (with a
// make rule that uses --strict) and the README.
TEST(Options, HelpManualPageAndReadmeTellTheOptions) {
  const RunResult help = run_velnor({"--help"});
  expect_run(help, help.out, 0);
  for (const char* part : {"VELNOR options [--] InputHexFile OutputHexFile ConvertInformationFile\r\n",
                           "before the three files; -- ends them", "\r\n  --strict ", "\r\n  --verbose ",
                           "\r\n  --move-start ", "\r\n  --linear ", "\r\n  --shared-table ", "| VELNOR - - VELNOR.DAT > app.hex\r\n",
                           "\r\n       VELNOR --list [--linear] InputHexFile [ConvertInformationFile]\r\n"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  const std::string examples = VELNOR_EXAMPLES;
  const auto page = read_file(examples + "/../man/VELNOR.1.in");
  ASSERT_TRUE(page);
  for (const char* part : {".B \\-\\-strict\n", ".B \\-\\-verbose\n", ".B \\-\\-move\\-start\n", ".B \\-\\-linear\n",
                           ".B \\-\\-shared\\-table\n", "| VELNOR \\- \\- VELNOR.DAT > app.hex\n",
                           ".B VELNOR \\-\\-list\n", "$ VELNOR \\-\\-list ROM.HEX VELNOR.DAT\n",
                           "\\t$(VELNOR) \\-\\-strict \\-\\-move\\-start ROM.HEX $@ VELNOR.DAT\n"}) {
    EXPECT_NE(page->find(part), std::string::npos) << part;
  }
  const auto readme = read_file(examples + "/../README.md");
  ASSERT_TRUE(readme);
  // The README's listing of the example is what --list prints.
  const RunResult listing = run_velnor({"--list", examples + "/ROM.HEX", examples + "/VELNOR.DAT"});
  ASSERT_EQ(listing.status, 0);
  std::istringstream rows(listing.out);
  for (std::string row; std::getline(rows, row);) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    EXPECT_NE(readme->find("\n    " + row + "\n"), std::string::npos) << row;
  }
  for (const char* part : {"\n- `--strict`:", "\n- `--verbose`:", "\n- `--move-start`:", "\n- `--linear`:", "\n- `--shared-table`:",
                           "| VELNOR - - VELNOR.DAT > app.hex\n", "\n`--list InputHexFile [ConvertInformationFile]`",
                           "\t$(VELNOR) --strict --move-start ROM.HEX $@ VELNOR.DAT\n"}) {
    EXPECT_NE(readme->find(part), std::string::npos) << part;
  }
  // The three list the same options before the files: --help its lines
  // "  --name ", the manual page its ".TP .B \-\-name" entries (less
  // --list, --help and --version, which stand first or alone), the README
  // its "- `--name`:" items.
  const auto names = [](const std::string& text, const std::string& before, const std::string& after, bool roff) {
    std::vector<std::string> found;
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
      const std::size_t start = at + before.size();
      const std::size_t end = text.find(after, start);
      if (end == std::string::npos) continue;
      std::string name = text.substr(start, end - start);
      if (roff) {
        for (std::size_t slash; (slash = name.find('\\')) != std::string::npos;) name.erase(slash, 1);
      }
      if (name.find_first_not_of("-abcdefghijklmnopqrstuvwxyz") != std::string::npos) continue;
      if (name == "--list" || name == "--help" || name == "--version") continue;
      found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  };
  const std::vector<std::string> in_help = names(help.out, "\r\n  --", " ", false);
  EXPECT_EQ(in_help, (std::vector<std::string>{"linear", "move-start", "quiet", "shared-table", "slot", "strict", "verbose"}));
  std::vector<std::string> with_dashes;
  for (const std::string& name : in_help) with_dashes.push_back("--" + name);
  EXPECT_EQ(names(*page, ".TP\n.B ", "\n", true), with_dashes);
  EXPECT_EQ(names(*readme, "\n- `", "`:", false), with_dashes);
}

}  // namespace

namespace {

struct LinearCase {
  const char* name;
  std::vector<std::string> options;
  std::string table;
  std::string in;
  std::string message;
  std::string out;  // kComplete: OutputHexFile afterwards; else it stays kOlder
  std::string err;  // %I, %T as above
};

// --linear: the table moves extended linear address records (type 04), with
// every check of the segment mode over the whole 4 GiB; type 02 records and
// every other line stay as they are.
TEST(Options, LinearMovesWindowsWithTheSameChecks) {
  const std::string win_0800 = rec("020000040800");
  const std::string win_0801 = rec("020000040801");
  const std::string win_0804 = rec("020000040804");
  const std::string data_0 = rec("10000000000102030405060708090A0B0C0D0E0F");
  const std::string data_fff0 = rec("10FFF000000102030405060708090A0B0C0D0E0F");
  const std::string start = rec("0400000508000004");
  const LinearCase cases[] = {
      {"a window moved, a segment record kept", {}, "0800 0804\r\n1000 3000\r\n",
       win_0800 + data_0 + kSeg1000 + data_0 + kEnd, kComplete, win_0804 + data_0 + kSeg1000 + data_0 + kEnd,
       "%T:2: warning: no linear address record has window 1000; this line moves nothing; the input's segment "
       "records (type 02) have segment 1000: without --linear the table moves them\n"},
      {"moved onto data", {}, "0800 0804\r\n", win_0800 + data_0 + win_0804 + data_0 + kEnd, kIllegalEnd, "",
       "%I:4: error: data at 0x08040000-0x0804000F overlaps data of line 2, moved by line 1 of %T; not written\n"},
      {"a block split at a window's end", {}, "0800 0810\r\n", win_0800 + data_fff0 + win_0801 + data_0 + kEnd,
       kComplete, rec("020000040810") + data_fff0 + win_0801 + data_0 + kEnd,
       "%I:3: warning: data runs on from window 0800 into window 0801 at 0x08010000, and line 1 of %T moves the "
       "two apart: the block is split (1 line in all)\n"},
      {"the same under --strict", {"--strict"}, "0800 0810\r\n", win_0800 + data_fff0 + win_0801 + data_0 + kEnd,
       kIllegalEnd, "",
       "%I:3: error: data runs on from window 0800 into window 0801 at 0x08010000, and line 1 of %T moves the "
       "two apart: the block is split (1 line in all)\n"},
      {"a likely typo", {}, "0810 0900\r\n", win_0800 + data_0 + kEnd, kComplete, win_0800 + data_0 + kEnd,
       "%T:1: warning: no linear address record has window 0810; this line moves nothing, yet window 0800 of %I:1, "
       "one digit away, is not moved: a typo?\n"},
      {"data in window 0000 before the first type 04 record", {}, "0000 0900\r\n", data_0 + win_0800 + data_0 + kEnd,
       kIllegalEnd, "",
       "%I:1: error: the data from here on lies in window 0000, as no address record comes before it, and line 1 "
       "of %T moves window 0000 to 0900, but no record holds it to be rewritten; add the record :020000040000FA "
       "before this line\n"},
      {"the start address moved with its data", {"--move-start"}, "0800 0804\r\n", win_0800 + data_0 + start + kEnd,
       kComplete, win_0804 + data_0 + rec("0400000508040004") + kEnd, ""},
      {"the start address kept without --move-start", {}, "0800 0804\r\n", win_0800 + data_0 + start + kEnd,
       kComplete, win_0804 + data_0 + start + kEnd,
       "%T:1: warning: the start address 0x08000004 points into data of %I:2, which this line moves; it stays as it "
       "is (--move-start moves it to 0x08040004)\n"},
      {"the start address in a record that runs on into the next window", {"--move-start"}, "0800 0900\r\n",
       win_0800 + rec("20FFF000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F") +
           rec("0400000508010004") + kEnd,
       kComplete,
       rec("020000040900") + rec("20FFF000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F") +
           rec("0400000509010004") + kEnd,
       ""},
      {"a start address in no data", {"--move-start"}, "0800 0804\r\n", win_0800 + data_0 + rec("0400000509000000") +
       kEnd, kComplete, win_0804 + data_0 + rec("0400000509000000") + kEnd, ""},
      {"a segment start address is no concern of it", {"--move-start"}, "1000 3000\r\n0800 0804\r\n",
       win_0800 + data_0 + rec("0400000310000000") + kEnd, kComplete,
       win_0804 + data_0 + rec("0400000310000000") + kEnd,
       "%T:1: warning: no linear address record has window 1000; this line moves nothing\n"},
      {"what each line moved", {"--verbose"}, "0800 0804\r\n", win_0800 + data_0 + data_fff0 + kEnd, kComplete,
       win_0804 + data_0 + data_fff0 + kEnd,
       "%T:1: 0800 -> 0804: 1 record, 0x08000000-0x0800000F, 0x0800FFF0-0x0800FFFF -> 0x08040000-0x0804000F, "
       "0x0804FFF0-0x0804FFFF\nVELNOR: 1 table line moved 1 linear address record and 32 data bytes\n"},
      {"no type 04 record", {}, "0800 0804\r\n", kSeg1000 + data_0 + kEnd, kComplete, kSeg1000 + data_0 + kEnd,
       "VELNOR: %I: warning: no linear address record (type 04) to move, though line 1 of %T names a window; the "
       "input has segment records (type 02), which the table moves without --linear\n"},
      {"a damaged type 04 record", {}, "0800 0804\r\n", ":020000040800F3\r\n" + data_0 + kEnd, kIllegalEnd, "",
       "%I:1: warning: checksum F3, the bytes give F2 (1 line in all)\n"
       "%I:1: error: linear address record checksum is 0xF3, its bytes give 0xF2; not rewritten\n"},
  };
  for (const LinearCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    write_file(job.out, kOlder);
    std::vector<std::string> args = {"--linear"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {job.in, job.out, job.table});
    expect_run(run_velnor(args), c.message, c.message == kComplete ? 0 : 255, with_paths(c.err, job));
    EXPECT_EQ(read_file(job.out), c.message == kComplete ? c.out : kOlder);
  }
}

// The blocks of a linear image are bounded: an image whose data lies in
// more separate blocks than are kept (here 16-byte records with a gap after
// each), spread over more than 16 MiB, is refused with the bound named,
// never judged on part of its addresses; one block fewer passes.
TEST(Options, LinearImagePastTheBoundIsRefused) {
  for (const std::size_t records : {velnor::kMaxBlocks, velnor::kMaxBlocks + 1}) {
    SCOPED_TRACE(records);
    std::string in;
    std::size_t line = 0;
    for (std::size_t i = 0; i < records; ++i) {
      if (i % 2048 == 0) {
        char window[32];
        std::snprintf(window, sizeof window, "02000004%04zX", 0x0800 + i / 2048 * 0x100);
        in += rec(window);
        ++line;
      }
      char data[48];
      std::snprintf(data, sizeof data, "10%04zX0000112233445566778899AABBCCDDEEFF", (i % 2048) * 32);
      in += rec(data);
      ++line;
    }
    Job job;
    write_file(job.in, in + kEnd);
    write_file(job.table, "0800 7000\r\n");
    const RunResult run = run_velnor({"--linear", job.in, job.out, job.table});
    if (records == velnor::kMaxBlocks) {
      expect_run(run, kComplete, 0);
    } else {
      expect_run(run, kIllegalEnd, 255,
                 job.in + ":" + std::to_string(line) + ": error: the image's data lies in more than " +
                     std::to_string(velnor::kMaxBlocks) +
                     " separate blocks spread over more than 16 MiB of addresses, more than the check keeps; not "
                     "converted\n");
      EXPECT_FALSE(read_file(job.out).has_value());
    }
  }
}

// Linear images of any record layout pass, however many separate blocks
// or address records they have: a 1 MiB image with gaps (as srec_cat
// -unfill leaves it), a type 04 record before every 16-byte record, and
// 16- and 12-byte records in turn. Each window moves by 0x100.
TEST(Options, LinearImagesOfAnyLayoutPass) {
  struct Layout {
    const char* name;
    std::uint64_t bytes;    // of data, from 0x08000000
    std::size_t lengths[2];  // record lengths, in turn
    std::size_t gap;        // free bytes after each record
    bool window_each;       // a type 04 record before every record
  };
  const Layout layouts[] = {
      {"1 MiB with a gap after every record", 1 << 20, {16, 16}, 4, false},
      {"a type 04 record before every record", 625 << 10, {16, 16}, 0, true},
      {"16- and 12-byte records in turn", 576 << 10, {16, 12}, 0, false},
  };
  std::string table;
  for (unsigned window = 0x0800; window < 0x0810; ++window) {
    char line[16];
    std::snprintf(line, sizeof line, "%04X %04X\r\n", window, window + 0x100);
    table += line;
  }
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::string in;
    std::string out;
    std::uint64_t window = 0;
    std::size_t turn = 0;
    for (std::uint64_t at = 0x08000000; at < 0x08000000 + layout.bytes; at += layout.gap) {
      std::size_t length = layout.lengths[turn++ % 2];
      if ((at & 0xFFFF) + length > 0x10000) length = 0x10000 - (at & 0xFFFF);
      if (layout.window_each || at >> 16 != window) {
        window = at >> 16;
        char record[16];
        std::snprintf(record, sizeof record, "02000004%04X", static_cast<unsigned>(window));
        in += rec(record);
        std::snprintf(record, sizeof record, "02000004%04X", static_cast<unsigned>(window + 0x100));
        out += rec(record);
      }
      char data[80];
      int written = std::snprintf(data, sizeof data, "%02zX%04X00", length, static_cast<unsigned>(at & 0xFFFF));
      for (std::size_t i = 0; i < length; ++i) written += std::snprintf(data + written, 3, "%02X", static_cast<unsigned>((at + i) & 0xFF));
      in += rec(data);
      out += rec(data);
      at += length;
    }
    Job job;
    write_file(job.in, in + kEnd);
    write_file(job.table, table);
    // A table for all 16 windows: the smaller images leave some unused.
    expect_run(run_velnor({"--linear", "--strict", "--shared-table", job.in, job.out, job.table}), kComplete, 0);
    EXPECT_TRUE(read_file(job.out) == out + kEnd);
  }
}

// A Cortex-M image as objcopy writes it from a binary placed at 0x08000000,
// moved to the second slot at 0x08040000: the same image as srec_cat's
// -offset gives, start address included, and a minimal diff.
TEST(Options, LinearMoveIsTheImageSrecordOffsets) {
  if (std::system("command -v srec_cmp >/dev/null 2>&1 && command -v objcopy >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "srecord or objcopy is not installed";
  }
  Job job;
  std::string binary;
  for (unsigned i = 0; i < 150000; ++i) binary += static_cast<char>((i * 2654435761u) >> 24);
  const std::string bin = job.dir.path("firmware.bin");
  write_file(bin, binary);
  const std::string make = "objcopy -I binary -O ihex --change-addresses 0x08000000 '" + bin + "' '" + job.in + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  write_file(job.table, "0800 0804\n0801 0805\n0802 0806\n");
  const RunResult run = run_velnor({"--linear", "--move-start", job.in, job.out, job.table});
  expect_run(run, kComplete, 0);
  const std::string expected = job.dir.path("expected.hex");
  const std::string offset = "srec_cat '" + job.in + "' -intel -offset 0x40000 -o '" + expected + "' -intel";
  ASSERT_EQ(std::system(offset.c_str()), 0) << offset;
  const std::string compare = "srec_cmp '" + job.out + "' -intel '" + expected + "' -intel";
  EXPECT_EQ(std::system(compare.c_str()), 0) << compare;
  // Only the three type 04 records differ, each in its value and checksum.
  const std::string in = *read_file(job.in);
  const std::string out = *read_file(job.out);
  std::size_t changed = 0;
  std::istringstream a(in);
  std::istringstream b(out);
  for (std::string x, y; std::getline(a, x) && std::getline(b, y);) {
    if (!x.empty() && x.back() == '\r') x.pop_back();
    if (!y.empty() && y.back() == '\r') y.pop_back();
    if (x != y) ++changed;
  }
  EXPECT_EQ(changed, 4u);  // three windows and the start address
}

}  // namespace

namespace {

// A start address follows its data however many windows the table moves:
// here 300, the start in the last of them.
TEST(Options, LinearStartAddressFollowsAnyOfManyWindows) {
  std::string in;
  std::string table;
  for (unsigned window = 0x1000; window < 0x1000 + 300; ++window) {
    char text[48];
    std::snprintf(text, sizeof text, "02000004%04X", window);
    in += rec(text) + rec("10000000000102030405060708090A0B0C0D0E0F");
    std::snprintf(text, sizeof text, "%04X %04X\r\n", window, window + 0x1000);
    table += text;
  }
  Job job;
  write_file(job.in, in + rec("04000005112B0004") + kEnd);
  write_file(job.table, table);
  expect_run(run_velnor({"--linear", "--move-start", job.in, job.out, job.table}), kComplete, 0);
  const std::string out = *read_file(job.out);
  EXPECT_NE(out.find(rec("04000005212B0004")), std::string::npos);
}

// The README's linear example: slot A's image moved to slot B, its type 04
// record and its start address rewritten, every other line as it was.
TEST(Options, LinearExampleMovesToTheSecondSlot) {
  const std::string slots = std::string(VELNOR_EXAMPLES) + "/slots";
  Job job;
  expect_run(run_velnor({"--linear", "--move-start", slots + "/FIRMWARE.HEX", job.out, slots + "/SLOTS.DAT"}),
             kComplete, 0);
  std::string expected = *read_file(slots + "/FIRMWARE.HEX");
  expected.replace(expected.find(":020000040800F2"), 15, ":020000040804EE");
  expected.replace(expected.find(":0400000508000000EF"), 19, ":0400000508040000EB");
  EXPECT_EQ(read_file(job.out), expected);
}

}  // namespace
