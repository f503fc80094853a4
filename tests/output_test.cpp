// End-to-end tests of what a run writes: the output's bytes, standard output
// with its CR LF, standard error and the exit status, for good and hostile
// inputs and tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_files.h"

namespace {

using namespace velnor_test;
using namespace std::string_literals;

TEST(EndToEnd, UsageWhenNotThreeArguments) {
  TempDir dir;
  const std::string a = dir.path("a"), b = dir.path("b"), c = dir.path("c"), d = dir.path("d");
  // An option counts only as the one and only argument, spelled exactly.
  // Standard error names an option at fault; a wrong number of files alone
  // says nothing there.
  const std::string alone = "' must be the only argument\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } calls[] = {
      {{}, ""},
      {{a}, ""},
      {{a, b}, ""},
      {{a, b, c, d}, ""},
      {{"--help", a}, "VELNOR: option '--help" + alone},
      {{a, "--version"}, "VELNOR: option '--version" + alone},
      {{"--help", "--version"}, "VELNOR: option '--help" + alone},
      {{"--help", a, b, c}, "VELNOR: option '--help" + alone},
      {{"-h"}, "VELNOR: unknown option '-h'\n"},
      {{"--HELP"}, "VELNOR: unknown option '--HELP'\n"},
      {{"--help="}, "VELNOR: unknown option '--help='; did you mean '--help'?\n"},
      {{"--versio"}, "VELNOR: unknown option '--versio'; did you mean '--version'?\n"},
      {{"--version "}, "VELNOR: unknown option '--version '; did you mean '--version'?\n"},
      {{"-"}, ""},
      {{""}, ""}};
  for (const auto& call : calls) {
    const auto& args = call.args;
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0] + " ... (" + std::to_string(args.size()) + ")");
    expect_run(run_velnor(args), kUsage, 255, call.err);
    for (const std::string& path : {a, b, c, d}) EXPECT_FALSE(read_file(path));
  }
}

// --help (and /? on Windows) and --version, each as the one argument: plain
// ASCII on standard output with CR LF line ends, exit status 0, nothing on
// standard error and no file touched.
TEST(EndToEnd, HelpAndVersion) {
  const std::string version = "VELNOR " VELNOR_PROJECT_VERSION " (MIT License)\r\n";
  expect_run(run_velnor({"--version"}), version, 0);

  const RunResult help = run_velnor({"--help"});
  expect_run(help, help.out, 0);
  // What a reader needs from it, not its wording: what the tool does, the
  // command line, the table's columns, every message and the manual.
  for (const char* part : {"VELNOR moves a program image in an Intel HEX file",
                           "\r\nUsage: VELNOR InputHexFile OutputHexFile ConvertInformationFile\r\n",
                           "--version", "columns 0-3", "columns 5-8", "  Complete ", "  Can't open InputHexFile ",
                           "  Can't open OutputHexFile ", "  Can't open ConvertInformationFile ", "  Illegal End ",
                           "exit status 0", "-1 (255", "man VELNOR"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < help.out.size(); ++i) {
    const auto c = static_cast<unsigned char>(help.out[i]);
    if (c == '\n') {
      EXPECT_TRUE(i > 0 && help.out[i - 1] == '\r') << "a line feed without CR at byte " << i;
      EXPECT_LE(i - 1 - line_start, 79u) << "a line longer than 79 columns at byte " << line_start;
      line_start = i + 1;
    } else {
      EXPECT_TRUE((c >= 0x20 && c < 0x7F) || (c == '\r' && i + 1 < help.out.size() && help.out[i + 1] == '\n'))
          << "byte " << static_cast<int>(c) << " at " << i << " is no plain ASCII";
    }
  }
  EXPECT_EQ(line_start, help.out.size()) << "the last line has no line end";

  // The Windows way of asking for help, which is a file name elsewhere.
  expect_run(run_velnor({"/?"}), runs_through_runner() ? help.out : kUsage, runs_through_runner() ? 0 : 255);
}

// Three arguments are always three file names, also when one is called like
// an option.
TEST(EndToEnd, FilesNamedLikeOptions) {
  TempDir dir;
  write_file(dir.path("--help"), ":020000021000EC\n:00000001FF\n");
  write_file(dir.path("--version"), "1000 2000\n");
  const RunOptions here{.working_directory = dir.path("")};
  expect_run(run_velnor({"--help", "out.hex", "--version"}, here), kComplete, 0);
  EXPECT_EQ(read_file(dir.path("out.hex")), ":020000022000DC\r\n:00000001FF\r\n");
}

struct CopyCase {
  const char* name;
  std::string in;
  std::string table;
  std::string out;
  std::string err = "";  // %T stands for the table's path, %I for the input's
};

TEST(EndToEnd, CopiesAndRewrites) {
  // What the input check says of inputs that are no sound Intel HEX file;
  // %I stands for the input's path.
  const std::string no_end = ": warning: no end-of-file record (:00000001FF)\n";
  const CopyCase cases[] = {
      {"no segment records, LF in", ":0400000001020304F2\n:00000001FF\n", "",
       ":0400000001020304F2\r\n:00000001FF\r\n"},
      {"rewrite, CR LF in",
       ":020000021000EC\r\n:0100000055AA\r\n:020000023000CC\r\n:020000041000EA\r\n:00000001FF\r\n",
       "1000 2000\r\n",
       ":020000022000DC\r\n:0100000055AA\r\n:020000023000CC\r\n:020000041000EA\r\n:00000001FF\r\n"},
      {"lower case in table and records, mixed line ends",
       ":020000021A00E2\n:020000021a00E2\r\n:020000021b00e1\n:00000001FF", "1a00 b000\n",
       ":02000002B0004C\r\n:02000002B0004C\r\n:020000021b00e1\r\n:00000001FF"},
      {"Ctrl-Z ends the input", ":020000021000EC\r\n:00000001FF\r\n\x1A garbage\r\n;020000021000EC",
       "1000 2000\r\n\x1A", ":020000022000DC\r\n:00000001FF\r\n",
       "%I:3: warning: 25 bytes after the Ctrl-Z were not copied\n"},
      {"line over 127 characters continues as a segment record",
       std::string(127, '0') + ":020000021000EC\n:00000001FF\n", "1000 2000\n",
       std::string(127, '0') + ":020000022000DC\r\n:00000001FF\r\n",
       "%I:1: warning: the line does not begin with ':' (1 line in all)\n"},
      {"NUL bytes are data", ":01\0\0\0" "00055AA\0\n:020000021000EC\n\0\0"s, "1000 2000\n",
       ":01\0\0\0" "00055AA\0\r\n:020000022000DC\r\n\0\0"s,
       "%I:1:4: warning: character '\\x00' is not a hexadecimal digit (1 line in all)\n"
       "%I:3: warning: the line does not begin with ':' (1 line in all)\n%I:3" + no_end},
      {"short segment records are copied", ":02000002\n:0200000210\n:00000001FF\n", "1000 2000\n",
       ":02000002\r\n:0200000210\r\n:00000001FF\r\n",
       "%I:1: warning: record of 9 characters; the shortest record has 11 (2 lines in all)\n"
       "%T:1: warning: no segment record has segment 1000; this line moves nothing\n"},
      // Where the input's buffered data ends: lines of 128 bytes put a line
      // feed on the last byte of the first full buffer; lines of 16 bytes put
      // the start of the last line exactly 127 bytes before the data's end.
      // Each input holds one record, so that it is an Intel HEX file.
      {"line feed as the last byte of a full buffer", repeat(std::string(126, 'A') + "\r\n", 600) + ":00000001FF\r\n",
       "", repeat(std::string(126, 'A') + "\r\n", 600) + ":00000001FF\r\n",
       "%I:1: warning: the line does not begin with ':' (600 lines in all)\n"},
      {"last line 127 bytes before the end of the data",
       ":020000040000FA\n" + repeat("0123456789abcde\n", 4096) + std::string(126, 'A') + "\r", "",
       ":020000040000FA\r\n" + repeat("0123456789abcde\r\n", 4096) + std::string(126, 'A'),
       "%I:2: warning: the line does not begin with ':' (4097 lines in all)\n%I:4098" + no_end},
      {"line of 127 characters whose CR is the last byte of the data",
       "\n:020000040000FA\n" + repeat("0123456789abcde\n", 4095) + std::string(127, 'A') + "\r", "",
       "\r\n:020000040000FA\r\n" + repeat("0123456789abcde\r\n", 4095) + std::string(127, 'A'),
       "%I:3: warning: the line does not begin with ':' (4096 lines in all)\n%I:4098" + no_end},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    std::string err = c.err;
    for (std::size_t at; (at = err.find("%T")) != std::string::npos;) err.replace(at, 2, job.table);
    for (std::size_t at; (at = err.find("%I")) != std::string::npos;) err.replace(at, 2, job.in);
    expect_run(job.run(), kComplete, 0, err);
    EXPECT_EQ(read_file(job.out), c.out);
  }
}

// The null device as OutputHexFile checks an input and a table without
// writing anything: every check runs, with its message and reasons.
TEST(EndToEnd, NullDeviceAsOutputChecksWithoutWriting) {
  const std::string null_device = runs_through_runner() ? "NUL" : "/dev/null";
  Job job;
  write_file(job.in, ":020000021000EC\n:020000022000DC\n:00000001FF\n");
  write_file(job.table, "2000 3000\n");
  expect_run(run_velnor({job.in, null_device, job.table}), kComplete, 0);
  write_file(job.table, "2000 3000\n1000 2X00\n");
  expect_run(run_velnor({job.in, null_device, job.table}), kIllegalEnd, 255,
             job.table + ":2: error: new segment '2X00' is not four hexadecimal digits\n");
}

// The table is read once, at the first segment or start address record, so
// a pipe works as a file does. A device without end is refused once it is
// longer than any table, a UTF-16 table in a pipe when a record needs it; a
// table that no record needs is never read.
TEST(EndToEnd, TableFromAPipeIsReadOnce) {
  SKIP_THROUGH_RUNNER();
  const std::string in = ":0100000055AA\n:020000021000EC\n:020000021000EC\n:00000001FF\n";
  Job job;
  write_file(job.in, in);
  expect_run(run_velnor({job.in, job.out, "/dev/stdin"}, {.stdin_bytes = "\xEF\xBB\xBF" "1000 2000\r\n"}), kComplete,
             0);
  EXPECT_EQ(read_file(job.out), ":0100000055AA\r\n:020000022000DC\r\n:020000022000DC\r\n:00000001FF\r\n");
  // A FIFO, as `<(...)` gives.
  const std::string fifo = job.dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int descriptor = ::open(fifo.c_str(), O_WRONLY);
    if (descriptor < 0) return;
    const std::string table = "1000 3000\n";
    // A short write shows as a table without its line.
    if (::write(descriptor, table.data(), table.size()) < 0) ADD_FAILURE() << "cannot write the FIFO";
    ::close(descriptor);
  });
  expect_run(run_velnor({job.in, job.out, fifo}, {.timeout_seconds = 10}), kComplete, 0);
  writer.join();
  EXPECT_EQ(read_file(job.out), ":0100000055AA\r\n:020000023000CC\r\n:020000023000CC\r\n:00000001FF\r\n");

  expect_run(run_velnor({job.in, job.out, "/dev/zero"}, {.timeout_seconds = 20}), kIllegalEnd, 255,
             file_says("/dev/zero", "is longer than 64 MiB; it is not read as a table"));
  // A failed run leaves the output of the run before.
  EXPECT_EQ(read_file(job.out), ":0100000055AA\r\n:020000023000CC\r\n:020000023000CC\r\n:00000001FF\r\n");
  expect_run(run_velnor({job.in, job.out, "/dev/stdin"}, {.stdin_bytes = "\xFF\xFE" "1\0" "0\0"s}), kIllegalEnd, 255,
             file_says("/dev/stdin", "is UTF-16 text; save the table as plain text (ASCII or UTF-8)"));
  EXPECT_EQ(read_file(job.out), ":0100000055AA\r\n:020000023000CC\r\n:020000023000CC\r\n:00000001FF\r\n");

  write_file(job.in, ":0400000310000012D7\n:00000001FF\n");
  expect_run(run_velnor({job.in, job.out, "/dev/stdin"}, {.stdin_bytes = "1000 2000\n"}), kComplete, 0,
             "/dev/stdin:1: warning: the start address record's CS 1000 stays as it is, though this line moves "
             "segment 1000 to 2000 (--move-start moves it too)\n"
             "VELNOR: " + job.in + ": warning: no segment record (type 02) to move, though line 1 of /dev/stdin "
             "names a segment\n");
  EXPECT_EQ(read_file(job.out), ":0400000310000012D7\r\n:00000001FF\r\n");
  // Nor is a UTF-16 table read before a record needs it, nor a pipe at the
  // end of a run without records that need it.
  write_file(job.in, ":00000001FF\n");
  expect_run(run_velnor({job.in, job.out, "/dev/stdin"}, {.stdin_bytes = "\xFF\xFE" "1\0" "0\0"s}), kComplete, 0);
  EXPECT_EQ(read_file(job.out), ":00000001FF\r\n");
  expect_run(run_velnor({job.in, job.out, "/dev/zero"}), kComplete, 0);
}

// What a hand-written table gets wrong, and what the tool makes of it: no
// record that is not Intel HEX is ever written, every refusal has its reason
// and every line that cannot do what it says a warning. In `err`, %T stands
// for the table's path. OutputHexFile holds older bytes before each run,
// which a failed run leaves as they were.
struct TableMistake {
  const char* name;
  std::string table;
  std::string in;
  std::string out;
  std::string message;
  std::string err;
};

TEST(EndToEnd, TableMistakes) {
  const std::string in = ":0100000055AA\r\n:020000021000EC\r\n:00000001FF\r\n";
  const std::string moved = ":0100000055AA\r\n:020000023000CC\r\n:00000001FF\r\n";
  const std::string older = "older output\r\n";
  // `lines` lines of "1000 3000": every one after the first is a warning,
  // and those past the first 20 are only counted.
  const auto repeated = [](int lines) {
    std::string table;
    std::string err;
    for (int line = 1; line <= lines; ++line) {
      table += "1000 3000\r\n";
      if (line >= 2 && line <= 21) {
        err += "%T:" + std::to_string(line) + ": warning: segment 1000 is already taken by line 1; this line is never used\n";
      }
    }
    if (lines == 22) err += "VELNOR: 1 more warning not shown\n";
    if (lines > 22) err += "VELNOR: " + std::to_string(lines - 21) + " more warnings not shown\n";
    return std::pair{table, err};
  };
  // A table for several files: `lines` lines for segments of other files
  // (51xx: two digits or more from any segment here), from line 2 on.
  const auto others = [](int lines) {
    std::string table;
    for (int line = 0; line < lines; ++line) {
      char text[32];
      std::snprintf(text, sizeof text, "%04X 6000 other board\r\n", 0x5100 + line);
      table += text;
    }
    return table;
  };
  const std::string two_segments = ":020000021000EC\r\n:0100000055AA\r\n:020000022000DC\r\n:0100000055AA\r\n:00000001FF\r\n";
  const std::string two_moved = ":020000023000CC\r\n:0100000055AA\r\n:020000022000DC\r\n:0100000055AA\r\n:00000001FF\r\n";
  const std::string overlap_in = ":020000021000EC\r\n:020000022000DC\r\n:0100000055AA\r\n:0100000055AA\r\n:00000001FF\r\n";
  const std::string overlap_moved = ":020000023000CC\r\n:020000022000DC\r\n:0100000055AA\r\n:0100000055AA\r\n:00000001FF\r\n";
  const auto [repeated_20, repeated_20_err] = repeated(21);
  const auto [repeated_21, repeated_21_err] = repeated(22);
  const auto [repeated_25, repeated_25_err] = repeated(26);
  const std::string start_address = ":0400000310000012D7\r\n";
  const std::string crossing = ":02000004000FEB\r\n:10FFF800000102030405060708090A0B0C0D0E0F81\r\n"
                               ":020000040011E9\r\n:0100000055AA\r\n:00000001FF\r\n";
  // A segment record, then 20 records of 16 bytes: lines 1 to 21.
  const std::string twenty_records = [] {
    std::string lines = ":020000021000EC\r\n";
    for (unsigned offset = 0; offset < 20 * 16; offset += 16) lines += data_record(offset) + "\r\n";
    return lines;
  }();

  // 65 lines one digit from segment 1000 or 2000 of two_segments, which
  // nothing moves, and not round themselves (a round value one digit from
  // another is another board's line): 64 are held and shown, the 65th is
  // counted.
  const auto near_misses = [] {
    std::string table;
    std::string err;
    int line = 0;
    for (unsigned segment = 0; line < 65; segment += 1) {
      const auto one_digit_from = [segment](unsigned of) {
        int digits = 0;
        for (unsigned shift = 0; shift < 16; shift += 4) digits += ((segment ^ of) >> shift & 0xF) != 0;
        return digits == 1;
      };
      const bool round = (segment & 0x0FFF) == 0;
      if (round || (!one_digit_from(0x1000) && !one_digit_from(0x2000))) continue;
      // The hint names the lower of the two.
      const unsigned other = one_digit_from(0x1000) ? 0x1000 : 0x2000;
      char line_text[16];
      std::snprintf(line_text, sizeof line_text, "%04X 6000\r\n", segment);
      const std::string text = line_text;
      table += text;
      ++line;
      if (line <= 64) {
        char names[32];
        std::snprintf(names, sizeof names, "%04X", other);
        err += "%T:" + std::to_string(line) + ": warning: no segment record has segment " + text.substr(0, 4) +
               "; this line moves nothing, yet segment " + names + " of %I:" + (other == 0x1000 ? "1" : "3") +
               ", one digit away, is not moved: a typo?\n";
      }
    }
    return std::pair{table, err + "VELNOR: 1 more warning not shown\n"};
  }();

  // Its second piece moves 2000; its third names 1000 again, which its first
  // piece took.
  const std::string long_comment = "1000 3000" + std::string(118, ' ') + "2000 0000" + std::string(118, '-') +
                                   "1000 4000\r\n";
  const TableMistake cases[] = {
      {"two blanks between the segments", "1000  3000\r\n", in, older, kIllegalEnd,
       "%T:1: error: new segment ' 300' is not four hexadecimal digits\n"},
      {"an arrow between the segments", "1000->3000\r\n", in, older, kIllegalEnd,
       "%T:1: error: new segment '>300' is not four hexadecimal digits\n"},
      {"a control character in the new segment", "\r\n\n1000 3\t00\r\n", in, older, kIllegalEnd,
       "%T:3: error: new segment '3\\x0900' is not four hexadecimal digits\n"},
      {"an escape in the new segment", "1000 3\x1B" "00\r\n", in, older, kIllegalEnd,
       "%T:1: error: new segment '3\\x1B00' is not four hexadecimal digits\n"},
      // A quote inside the quotes is escaped as everywhere else.
      {"a quote in the new segment", "1000 3'00\r\n", in, older, kIllegalEnd,
       "%T:1: error: new segment '3\\x2700' is not four hexadecimal digits\n"},
      {"a quote in the old segment", "1000 3000\r\n2'00 4000\r\n", in, moved, kComplete,
       "%T:2: warning: old segment '2\\x2700' is not four hexadecimal digits; this line moves nothing\n"},
      {"a DEL in the new segment", "1000 3\x7F" "00\r\n", in, older, kIllegalEnd,
       "%T:1: error: new segment '3\\x7F00' is not four hexadecimal digits\n"},
      {"a comment line before the real one", "1000 is the code segment\r\n1000 3000\r\n", in, older,
       kIllegalEnd,
       "%T:2: warning: segment 1000 is already taken by line 1; this line is never used\n"
       "%T:1: error: new segment 'IS T' is not four hexadecimal digits\n"},
      // Lone carriage returns join the table into one line: said once.
      // Carriage returns alone as line ends join the table's lines: refused
      // as the input is; one before other text is a warning, said once.
      {"classic Mac OS line ends", "1000 3000\r2000 4000\r5000 6000\r\n", in, older, kIllegalEnd,
       "%T:1: error: lines end with a carriage return alone (classic Mac OS line ends), which joins the table's lines "
       "into one line; save the table with LF or CR LF line ends\n"},
      {"a carriage return alone before text, said once", "1000 3000\rnote\rmore\r\n", in, moved, kComplete,
       "%T:1: warning: carriage returns that no line feed follows join lines here (classic Mac OS line ends); "
       "save the table with LF or CR LF line ends\n"},
      // Only the first line may begin with a byte order mark; on a later
      // line it is text, and no warning is due about the input.
      {"a byte order mark on line 2", "1000 3000\r\n\xEF\xBB\xBF" "2000 4000\r\n", in, moved, kComplete, ""},
      {"a new segment a digit short", "2000 4000\r\n1000 300\r\n", in, older, kIllegalEnd,
       "%T:2: error: no new segment for segment '1000': the line ends before its 9th character\n"},
      {"a new segment a digit short, E00", "1000 E00\n", in, older, kIllegalEnd,
       "%T:1: error: no new segment for segment '1000': the line ends before its 9th character\n"},
      {"a line of the old segment only", "1000\n", in, older, kIllegalEnd,
       "%T:1: error: no new segment for segment '1000': the line ends before its 9th character\n"},
      {"a record that is no hexadecimal number matched by free text", "GG00\r\n1000 3000\r\n",
       in + ":02000002GG00EC\r\n" + in, older, kIllegalEnd,
       "%I:4:10: warning: character 'G' is not a hexadecimal digit (1 line in all)\n"
       "%I:4: warning: record after the end-of-file record of line 3 (1 line in all)\n"
       "%I:4: error: segment record ':02000002GG00EC' holds characters that are not hexadecimal digits; not "
       "rewritten\n"},
      {"a record that is no hexadecimal number and no line names", "1000 3000\r\n",
       ":02000002GG00EC\r\n" + in, ":02000002GG00EC\r\n" + moved, kComplete,
       "%I:1:10: warning: character 'G' is not a hexadecimal digit (1 line in all)\n"},
      // Rewriting a damaged record would give it a valid checksum.
      {"a moved record with a wrong checksum", "1000 3000\r\n", in + ":020000021000DC\r\n", older,
       kIllegalEnd,
       "%I:4: warning: checksum DC, the bytes give EC (1 line in all)\n"
       "%I:4: warning: record after the end-of-file record of line 3 (1 line in all)\n"
       "%I:4: error: segment record checksum is 0xDC, its bytes give 0xEC; not rewritten\n"},
      {"a moved record with a lower-case checksum", "1000 3000\r\n", ":020000021000ec\r\n:00000001FF\r\n",
       ":020000023000CC\r\n:00000001FF\r\n", kComplete, ""},
      {"a moved record with a checksum digit that is not hexadecimal", "1000 3000\r\n", ":020000021000EG\r\n",
       older, kIllegalEnd,
       "%I:1:15: warning: character 'G' is not a hexadecimal digit (1 line in all)\n"
       "%I:1: error: segment record ':020000021000EG' holds characters that are not hexadecimal digits; not "
       "rewritten\n"},
      {"a damaged record that no line moves stays", "1000 3000\r\n", in + ":020000022000FF\r\n",
       moved + ":020000022000FF\r\n", kComplete,
       "%I:4: warning: checksum FF, the bytes give DC (1 line in all)\n"
       "%I:4: warning: record after the end-of-file record of line 3 (1 line in all)\n"},
      // Lines that move nothing.
      {"a typo in the old segment", "1100 3000\r\n", in, in, kComplete,
       "%T:1: warning: no segment record has segment 1100; this line moves nothing, yet segment 1000 of %I:2, one "
       "digit away, is not moved: a typo?\n"},
      {"a letter O in the old segment", "1000 3000\r\n2OOO 4000\r\n", in, moved, kComplete,
       "%T:2: warning: old segment '2OOO' is not four hexadecimal digits; this line moves nothing\n"},
      {"a blank before a line", "1000 3000\r\n 2000 4000\r\n", in, moved, kComplete,
       "%T:2: warning: old segment ' 200' is not four hexadecimal digits; this line moves nothing\n"},
      {"data under another segment", "1000 3000\r\n1040 3040\r\n", in, moved, kComplete,
       "%T:2: warning: no segment record has segment 1040; this line moves nothing\n"},
      {"a leading blank", " 1000 3000\r\n", in, in, kComplete,
       "%T:1: warning: old segment ' 100' is not four hexadecimal digits; this line moves nothing\n"
       "VELNOR: %T: warning: no line begins with an old segment of four hexadecimal digits, as in '1000 2000'; "
       "nothing was moved\n"},
      {"0x before the segments", "0x1000 0x3000\r\n", in, in, kComplete,
       "%T:1: warning: the values are written with 0x, which the table does not take: write '1000 3000'; this "
       "line moves nothing\n"
       "VELNOR: %T: warning: no line begins with an old segment of four hexadecimal digits, as in '1000 2000'; "
       "nothing was moved\n"},
      {"an empty table", "", in, in, kComplete,
       "VELNOR: %T: warning: no line begins with an old segment of four hexadecimal digits, as in '1000 2000'; "
       "nothing was moved\n"},
      // The hint to convert a file of type 04 records only where there are
      // some, and their data lies below the first MiB.
      {"an input without segment records", "1000 3000\r\n", ":0100000055AA\r\n:00000001FF\r\n",
       ":0100000055AA\r\n:00000001FF\r\n", kComplete,
       "VELNOR: %I: warning: no segment record (type 02) to move, though line 1 of %T names a segment\n"},
      {"an input of type 04 records", "notes\r\n1000 3000\r\n", ":020000040000FA\r\n:0100000055AA\r\n",
       ":020000040000FA\r\n:0100000055AA\r\n", kComplete,
       "%I:2: warning: no end-of-file record (:00000001FF)\n"
       "VELNOR: %I: warning: no segment record (type 02) to move, though line 2 of %T names a segment; its type 04 "
       "records are moved with --linear, the table naming their windows ('0800 0804' moves 0x08000000 to "
       "0x08040000)\n"},
      {"an input of type 04 records past the first MiB", "1000 3000\r\n",
       ":020000040000FA\r\n:0100000055AA\r\n:020000040010EA\r\n:01001000559A\r\n:00000001FF\r\n",
       ":020000040000FA\r\n:0100000055AA\r\n:020000040010EA\r\n:01001000559A\r\n:00000001FF\r\n", kComplete,
       "VELNOR: %I: warning: no segment record (type 02) to move, though line 1 of %T names a segment; its data "
       "reaches 0x100010, past the first MiB, which segment records cannot address; its type 04 records are moved "
       "with --linear, the table naming their windows ('0800 0804' moves 0x08000000 to 0x08040000)\n"},
      // The hint names the first address past the first MiB: inside the
      // record that crosses it, not one of a later record.
      {"an input of type 04 records that crosses the first MiB", "1000 3000\r\n", crossing, crossing, kComplete,
       "VELNOR: %I: warning: no segment record (type 02) to move, though line 1 of %T names a segment; its data "
       "reaches 0x100000, past the first MiB, which segment records cannot address; its type 04 records are moved "
       "with --linear, the table naming their windows ('0800 0804' moves 0x08000000 to 0x08040000)\n"},
      // Lines after the segment record that the fast copy takes at the
      // length of the line before are counted all the same.
      {"a damaged segment record after lines of one length", "1000 3000\r\n", twenty_records + ":020000021000ED\r\n" +
       std::string(260, '\n') + ":00000001FF\r\n", older, kIllegalEnd,
       "%I:22: warning: checksum ED, the bytes give EC (1 line in all)\n"
       "%I:22: error: segment record checksum is 0xED, its bytes give 0xEC; not rewritten\n"},
      {"classic Mac OS line ends", "1000 3000\r2000 4000\r", in + ":020000022000DC\r\n", older, kIllegalEnd,
       "%T:1: error: lines end with a carriage return alone (classic Mac OS line ends), which joins the table's lines "
       "into one line; save the table with LF or CR LF line ends\n"},
      {"a line of 127 characters and more", long_comment, in + in + ":020000022000DC\r\n",
       moved + moved + ":020000020000FC\r\n", kComplete,
       "%I:4: warning: record after the end-of-file record of line 3 (4 lines in all)\n"
       "%T:1: warning: segment 2000 is moved to 0000 by text from character 128 on of this line: lines are read 127 "
       "characters at a time\n"},
      {"two lines for the same segment", "1000 3000\r\n1000 4000\r\n", in, moved, kComplete,
       "%T:2: warning: segment 1000 is already taken by line 1; this line is never used\n"},
      {"twenty warnings, no count", repeated_20, in, moved, kComplete, repeated_20_err},
      {"twenty-one warnings, one counted", repeated_21, in, moved, kComplete, repeated_21_err},
      {"twenty warnings, then a count", repeated_25, in, moved, kComplete, repeated_25_err},
      // Findings about the image come first, those about the table after
      // them: the cap cuts table findings.
      {"an overlap before twenty-one table warnings", repeated_21, overlap_in, overlap_moved, kComplete,
       "%I:4: warning: data at 0x20000-0x20000 overlaps data of line 3 (1 line in all)\n" +
           repeated_21_err.substr(0, repeated_21_err.rfind("%T:21:")) + "VELNOR: 2 more warnings not shown\n"},
      // Lines that move nothing: up to three shown, more summed up; a line one
      // digit from a segment that nothing moves is always shown.
      {"three lines for other files", "1000 3000\r\n" + others(3), two_segments, two_moved, kComplete,
       "%T:2: warning: no segment record has segment 5100; this line moves nothing\n"
       "%T:3: warning: no segment record has segment 5101; this line moves nothing\n"
       "%T:4: warning: no segment record has segment 5102; this line moves nothing\n"},
      {"four lines for other files", "1000 3000\r\n" + others(4), two_segments, two_moved, kComplete,
       "%T:2: warning: no segment record has segment 5100, nor those of 3 more lines; these 4 lines move nothing (a "
       "table for other files too?)\n"},
      {"a shared table with a typo for 2000", "1000 3000\r\n" + others(199) + "2100 4000\r\n", two_segments,
       two_moved, kComplete,
       "%T:201: warning: no segment record has segment 2100; this line moves nothing, yet segment 2000 of %I:3, one "
       "digit away, is not moved: a typo?\n"
       "%T:2: warning: no segment record has segment 5100, nor those of 198 more lines; these 199 lines move "
       "nothing (a table for other files too?)\n"},
      {"a typo past twenty table warnings", repeated_21 + "2100 4000\r\n", two_segments, two_moved, kComplete,
       repeated_21_err.substr(0, repeated_21_err.rfind("VELNOR:")) +
           "%T:23: warning: no segment record has segment 2100; this line moves nothing, yet segment 2000 of %I:3, "
           "one digit away, is not moved: a typo?\nVELNOR: 1 more warning not shown\n"},
      // Round values (one significant digit) are chosen, not mistyped: one
      // a digit from another is a line for another board.
      {"a round value one digit from a round segment", "9000 3000\r\n", in, in, kComplete,
       "%T:1: warning: no segment record has segment 9000; this line moves nothing\n"},
      {"two digits swapped", "1243 3000\r\n", ":020000021234B6\r\n:00000001FF\r\n",
       ":020000021234B6\r\n:00000001FF\r\n", kComplete,
       "%T:1: warning: no segment record has segment 1243; this line moves nothing, yet segment 1234 of %I:1, two "
       "digits swapped, is not moved: a typo?\n"},
      {"65 typos: each shown, one counted", near_misses.first, two_segments, two_segments, kComplete,
       near_misses.second},
      {"a typo for a segment another line moves is no near miss", "1000 3000\r\n1100 4000\r\n", in, moved,
       kComplete, "%T:2: warning: no segment record has segment 1100; this line moves nothing\n"},
      {"free text is no repeated segment", "1000 3000\r\nnotes: free text\r\nnotes: more\r\n", in, moved,
       kComplete, ""},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF" "1000 3000\r\n", in, moved, kComplete, ""},
      {"a byte order mark before a short first line", "\xEF\xBB\xBF" "1000 300\n", in, older, kIllegalEnd,
       "%T:1: error: no new segment for segment '1000': the line ends before its 9th character\n"},
      {"UTF-16, little-endian", "\xFF\xFE" "1\0" "0\0" "0\0" "0\0"s, in, older, "Can't open ConvertInformationFile\r\n",
       "VELNOR: %T: is UTF-16 text; save the table as plain text (ASCII or UTF-8)\n"},
      {"no more than a UTF-16 mark", "\xFF\xFE", in, older, "Can't open ConvertInformationFile\r\n",
       "VELNOR: %T: is UTF-16 text; save the table as plain text (ASCII or UTF-8)\n"},
      {"half a UTF-16 mark", "\xFF", in, in, kComplete,
       "VELNOR: %T: warning: no line begins with an old segment of four hexadecimal digits, as in '1000 2000'; "
       "nothing was moved\n"},
      {"UTF-16, big-endian", "\xFE\xFF" "\0" "1\0" "0\0" "0\0" "0"s, in, older,
       "Can't open ConvertInformationFile\r\n",
       "VELNOR: %T: is UTF-16 text; save the table as plain text (ASCII or UTF-8)\n"},
      {"a HEX file in lower case", "1abc 2000\r\n", ":020000021abc26\r\n:020000021abd25\r\n:00000001ff\r\n",
       ":020000022000DC\r\n:020000021abd25\r\n:00000001ff\r\n", kComplete, ""},
      {"a start address in a moved segment", "1000 3000\r\n",
       ":0400000310000012D7\r\n" + in + ":0400000310000012D7\r\n", ":0400000310000012D7\r\n" + moved +
       ":0400000310000012D7\r\n", kComplete,
       "%I:5: warning: record after the end-of-file record of line 4 (1 line in all)\n"
       "%T:1: warning: the start address record's CS 1000 stays as it is, though this line moves segment 1000 "
       "to 3000 (--move-start moves it too)\n"},
      {"a start address after a last table line without a new segment", "2000 3000\n1000", start_address,
       start_address, kComplete,
       "%I:1: warning: no end-of-file record (:00000001FF)\n"
       "VELNOR: %I: warning: no segment record (type 02) to move, though line 1 of %T names a segment\n"},
      // Other notations read by columns would move elsewhere than meant.
      {"segment:offset on both sides", "1000:0000 5000:0000\r\n", in, older, kIllegalEnd,
       "%T:1: error: '1000:0000 5000:0000' is written as segment:offset; the table takes the segments alone: write "
       "'1000 5000'\n"},
      {"segment:offset on the new side", "1000 5000:0100 code\r\n", in, older, kIllegalEnd,
       "%T:1: error: '1000 5000:0100 code' is written as segment:offset; the table takes the segments alone: write "
       "'1000 5000'\n"},
      {"segment:offset on the old side, then an arrow", "2000 3000\r\n1000:0000 -> 5000\r\n", in, older,
       kIllegalEnd,
       "%T:2: error: '1000:0000 -> 5000' is written as segment:offset; the table takes the segments alone: write "
       "'1000 5000'\n"},
      {"an address as the new segment", "1000 50000\r\n", in, older, kIllegalEnd,
       "%T:1: error: '1000 50000': more digits follow the new segment; a segment is four hexadecimal digits: for "
       "the segment of address 0x50000 write '1000 5000'\n"},
      {"segment:offset with an arrow and no blanks", "1000:0000->3000:0000\r\n", in, older, kIllegalEnd,
       "%T:1: error: '1000:0000->3000:0000' is written as segment:offset; the table takes the segments alone: "
       "write '1000 3000'\n"},
      {"segment:offset, then a C number", "1000:0000 0x3000\r\n", in, older, kIllegalEnd,
       "%T:1: error: '1000:0000 0x3000' is written as segment:offset; the table takes the segments alone: write "
       "'1000 3000'\n"},
      {"segment:offset, a word, segment:offset", "1000:0000 to 3000:0000\r\n", in, older, kIllegalEnd,
       "%T:1: error: '1000:0000 to 3000:0000' is written as segment:offset; the table takes the segments alone: "
       "write '1000 3000'\n"},
      // A lone carriage return on another line takes nothing from this one.
      {"an address as the new segment after a line with a lone carriage return", "# note\rx\r\n1000 30000\r\n",
       in, older, kIllegalEnd,
       "%T:1: warning: carriage returns that no line feed follows join lines here (classic Mac OS line ends); save "
       "the table with LF or CR LF line ends\n"
       "%T:2: error: '1000 30000': more digits follow the new segment; a segment is four hexadecimal digits: for "
       "the segment of address 0x30000 write '1000 3000'\n"},
      {"six digits as the new segment", "1000 123456\r\n", in, older, kIllegalEnd,
       "%T:1: error: '1000 123456': more digits follow the new segment; a segment is four hexadecimal digits\n"},
      {"a colon, a dash and a tab as separators, text after a blank", "1000:3000\r\n", in, moved, kComplete, ""},
      {"a dash as separator", "1000-3000 code segment\r\n", in, moved, kComplete, ""},
      {"a tab as separator", "1000\t3000\tcode\r\n", in, moved, kComplete, ""},
      {"a colon as separator, a word after it", "1000:3000 code\r\n", in, moved, kComplete, ""},
      {"a start address record a character short", "1000 3000\r\n", ":04000003100000126\r\n" + in,
       ":04000003100000126\r\n" + moved, kComplete,
       "%I:1: warning: byte count 04 asks for 19 characters, the record has 18 (1 line in all)\n"},
  };
  for (const TableMistake& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    write_file(job.out, older);
    std::string err = c.err;
    for (std::size_t at; (at = err.find("%T")) != std::string::npos;) err.replace(at, 2, job.table);
    for (std::size_t at; (at = err.find("%I")) != std::string::npos;) err.replace(at, 2, job.in);
    expect_run(job.run(), c.message, c.message == kComplete ? 0 : 255, err);
    EXPECT_EQ(read_file(job.out), c.out);
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  }
}

struct InputFindingCase {
  const char* name;
  std::string table;
  std::string in;
  std::string out;
  std::string message;
  std::string err;  // %I stands for the input's path
};

// Every line of the input is read as an Intel HEX record while it is
// copied: what is not a sound record, or not a sound image, is a warning,
// once for each kind at its first line with the number of lines that had
// it, and changes nothing that is written. A move that puts data on
// addresses that other data holds stops the run before that record.
TEST(EndToEnd, InputFindings) {
  const std::string end = ":00000001FF\r\n";
  const std::string seg1000 = ":020000021000EC\r\n";
  const std::string seg2000 = ":020000022000DC\r\n";
  const std::string data0 = rec("1000000000112233445566778899AABBCCDDEEFF");
  const std::string data8 = rec("1000080000112233445566778899AABBCCDDEEFF");
  const std::string in_1000_2000 = seg1000 + data0 + seg2000 + data0 + end;
  // The last 16 bytes of a segment's 64 KiB, and the first 16 of the next.
  const std::string seg3000 = ":020000023000CC\r\n";
  const std::string block_end = rec("10FFF000000102030405060708090A0B0C0D0E0F");
  const std::string block_start = rec("10000000101112131415161718191A1B1C1D1E1F");
  // objcopy's way: type 02 records below the first MiB, type 04 above.
  const std::string lin_hex = ":020000020800F4\r\n" + rec("1000000000112233445566778899AABBCCDDEEFF") +
                              ":020000040001F9\r\n" + rec("10FFF80000112233445566778899AABBCCDDEEFF") + end;
  // Text as Windows PowerShell 5 writes it: UTF-16, little-endian.
  const auto utf16 = [](const std::string& text) {
    std::string wide;
    for (const char c : text) wide += std::string{c, '\0'};
    return wide;
  };
  const std::string blank_lines = [] {
    std::string lines;
    for (int i = 0; i < 130; ++i) lines += "\r\n";
    return lines;
  }();
  // `count` bytes counting up from `first`, as hexadecimal digits.
  const auto bytes_from = [](unsigned first, unsigned count) {
    std::string digits;
    char pair[3];
    for (unsigned i = 0; i < count; ++i) {
      std::snprintf(pair, sizeof pair, "%02X", (first + i) & 0xFF);
      digits += pair;
    }
    return digits;
  };
  std::string eight_records;
  for (const char* offset : {"00", "10", "20", "30", "40", "50", "60", "70"}) {
    eight_records += rec("1000" + std::string(offset) + "0000112233445566778899AABBCCDDEEFF");
  }
  const InputFindingCase cases[] = {
      {"a sound image, lower case and blank lines", "1000 2000\r\n",
       seg1000 + "\r\n:0100000055aa\r\n\r\n" + end,
       ":020000022000DC\r\n\r\n:0100000055aa\r\n\r\n" + end, kComplete, ""},
      {"wrong checksums, counted", "", data0 + ":0101000055AB\r\n:0101100055AB\r\n" + end,
       data0 + ":0101000055AB\r\n:0101100055AB\r\n" + end, kComplete,
       "%I:2: warning: checksum AB, the bytes give A9 (2 lines in all)\n"},
      {"a digit that is no hexadecimal digit", "", ":010000005GAA\r\n" + end, ":010000005GAA\r\n" + end,
       kComplete, "%I:1:11: warning: character 'G' is not a hexadecimal digit (1 line in all)\n"},
      {"a line that is no record", "", "hello\r\n" + end, "hello\r\n" + end, kComplete,
       "%I:1: warning: the line does not begin with ':' (1 line in all)\n"},
      {"a byte order mark before the first record", "1000 2000\r\n", "\xEF\xBB\xBF" + seg1000 + end,
       "\xEF\xBB\xBF" + seg1000 + end, kComplete,
       "%I:1: warning: the line does not begin with ':' (1 line in all)\n"
       "VELNOR: %I: warning: no segment record (type 02) to move, though line 1 of %T names a segment\n"},
      {"a digit missing", "", data0.substr(0, 42) + "\r\n" + end, data0.substr(0, 42) + "\r\n" + end, kComplete,
       "%I:1: warning: byte count 10 asks for 43 characters, the record has 42 (1 line in all)\n"},
      // The rest of the long line is a plain line to the fast copy, but no
      // line of its own.
      {"a line longer than a piece counts once", "", std::string(130, 'x') + "\r\n" + eight_records + end,
       std::string(130, 'x') + "\r\n" + eight_records + end, kComplete,
       "%I:1: warning: the line does not begin with ':' (1 line in all)\n"},
      {"a record cut short", "", ":1000\r\n" + end, ":1000\r\n" + end, kComplete,
       "%I:1: warning: record of 5 characters; the shortest record has 11 (1 line in all)\n"},
      {"an unknown record type", "", rec("00000006") + end, rec("00000006") + end, kComplete,
       "%I:1: warning: unknown record type 06 (1 line in all)\n"},
      {"a segment record of three bytes", "", rec("03000002100000") + end, rec("03000002100000") + end, kComplete,
       "%I:1: warning: record type 02 with byte count 03; it takes 02 (1 line in all)\n"},
      {"no end-of-file record", "", data0, data0, kComplete,
       "%I:1: warning: no end-of-file record (:00000001FF)\n"},
      {"records after the end-of-file record", "", end + data0 + "\r\n" + data0, end + data0 + "\r\n" + data0,
       kComplete, "%I:2: warning: record after the end-of-file record of line 1 (2 lines in all)\n"},
      // Records of 16 bytes with more than a piece after them are checked
      // in the fast copy.
      {"many records after the end-of-file record", "", end + eight_records + eight_records,
       end + eight_records + eight_records, kComplete,
       "%I:2: warning: record after the end-of-file record of line 1 (16 lines in all)\n"},
      {"many records on occupied addresses", "", eight_records + eight_records + end,
       eight_records + eight_records + end, kComplete,
       "%I:9: warning: data at 0x00000-0x0000F overlaps data of line 1 (8 lines in all)\n"},
      {"many records, moved onto occupied addresses", "1000 2000\r\n",
       seg1000 + eight_records + seg2000 + eight_records + end, seg2000 + eight_records + seg2000, kIllegalEnd,
       "%I:11: error: data at 0x20000-0x2000F overlaps data of line 2, moved by line 1 of %T; not written\n"},
      // Records after a Ctrl-Z would be lost: refused. Padding after it is
      // fine, and other text a warning.
      {"a stray Ctrl-Z before records", "", data0 + "\x1A" + data8 + end, "", kIllegalEnd,
       "%I:2: error: record after the Ctrl-Z of line 2, which ends the data: it and the rest would be lost; remove "
       "the Ctrl-Z (0x1A)\n"},
      {"a Ctrl-Z in a line, records lines later", "", data0 + "text\x1A more\r\n\r\n" + end, "", kIllegalEnd,
       "%I:2: warning: the line does not begin with ':' (1 line in all)\n"
       "%I:4: error: record after the Ctrl-Z of line 2, which ends the data: it and the rest would be lost; remove "
       "the Ctrl-Z (0x1A)\n"},
      {"a Ctrl-Z before a record line of a CR-only file", "", data0 + end + "\x1A\r:00000001FF", "", kIllegalEnd,
       "%I:3: error: record after the Ctrl-Z of line 3, which ends the data: it and the rest would be lost; remove "
       "the Ctrl-Z (0x1A)\n"},
      {"Ctrl-Z, NUL, blank and line end padding after the end", "", data0 + end + "\x1A\x1A\0\0 \t\r\n\r\n"s,
       data0 + end, kComplete, ""},
      {"text after a Ctrl-Z: a warning", "", data0 + end + "\x1A\r\nnot :a record\r\n", data0 + end, kComplete,
       "%I:3: warning: 17 bytes after the Ctrl-Z were not copied\n"},
      // Lines that end with a carriage return alone join records: refused.
      // CR CR LF, as some tools write on Windows, is one line end.
      {"classic Mac OS line ends", "1000 2000\r\n", seg1000 + data0.substr(0, 43) + "\r" + seg2000.substr(0, 15) + "\r" + end,
       "", kIllegalEnd,
       "%I:2: error: lines end with a carriage return alone (classic Mac OS line ends), which joins the records "
       "into one line; save the input with LF or CR LF line ends\n"},
      {"CR CR LF line ends", "1000 2000\r\n", seg1000.substr(0, 15) + "\r\r\n" + data0 + end,
       ":020000022000DC\r\n" + data0 + end, kComplete, ""},
      {"a carriage return alone before other text", "", data0.substr(0, 43) + "\rx\r\n" + end,
       data0.substr(0, 43) + "x\r\n" + end, kComplete,
       "%I:1:44: warning: character 'x' is not a hexadecimal digit (1 line in all)\n"},
      {"overlapping data that nothing moved", "", data0 + data8 + end, data0 + data8 + end, kComplete,
       "%I:2: warning: data at 0x00008-0x0000F overlaps data of line 1 (1 line in all)\n"},
      {"a move onto occupied addresses", "1000 2000\r\n", in_1000_2000,
       ":020000022000DC\r\n" + data0 + seg2000, kIllegalEnd,
       "%I:4: error: data at 0x20000-0x2000F overlaps data of line 2, moved by line 1 of %T; not written\n"},
      {"two segments moved onto the same addresses", "1000 3000\r\n2000 3000\r\n", in_1000_2000,
       ":020000023000CC\r\n" + data0 + ":020000023000CC\r\n", kIllegalEnd,
       "%I:4: error: data at 0x30000-0x3000F, moved by line 2 of %T, overlaps data of line 2, moved by line 1 of %T; "
       "not written\n"},
      {"unmoved data onto moved data", "1000 2000\r\n", seg1000 + data0 + ":020000040002F8\r\n" + data8 + end, ":020000022000DC\r\n" + data0 + ":020000040002F8\r\n", kIllegalEnd,
       "%I:4: error: data at 0x20008-0x2000F overlaps data of line 2, moved by line 1 of %T; not written\n"},
      {"a move that misses by a paragraph", "1000 2001\r\n", in_1000_2000,
       ":020000022001DB\r\n" + data0 + seg2000 + data0 + end, kComplete, ""},
      {"the offset wraps inside its 64 KiB", "1000 2000\r\n",
       seg1000 + rec("10FFF80000112233445566778899AABBCCDDEEFF") + seg2000 + data0 + end,
       ":020000022000DC\r\n" + rec("10FFF80000112233445566778899AABBCCDDEEFF") + seg2000, kIllegalEnd,
       "%I:4: error: data at 0x20000-0x20007 overlaps data of line 2, moved by line 1 of %T; not written\n"},
      {"moved past the first MiB", "1000 FFFF\r\n", seg1000 + data0 + rec("10001000000102030405060708090A0B0C0D0E0F") + end,
       ":02000002FFFFFE\r\n" + data0 + rec("10001000000102030405060708090A0B0C0D0E0F") + end, kComplete,
       "%I:3: warning: moved data at 0x100000 lies past the first MiB (1 line in all)\n"},
      // Under a type 04 base the offset runs on into the next 64 KiB, as
      // objcopy writes it above the first MiB: 0x1FFF8-0x20007.
      {"linear data runs on past its 64 KiB, where moved data meets it", "0800 2000\r\n", lin_hex,
       "", kIllegalEnd,
       "%I:4: error: data at 0x20000-0x20007 overlaps data of line 2, moved by line 1 of %T; not written\n"},
      {"linear data never wraps onto its own 64 KiB's start", "0800 1000\r\n", lin_hex,
       ":020000021000EC\r\n" + lin_hex.substr(17), kComplete, ""},
      // A segment record is the record its first 15 characters are, with or
      // without characters after its checksum: the same verdict both ways.
      {"a moved segment record with a blank after its checksum", "1000 2000\r\n",
       seg2000 + data0 + ":020000021000EC \r\n" + data0 + end, "", kIllegalEnd,
       "%I:3:16: warning: character ' ' is not a hexadecimal digit (1 line in all)\n"
       "%I:4: error: data at 0x20000-0x2000F, moved by line 1 of %T, overlaps data of line 2; not written\n"},
      {"the same without the blank", "1000 2000\r\n", seg2000 + data0 + seg1000 + data0 + end, "", kIllegalEnd,
       "%I:4: error: data at 0x20000-0x2000F, moved by line 1 of %T, overlaps data of line 2; not written\n"},
      {"a segment record with a comment after it sets the base", "ABCD 4000\r\n",
       seg1000 + data0 + ":020000022000DC ; data\r\n" + data0 + end,
       seg1000 + data0 + ":020000022000DC ; data\r\n" + data0 + end, kComplete,
       "%I:3:16: warning: character ' ' is not a hexadecimal digit (1 line in all)\n"
       "%T:1: warning: no segment record has segment ABCD; this line moves nothing\n"},
      // One block across 64 KiB, as srec_cat writes it: a segment record
      // every 64 KiB. Moving one side and not the other splits it.
      {"a block split by a move", "2000 8000\r\n", seg2000 + block_end + seg3000 + block_start + end,
       rec("020000028000") + block_end + seg3000 + block_start + end, kComplete,
       "%I:3: warning: data runs on from segment 2000 into segment 3000 at 0x30000, and line 1 of %T moves the two "
       "apart: the block is split (1 line in all)\n"},
      {"a block split by moving its second part", "2000 2000\r\n3000 9000\r\n",
       seg2000 + block_end + seg3000 + block_start + end,
       seg2000 + block_end + rec("020000029000") + block_start + end, kComplete,
       "%I:3: warning: data runs on from segment 2000 into segment 3000 at 0x30000, and line 2 of %T moves the two "
       "apart: the block is split (1 line in all)\n"},
      {"a block moved whole", "2000 8000\r\n3000 9000\r\n", seg2000 + block_end + seg3000 + block_start + end,
       rec("020000028000") + block_end + rec("020000029000") + block_start + end, kComplete, ""},
      {"a block with a gap before the next segment", "2000 8000\r\n",
       seg2000 + rec("10FFE000000102030405060708090A0B0C0D0E0F") + seg3000 + block_start + end,
       rec("020000028000") + rec("10FFE000000102030405060708090A0B0C0D0E0F") + seg3000 + block_start + end,
       kComplete, ""},
      {"a block with a gap after the segment boundary", "2000 8000\r\n",
       seg2000 + block_end + seg3000 + data8 + end, rec("020000028000") + block_end + seg3000 + data8 + end,
       kComplete, ""},
      // Inputs that are no Intel HEX file: refused, the output left alone.
      {"an empty input", "1000 2000\r\n", "", "", kIllegalEnd,
       "%I:1: error: no line is an Intel HEX record; the input is not converted\n"},
      {"S-records", "1000 2000\r\n", "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\nS9030000FC\r\n",
       "", kIllegalEnd,
       "%I:1: warning: the line does not begin with ':' (3 lines in all)\n"
       "%I:1: error: no line is an Intel HEX record; the input is not converted\n"},
      {"a binary, read up to its first Ctrl-Z", "1000 2000\r\n", "\x7F" "ELF\x02\x01\x01\0\0\0\n\x03\0>\0\x1A\x01\0\0"s, "",
       kIllegalEnd,
       "%I:1: warning: the line does not begin with ':' (2 lines in all)\n"
       "%I:1: error: no line is an Intel HEX record; the input is not converted\n"},
      {"text", "", "hello\r\n", "", kIllegalEnd,
       "%I:1: warning: the line does not begin with ':' (1 line in all)\n"
       "%I:1: error: no line is an Intel HEX record; the input is not converted\n"},
      {"UTF-16 with a byte order mark", "1000 2000\r\n", "\xFF\xFE" + utf16(seg1000 + end), "",
       "Can't open InputHexFile\r\n", "%I:1: error: the input is UTF-16 text; save it as plain text (ASCII)\n"},
      {"UTF-16, big-endian", "1000 2000\r\n", "\xFE\xFF" + utf16(seg1000 + end).substr(1) + "\0"s, "",
       "Can't open InputHexFile\r\n", "%I:1: error: the input is UTF-16 text; save it as plain text (ASCII)\n"},
      {"UTF-16 without a byte order mark", "1000 2000\r\n", utf16(seg1000 + end), "",
       "Can't open InputHexFile\r\n", "%I:1: error: the input is UTF-16 text; save it as plain text (ASCII)\n"},
      {"cut short inside its last record", "1000 2000\r\n", seg1000 + data0 + data8.substr(0, 20), "",
       kIllegalEnd,
       "%I:3: warning: byte count 10 asks for 43 characters, the record has 20 (1 line in all)\n"
       "%I:3: error: the input ends inside this record, without an end-of-file record: it is cut short\n"},
      {"cut short after its colon", "", data0 + ":", "", kIllegalEnd,
       "%I:2: warning: record of 1 character; the shortest record has 11 (1 line in all)\n"
       "%I:2: error: the input ends inside this record, without an end-of-file record: it is cut short\n"},
      {"cut short in a line longer than a piece", "", data0 + rec("FF000000" + std::string(510, '0')).substr(0, 300),
       "", kIllegalEnd,
       "%I:2: warning: byte count FF asks for 521 characters, the record has 300 (1 line in all)\n"
       "%I:2: error: the input ends inside this record, without an end-of-file record: it is cut short\n"},
      {"cut short between two records: a warning", "", eight_records.substr(0, 90), eight_records.substr(0, 90),
       kComplete,
       "%I:2: warning: no end-of-file record (:00000001FF)\n"},
      // Each of these stood once for a fault of the image check that no
      // other case showed; "after the fast copy" is past 130 blank lines,
      // where lines go from buffer to buffer and data records are checked
      // inline.
      {"a 16-byte record on a 32-byte one, both moved, after the fast copy", "1000 3000\r\n",
       seg1000 + rec("20003000" + bytes_from(0x30, 32)) + rec("10004000" + bytes_from(0x40, 16)) + blank_lines + end,
       "", kIllegalEnd, "%I:3: error: data at 0x30040-0x3004F, moved by line 1 of %T, overlaps data of line 2, moved by line 1 of %T; "
       "not written\n"},
      {"a record at an odd place in its granule, moved onto", "1000 2000\r\n",
       seg2000 + rec("04004400" + bytes_from(0x44, 4)) + seg1000 + rec("10003800" + bytes_from(0x38, 16)) + end, "",
       kIllegalEnd, "%I:4: error: data at 0x20044-0x20047, moved by line 1 of %T, overlaps data of line 2; not written\n"},
      {"the last byte of a 64-byte record met", "",
       seg1000 + rec("40000000" + bytes_from(0, 64)) + rec("01003F00" + bytes_from(0x3F, 1)) + end,
       seg1000 + rec("40000000" + bytes_from(0, 64)) + rec("01003F00" + bytes_from(0x3F, 1)) + end, kComplete, "%I:3: warning: data at 0x1003F-0x1003F overlaps data of line 2 (1 line in all)\n"
       "VELNOR: %T: warning: no line begins with an old segment of four hexadecimal digits, as in '1000 2000'; "
       "nothing was moved\n"},
      {"a record with a wrong checksum still holds its addresses", "1000 3000\r\n",
       seg3000 + ":0800000000070E151C232A3100\r\n" + seg1000 + ":0800000000070E151C232A3134\r\n" + end, "",
       kIllegalEnd, "%I:2: warning: checksum 00, the bytes give 34 (1 line in all)\n"
       "%I:4: error: data at 0x30000-0x30007, moved by line 1 of %T, overlaps data of line 2; not written\n"},
      {"an unmoved segment after a moved one", "1000 3000\r\n",
       seg1000 + rec("04000000" + bytes_from(0, 4)) + seg2000 + rec("04000000" + bytes_from(0, 4)) +
           rec("04000200" + bytes_from(2, 4)) + end,
       ":020000023000CC\r\n" + rec("04000000" + bytes_from(0, 4)) + seg2000 + rec("04000000" + bytes_from(0, 4)) +
           rec("04000200" + bytes_from(2, 4)) + end,
       kComplete, "%I:5: warning: data at 0x20002-0x20003 overlaps data of line 4 (1 line in all)\n"},
      {"findings after the fast copy", "",
       data0 + blank_lines + "hello\r\n" + ":0100100055AB\r\n" + rec("00000006") + data8 + data8 + end,
       data0 + blank_lines + "hello\r\n" + ":0100100055AB\r\n" + rec("00000006") + data8 + data8 + end, kComplete,
       "%I:132: warning: the line does not begin with ':' (1 line in all)\n"
       "%I:133: warning: checksum AB, the bytes give 9A (1 line in all)\n"
       "%I:134: warning: unknown record type 06 (1 line in all)\n"
       "%I:135: warning: data at 0x00008-0x00010 overlaps data of line 1 (2 lines in all)\n"},
      {"data up to 0xFFFFF, not moved", "1234 3000\r\n",
       rec("02000002F000") + rec("10FFF000" + bytes_from(0xF0, 16)) + rec("02000002FFFF") +
           rec("04002000" + bytes_from(0x20, 4)) + end,
       rec("02000002F000") + rec("10FFF000" + bytes_from(0xF0, 16)) + rec("02000002FFFF") +
           rec("04002000" + bytes_from(0x20, 4)) + end,
       kComplete, "%T:1: warning: no segment record has segment 1234; this line moves nothing\n"},
      {"an overlap at the top of the first MiB", "",
       rec("02000002F000") + rec("10FFF000" + bytes_from(0xF0, 16)) + rec("10FFF000" + bytes_from(0xF0, 16)) + end,
       rec("02000002F000") + rec("10FFF000" + bytes_from(0xF0, 16)) + rec("10FFF000" + bytes_from(0xF0, 16)) + end,
       kComplete, "%I:3: warning: data at 0xFFFF0-0xFFFFF overlaps data of line 2 (1 line in all)\n"
       "VELNOR: %T: warning: no line begins with an old segment of four hexadecimal digits, as in '1000 2000'; "
       "nothing was moved\n"},
      {"a quote shown as a character", "", ":0100000055A'\r\n" + end, ":0100000055A'\r\n" + end, kComplete, "%I:1:13: warning: character '\\x27' is not a hexadecimal digit (1 line in all)\n"},
      {"text after the end-of-file record is no record", "", end + "text\r\n" + end, end + "text\r\n" + end,
       kComplete, "%I:2: warning: the line does not begin with ':' (1 line in all)\n"
       "%I:3: warning: record after the end-of-file record of line 1 (1 line in all)\n"},
      // A segment record with text after its checksum on a line longer
      // than a piece (127 characters), or than the longest record: the
      // table rewrites its first piece, and the data after it lies under
      // the new segment all the same.
      {"a moved segment record on a line longer than a piece", "1000 2000\r\n",
       seg2000 + data0 + seg1000.substr(0, 15) + " " + std::string(150, 'x') + "\r\n" + data0 + end, "",
       kIllegalEnd,
       "%I:3:16: warning: character ' ' is not a hexadecimal digit (1 line in all)\n"
       "%I:4: error: data at 0x20000-0x2000F, moved by line 1 of %T, overlaps data of line 2; not written\n"},
      {"a moved segment record on a line longer than any record", "1000 2000\r\n",
       seg2000 + data0 + seg1000.substr(0, 15) + " " + std::string(600, 'x') + "\r\n" + data0 + end, "",
       kIllegalEnd,
       "%I:3:16: warning: character ' ' is not a hexadecimal digit (1 line in all)\n"
       "%I:4: error: data at 0x20000-0x2000F, moved by line 1 of %T, overlaps data of line 2; not written\n"},
      // Data before the first address record lies in segment 0000, with no
      // record to say so (objcopy writes none for the first 64 KiB).
      {"a block split from segment 0000", "1000 5000\r\n", rec("10FFF000" + bytes_from(0xF0, 16)) + seg1000 +
       block_start + end, rec("10FFF000" + bytes_from(0xF0, 16)) + rec("020000025000") + block_start + end,
       kComplete,
       "%I:2: warning: data runs on from segment 0000 into segment 1000 at 0x10000, and line 1 of %T moves the two "
       "apart: the block is split (1 line in all)\n"},
      {"segment 0000 moved, its data without a record", "0000 7000\r\n",
       data0 + seg1000 + data0 + ":020000020000FC\r\n" + end, "", kIllegalEnd,
       "%I:1: error: the data from here on lies in segment 0000, as no address record comes before it, and line 1 "
       "of %T moves segment 0000 to 7000, but no record holds it to be rewritten; add the record :020000020000FC "
       "before this line\n"},
      {"records after the end-of-file record place no data in segment 0000", "1000 3000\r\n0000 7000\r\n",
       end + "\r\n" + data0, end + "\r\n" + data0, kComplete,
       "%I:3: warning: record after the end-of-file record of line 1 (1 line in all)\n"
       "VELNOR: %I: warning: no segment record (type 02) to move, though line 1 of %T names a segment\n"},
      {"segment 0000 moved, no address record, data", "1000 3000\r\n0000 7000\r\n", "\r\n" + data0 + end,
       "", kIllegalEnd,
       "%I:2: error: the data from here on lies in segment 0000, as no address record comes before it, and line 2 "
       "of %T moves segment 0000 to 7000, but no record holds it to be rewritten; add the record :020000020000FC "
       "before this line\n"},
      {"segment 0000 named by a line without a whole new segment", "0000 300\r\n", data0 + seg1000 + data0 + end,
       "", kIllegalEnd, "%T:1: error: no new segment for segment '0000': the line ends before its 9th character\n"},
      {"segment 0000 named by a line whose new segment is no number", "0000 3O00\r\n",
       data0 + seg1000 + data0 + end, "", kIllegalEnd,
       "%T:1: error: new segment '3O00' is not four hexadecimal digits\n"},
      {"segment 0000 left where it is", "0000 0000\r\n1000 3000\r\n", data0 + seg1000 + data0 + end,
       data0 + seg3000 + data0 + end, kComplete, ""},
      // Only a piece that starts its line is a record to a loader: the rest
      // of a long line is rewritten as pieces are, but sets no base.
      {"a segment record inside a long line moves no data", "1000 3000\r\n2000 5000\r\n",
       seg3000 + data0 + ":020000021000EC ;" + std::string(110, 'x') + ":020000022000DC tail\r\n" + data0 + end,
       "", kIllegalEnd,
       "%I:3:16: warning: character ' ' is not a hexadecimal digit (1 line in all)\n"
       "%I:4: error: data at 0x30000-0x3000F, moved by line 1 of %T, overlaps data of line 2; not written\n"},
      {"a segment record inside a long line sets no base", "2000 5000\r\n",
       rec("020000025000") + data0 + ":020000021000EC ;" + std::string(110, 'x') + ":020000022000DC tail\r\n" +
           data0 + end,
       rec("020000025000") + data0 + ":020000021000EC ;" + std::string(110, 'x') + ":020000025000AC tail\r\n" +
           data0 + end,
       kComplete, "%I:3:16: warning: character ' ' is not a hexadecimal digit (1 line in all)\n"},
      {"70,000 bytes after a Ctrl-Z", "", data0 + end + "\x1A" + std::string(70000, 'x'), data0 + end, kComplete, "%I:3: warning: 70000 bytes after the Ctrl-Z were not copied\n"},
      // Each of these stood once for a fault that changed what the tool
      // does while every other case passed. "before pad": 130 blank lines
      // come between the records and the end-of-file record, so that the
      // records after the first line go through the fast copy.
      {"a 100-byte record whose middle meets other data, both moved", "1000 3000\r\n",
       seg1000 + rec("0100500001") + rec("64003000" + bytes_from(0, 100)) + end, "", kIllegalEnd,
       "%I:3: error: data at 0x30050-0x30050, moved by line 1 of %T, overlaps data of line 2, moved by line 1 of %T; "
       "not written\n"},
      {"a 255-byte record, the longest line, meeting other data", "1000 3000\r\n",
       seg1000 + rec("FF000000" + bytes_from(0, 255)) + ":0400100000010203E6\r\n" + end, "", kIllegalEnd,
       "%I:3: error: data at 0x30010-0x30013, moved by line 1 of %T, overlaps data of line 2, moved by line 1 of %T; "
       "not written\n"},
      // The granule of the first byte met was last written by a record that
      // placed other bytes of it; the next granule names the true line.
      {"an overlap named by the line of its next granule", "",
       rec("10000800" + bytes_from(8, 16)) + rec("04000000" + bytes_from(0, 4)) + rec("04000E00" + bytes_from(0x0E, 4)) +
           end,
       rec("10000800" + bytes_from(8, 16)) + rec("04000000" + bytes_from(0, 4)) + rec("04000E00" + bytes_from(0x0E, 4)) +
           end,
       kComplete, "%I:3: warning: data at 0x0000E-0x00011 overlaps data of line 1 (1 line in all)\n"},
      {"a first line of one character is no UTF-16", "", "x\r\n" + data0 + end, "x\r\n" + data0 + end, kComplete,
       "%I:1: warning: the line does not begin with ':' (1 line in all)\n"},
      {"a line that leaves its segment where it is moves no data", "1000 1000\r\n", seg1000 + data0 + data8 + end,
       seg1000 + data0 + data8 + end, kComplete,
       "%I:3: warning: data at 0x10008-0x1000F overlaps data of line 2 (1 line in all)\n"},
      {"a segment record with a wrong checksum and 200 characters after it sets the base", "2000 3000\r\n",
       seg2000 + data0 + ":020000021000ED" + std::string(200, 'x') + "\r\n" + data0 + end,
       seg3000 + data0 + ":020000021000ED" + std::string(200, 'x') + "\r\n" + data0 + end, kComplete,
       "%I:3:16: warning: character 'x' is not a hexadecimal digit (1 line in all)\n"},
      {"a record cut short that is not the last line", "", data0 + data8.substr(0, 20) + "\r\n" + rec("0100200055"),
       data0 + data8.substr(0, 20) + "\r\n" + rec("0100200055"), kComplete,
       "%I:2: warning: byte count 10 asks for 43 characters, the record has 20 (1 line in all)\n"
       "%I:3: warning: no end-of-file record (:00000001FF)\n"},
      // Bytes that add up to 0 before a wrong checksum, in records of 16,
      // 32 and 8 bytes.
      {"wrong checksums after bytes that add up to 0, before pad", "",
       "\r\n:10000000F000000000000000000000000000000055\r\n"
       ":20010000DF0000000000000000000000000000000000000000000000000000000000000055\r\n"
       ":08020000F60000000000000055\r\n" + blank_lines + end,
       "\r\n:10000000F000000000000000000000000000000055\r\n"
       ":20010000DF0000000000000000000000000000000000000000000000000000000000000055\r\n"
       ":08020000F60000000000000055\r\n" + blank_lines + end,
       kComplete, "%I:2: warning: checksum 55, the bytes give 00 (3 lines in all)\n"},
      // A 16-byte record and one digit more, adding up to 0; 16 bytes of
      // data under the byte count 0F.
      {"byte counts that do not match the line, before pad", "",
       "\r\n" + data0.substr(0, 43) + "0\r\n" + rec("0F010000" + bytes_from(0, 16)) + blank_lines + end,
       "\r\n" + data0.substr(0, 43) + "0\r\n" + rec("0F010000" + bytes_from(0, 16)) + blank_lines + end, kComplete,
       "%I:2: warning: byte count 10 asks for 43 characters, the record has 44 (2 lines in all)\n"},
      {"moved data past the first MiB after unmoved data there, before pad", "1000 FFFF\r\n",
       rec("02000002F800") + rec("10800000" + bytes_from(0, 16)) + seg1000 + rec("10010000" + bytes_from(0, 16)) +
           blank_lines + end,
       rec("02000002F800") + rec("10800000" + bytes_from(0, 16)) + rec("02000002FFFF") +
           rec("10010000" + bytes_from(0, 16)) + blank_lines + end,
       kComplete, "%I:4: warning: moved data at 0x1000F0 lies past the first MiB (1 line in all)\n"},
      // A type 04 base's offsets run on: data at 0x1FFFF under it ends no
      // segment's 64 KiB.
      {"no split block after data at 0x1FFFF under a type 04 base", "2000 8000\r\n",
       seg1000 + rec("020000040001") + rec("01FFFF00AA") + seg2000 + rec("01000000BB") + end,
       seg1000 + rec("020000040001") + rec("01FFFF00AA") + rec("020000028000") + rec("01000000BB") + end, kComplete,
       ""},
      {"no split block after a block that ends at xFFFE", "2000 8000\r\n",
       seg2000 + rec("0FFFF000" + bytes_from(0, 15)) + seg3000 + block_start + end,
       rec("020000028000") + rec("0FFFF000" + bytes_from(0, 15)) + seg3000 + block_start + end, kComplete, ""},
      // The first character that is no digit lies past the part of a long
      // line that is kept: its position is counted on.
      {"a character that is no digit past the longest record", "",
       ":" + std::string(520, '0') + "G" + std::string(50, '0') + "H\r\n" + end,
       ":" + std::string(520, '0') + "G" + std::string(50, '0') + "H\r\n" + end, kComplete,
       "%I:1:522: warning: this character is not a hexadecimal digit (1 line in all)\n"},
  };
  for (const InputFindingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    std::string err = c.err;
    for (std::size_t at; (at = err.find("%I")) != std::string::npos;) err.replace(at, 2, job.in);
    for (std::size_t at; (at = err.find("%T")) != std::string::npos;) err.replace(at, 2, job.table);
    expect_run(job.run(), c.message, c.message == kComplete ? 0 : 255, err);
    // A failed run leaves no output: only the input and the table.
    if (c.message == kComplete) {
      EXPECT_EQ(read_file(job.out), c.out);
    } else {
      expect_folder(job, {"in.hex", "table.dat"});
    }
  }
}

// A run to the null device checks an image and a table without writing.
TEST(EndToEnd, RunToDevNullChecksWithoutWriting) {
  SKIP_THROUGH_RUNNER();
  Job job;
  write_file(job.in, ":020000021000EC\r\n:0100000055AA\r\n:020000022000DC\r\n:0100000055AA\r\n:00000001FF\r\n");
  write_file(job.table, "1000 2000\r\n");
  expect_run(run_velnor({job.in, "/dev/null", job.table}), kIllegalEnd, 255,
             job.in + ":4: error: data at 0x20000-0x20000 overlaps data of line 2, moved by line 1 of " + job.table +
                 "; not written\n");
  write_file(job.table, "1000 3000\r\n");
  expect_run(run_velnor({job.in, "/dev/null", job.table}), kComplete, 0);
}

// A Ctrl-Z ends the data wherever it stands: inside a segment record only
// what comes before it is copied, and the record is rewritten only when its
// checksum came before the Ctrl-Z; inside the table line the line counts only
// when its new segment came before it.
TEST(EndToEnd, CtrlZAtEachPositionOfARecordAndOfATableLine) {
  const std::string before = ":0100000055AA\r\n";
  const std::string record = ":020000021000EC\r\n";
  const std::string rewritten = ":020000022000DC";
  const std::string table_line = "1000 2000\r\n";
  Job job;
  for (std::size_t at = 0; at <= record.size(); ++at) {
    SCOPED_TRACE("record, Ctrl-Z at " + std::to_string(at));
    write_file(job.in, before + record.substr(0, at) + "\x1A" + record.substr(at));
    write_file(job.table, table_line);
    if (at == 0) {
      // The record stands right after the Ctrl-Z: it would be lost.
      expect_run(job.run(), kIllegalEnd, 255,
                 job.in + ":2: error: record after the Ctrl-Z of line 2, which ends the data: it and the rest would "
                          "be lost; remove the Ctrl-Z (0x1A)\n");
      EXPECT_EQ(read_file(job.out), std::nullopt);
      continue;
    }
    // A record cut before its checksum is too short to be looked up; one cut
    // before its prefix is no segment record.
    const std::string unused =
        at < 9 ? "VELNOR: " + job.in + ": warning: no segment record (type 02) to move, though line 1 of " +
                     job.table + " names a segment\n"
        : at < 15 ? job.table + ":1: warning: no segment record has segment 1000; this line moves nothing\n"
                  : "";
    // What a Ctrl-Z inside the record leaves of it, and the bytes after it.
    // The data ends inside the record: the input is cut short, and the run
    // leaves no output.
    std::string err = "";
    const std::string line_2 = job.in + ":2: warning: ";
    if (at == 1) err += line_2 + "record of 1 character; the shortest record has 11 (1 line in all)\n";
    if (at >= 2 && at < 11) {
      err += line_2 + "record of " + std::to_string(at) + " characters; the shortest record has 11 (1 line in all)\n";
    }
    if (at >= 11 && at < 15) {
      err += line_2 + "byte count 02 asks for 15 characters, the record has " + std::to_string(at) +
             " (1 line in all)\n";
    }
    if (at < 15) {
      err += job.in + ":2: error: the input ends inside this record, without an end-of-file record: it is cut short\n";
      expect_run(job.run(), kIllegalEnd, 255, err);
      EXPECT_EQ(read_file(job.out), std::nullopt);
      continue;
    }
    // Only the line end follows the Ctrl-Z: padding.
    err += job.in + ":2: warning: no end-of-file record (:00000001FF)\n";
    err += unused;
    expect_run(job.run(), kComplete, 0, err);
    // Positions 0-14 are the record, 15 its CR and 16 its LF.
    EXPECT_EQ(read_file(job.out), before + (at < 17 ? rewritten : rewritten + "\r\n"));
  }
  for (std::size_t at = 0; at <= table_line.size(); ++at) {
    SCOPED_TRACE("table line, Ctrl-Z at " + std::to_string(at));
    write_file(job.in, record);
    write_file(job.table, table_line.substr(0, at) + "\x1A" + table_line.substr(at));
    // A line cut after its old segment decides, but has no new segment; one
    // cut before has no old segment. Only a line end after the Ctrl-Z is
    // padding.
    std::string err = job.in + ":1: warning: no end-of-file record (:00000001FF)\n";
    if (at < 9) {
      err += job.table + ": warning: " + std::to_string(11 - at) + " bytes after the Ctrl-Z were not read\n";
    }
    if (at >= 4 && at < 9) {
      expect_run(job.run(), kIllegalEnd, 255,
                 job.table + ":1: error: no new segment for segment '1000': the line ends before its 9th character\n");
      // As the run before left it.
      EXPECT_EQ(read_file(job.out), record);
    } else {
      if (at < 4) {
        err = job.in + ":1: warning: no end-of-file record (:00000001FF)\nVELNOR: " + job.table +
              ": warning: no line begins with an old segment of four hexadecimal digits, as in '1000 2000'; nothing "
              "was moved\n" + err.substr(err.find('\n') + 1);
      }
      expect_run(job.run(), kComplete, 0, err);
      EXPECT_EQ(read_file(job.out), at < 9 ? record : rewritten + "\r\n");
    }
  }
}

// Random bytes without Ctrl-Z, so that they all count as data.
std::string noise(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    do {
      c = static_cast<char>(random() & 0xFF);
    } while (c == '\x1A');
  }
  return bytes;
}

struct HostileCase {
  std::string name;
  std::string in;
  std::string table;
  std::string out;
  // The findings of the input check: %I stands for the input's path, %T for
  // the table's.
  std::string err = "";
  bool refused = false;  // Illegal End, and no output
};

std::vector<HostileCase> hostile_cases() {
  std::vector<HostileCase> cases;
  std::mt19937 random(20240601);
  {
    // One line of ":020000021000EC" repeated. Pieces start every 127
    // characters, so every 15th piece starts with a whole segment record:
    // only those, every 1905 characters, are rewritten.
    // Then the end-of-file record, so that a line is a record.
    HostileCase c{"10 MB line", "", "1000 2000\r\n", ""};
    for (int i = 0; i < 5505 * 127; ++i) c.in += ":020000021000EC";
    c.out = c.in;
    for (std::size_t at = 0; at < c.out.size(); at += 1905) c.out.replace(at, 15, ":020000022000DC");
    c.in += "\n:00000001FF";
    c.out += "\r\n:00000001FF";
    c.err = "%I:1:16: warning: character ':' is not a hexadecimal digit (1 line in all)\n";
    cases.push_back(std::move(c));
  }
  {
    // Random bytes with segment records after line feeds, and after a Ctrl-Z
    // more of both that must not be copied.
    HostileCase c{"3 MB of binary noise", "", "1000 2000\r\n", ""};
    while (c.in.size() < 3000000) {
      std::string part = noise(random, 30000);
      EXPECT_EQ(part.find(":02000002"), std::string::npos) << "the noise holds a segment record";
      // A record after a carriage return alone would be refused.
      for (std::size_t at = 0; (at = part.find("\r:", at)) != std::string::npos;) part[at + 1] = 'x';
      c.in += part + "\n:020000021000EC\r\n";
      c.out += as_written(part) + "\r\n:020000022000DC\r\n";
    }
    // A line after the Ctrl-Z that begins with ':' would be refused.
    std::string tail = noise(random, 1000);
    for (std::size_t at = 0; at < tail.size(); ++at) {
      if (tail[at] == ':' && (at == 0 || tail[at - 1] == '\n' || tail[at - 1] == '\r')) tail[at] = 'x';
    }
    c.in += "\x1A" + tail + "\n;020000021000EC\r\n";
    // Counted every kind once, with the lines that had it.
    c.err = "%I:1: warning: the line does not begin with ':' (11673 lines in all)\n"
            "%I:195:2: warning: character '\\xFE' is not a hexadecimal digit (41 lines in all)\n"
            "%I:11869: warning: no end-of-file record (:00000001FF)\n"
            "%I:11870: warning: 1018 bytes after the Ctrl-Z were not copied\n";
    cases.push_back(std::move(c));
  }
  // No line is a record: refused.
  const std::string no_record = "%I:1: error: no line is an Intel HEX record; the input is not converted\n";
  cases.push_back({"only carriage returns", std::string(1000000, '\r'), "", "", no_record, true});
  cases.push_back({"only line feeds", std::string(1000000, '\n'), "", "", no_record, true});
  {
    HostileCase c{"only line feeds, then a record", std::string(1000000, '\n') + ":00000001FF", "", ""};
    for (int i = 0; i < 1000000; ++i) c.out += "\r\n";
    c.out += ":00000001FF";
    cases.push_back(std::move(c));
  }
  {
    // A 1 MiB binary, read up to its first Ctrl-Z.
    // Its lines: 1000 bytes, none a colon, CR or LF, then a line feed.
    HostileCase c{"1 MiB binary", noise(random, 1 << 20), "1000 2000\r\n", ""};
    for (std::size_t at = 0; at < c.in.size(); ++at) {
      if (c.in[at] == ':' || c.in[at] == '\r' || c.in[at] == '\n') c.in[at] = 'x';
      if (at % 1000 == 999) c.in[at] = '\n';
    }
    c.in[70000] = '\x1A';
    c.err = "%I:1: warning: the line does not begin with ':' (70 lines in all)\n" + no_record;
    c.refused = true;
    cases.push_back(std::move(c));
  }
  {
    HostileCase c{"200,000 segment records", "", "1000 2000\r\n2000 3000\r\n", ""};
    for (int i = 0; i < 200000; ++i) {
      switch (i % 4) {
        case 0: c.in += ":020000021000EC\r\n"; c.out += ":020000022000DC\r\n"; break;
        case 1: c.in += ":020000022000DC\n"; c.out += ":020000023000CC\r\n"; break;
        case 2: c.in += ":02000002ABCD84\r\n"; c.out += ":02000002ABCD84\r\n"; break;
        default: c.in += ":020000021a00E2\r\n"; c.out += ":020000021a00E2\r\n"; break;
      }
    }
    c.err = "%I:200000: warning: no end-of-file record (:00000001FF)\n";
    cases.push_back(std::move(c));
  }
  {
    // Table line i moves segment i to FFFF - i. After the Ctrl-Z, noise and
    // lines that would match if they were read.
    HostileCase c{"20,000-line table with noise after it", "", "", ""};
    char line[64];
    for (unsigned i = 0; i < 20000; ++i) {
      std::snprintf(line, sizeof line, "%04X %04X table line %u\r\n", i, 0xFFFF - i, i);
      c.table += line;
    }
    c.table += "\x1A" "F000 1234\r\n0000 1234\r\n" + noise(random, 100000);
    const unsigned segments[] = {0x0000, 0x0001, 0x2710, 0x4E1F, 0xF000};
    for (int i = 0; i < 500; ++i) {
      const unsigned segment = segments[i % 5];
      c.in += segment_record(segment) + "\r\n";
      c.out += segment_record(segment < 20000 ? 0xFFFF - segment : segment) + "\r\n";
    }
    // The input's finding first. Every line but those of the four segments
    // moved moves nothing: those one digit away from F000, which no line
    // moves, are round like it (1000 to 4000), so no typo; all are a table
    // for other files too, summed up in one line.
    c.err = "%I:500: warning: no end-of-file record (:00000001FF)\n";
    c.err += "%T:3: warning: no segment record has segment 0002, nor those of 19995 more lines; these 19996 lines "
             "move nothing (a table for other files too?)\n"
             "%T: warning: 100022 bytes after the Ctrl-Z were not read\n";
    cases.push_back(std::move(c));
  }
  return cases;
}

// Large and hostile inputs: exact output, no crash, and on standard error
// only the findings of the input check, once each, and what a table that
// names segments no record has gets. The tool's peak memory is printed for each, next to that of a run on
// a one-line input, to show that it does not grow with the input.
TEST(EndToEnd, HostileInputs) {
  std::vector<std::pair<std::string, long>> memory;
  {
    Job job;
    write_file(job.in, ":020000021000EC\r\n:00000001FF\r\n");
    write_file(job.table, "1000 2000\r\n");
    const RunResult run = run_velnor({job.in, job.out, job.table}, {.measure_memory = true});
    expect_run(run, kComplete, 0);
    memory.emplace_back("one segment record", run.max_rss_kb);
  }
  for (const HostileCase& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    const RunResult run = run_velnor({job.in, job.out, job.table}, {.measure_memory = true});
    std::string err = c.err;
    for (std::size_t at; (at = err.find("%I")) != std::string::npos;) err.replace(at, 2, job.in);
    for (std::size_t at; (at = err.find("%T")) != std::string::npos;) err.replace(at, 2, job.table);
    if (c.refused) {
      expect_run(run, kIllegalEnd, 255, err);
      expect_folder(job, {"in.hex", "table.dat"});
    } else {
      expect_run(run, kComplete, 0, err);
      expect_bytes(read_file(job.out), c.out);
    }
    memory.emplace_back(c.name + " (" + std::to_string(c.in.size()) + " bytes in)", run.max_rss_kb);
  }
  for (const auto& [name, kb] : memory) {
    if (kb < 0) std::printf("[ peak memory ] not measured: /usr/bin/time is not installed\n");
    if (kb >= 0) std::printf("[ peak memory ] %6ld KB  %s\n", kb, name.c_str());
  }
}

// The example image, made by srec_cat from ROM.asm, with its start address
// (type 03) in the code: after the run srec_cat must accept every record
// and find the code and data segments moved by 0x20000. With --move-start
// the start address moves with the code and srec_cmp finds the whole image
// shifted; without it the start address stays, with a warning, and the
// README's check of the data alone drops it from the moved image first.
TEST(EndToEnd, ExampleConvertsAndReadsBackWithSrecCat) {
  const std::string examples = VELNOR_EXAMPLES;
  const std::string rom = examples + "/ROM.HEX";
  const std::string table = examples + "/VELNOR.DAT";
  const std::pair<const char*, const char*> segments[] = {{":020000021000EC", ":020000023000CC"},
                                                          {":020000022000DC", ":020000024000BC"}};
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string start_record;  // the type 03 record written
    std::string err;
    bool same_start;  // srec_cmp of the whole image, start address too
  } cases[] = {
      {"--move-start", {"--move-start"}, ":0400000330000000C9", "", true},
      {"without options",
       {},
       ":0400000310000000E9",
       table + ":1: warning: the start address 1000:0000 points into data of " + rom +
           ":2, which this line moves; it stays as it is (--move-start moves it to 3000:0000)\n",
       false},
  };
  const bool have_srecord = std::system("command -v srec_cmp >/dev/null 2>&1") == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {rom, job.out, table});
    expect_run(run_velnor(args), kComplete, 0, c.err);
    std::string expected = *read_file(rom);
    for (const auto& [from, to] : segments) {
      const std::size_t at = expected.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      expected.replace(at, std::string(from).size(), to);
    }
    const std::size_t start = expected.find(":0400000310000000E9\r\n");
    ASSERT_NE(start, std::string::npos);
    expected.replace(start, c.start_record.size(), c.start_record);
    EXPECT_EQ(read_file(job.out), expected);
    if (c.same_start) {
      // The README's quick start shows this run and each record it changed.
      const auto readme = read_file(examples + "/../README.md");
      ASSERT_TRUE(readme);
      EXPECT_NE(readme->find("./build/VELNOR --move-start examples/ROM.HEX build/ROM_MOVED.HEX examples/VELNOR.DAT\n"),
                std::string::npos);
      for (const auto& [from, to] : {segments[0], segments[1], std::pair{":0400000310000000E9", ":0400000330000000C9"}}) {
        const std::string shown = std::string("    < ") + from + "\n    ---\n    > " + to + "\n";
        EXPECT_NE(readme->find(shown), std::string::npos) << shown;
      }
    }

    if (!have_srecord) continue;
    const std::string in = "'" + rom + "' -intel ";
    const std::string expected_image = job.dir.path("expected.hex");
    const std::string make_expected = "srec_cat " + in + "-crop 0x10000 0x30000 -offset 0x20000 " + in +
                                      "-exclude 0x10000 0x30000 -o '" + expected_image + "' -intel";
    ASSERT_EQ(std::system(make_expected.c_str()), 0) << make_expected;
    const std::string compare =
        "srec_cmp '" + job.out + "' -intel '" + expected_image + "' -intel >/dev/null 2>&1";
    EXPECT_EQ(std::system(compare.c_str()) == 0, c.same_start) << compare;
    const std::string data_alone = "srec_cat '" + job.out + "' -intel -disable=exec-start-address -o - -intel | " +
                                   "srec_cmp - -intel '" + expected_image + "' -intel";
    EXPECT_EQ(std::system(data_alone.c_str()), 0) << data_alone;
  }
  if (!have_srecord) GTEST_SKIP() << "srecord is not installed";
}

// File names reach standard error whole and escaped as table bytes are:
// control characters (C1 and bidirectional ones too), DEL and bytes that are
// no UTF-8 as \xNN, so that a name can neither move the terminal's cursor,
// reorder the line, nor forge a line of its own; other UTF-8 characters of
// every length stay as they are.
TEST(EndToEnd, FileNamesInMessagesAreEscapedAndWhole) {
  const struct {
    const char* name;
    std::string file;
    std::string shown;
    bool through_runner;  // Windows takes the name as UTF-16: valid text only
  } cases[] = {
      {"escape sequence and a forged line", "in\x1B[31mX\nVELNOR: fake line", "in\\x1B[31mX\\x0AVELNOR: fake line",
       true},
      {"tab, carriage return and DEL", "a\tb\rc\x7F", "a\\x09b\\x0Dc\\x7F", true},
      {"first and last control characters", "\x01z\x1F", "\\x01z\\x1F", true},
      {"UTF-8 of two, three and four bytes", "\u00E9\u6587\U0001F600", "\u00E9\u6587\U0001F600", true},
      {"a byte that is never UTF-8", "a\xFF", "a\\xFF", false},
      {"a character cut short", "a\xC3", "a\\xC3", false},
      {"a character cut short before another", "\xE6\x96" "b", "\\xE6\\x96b", false},
      {"a stray continuation byte", "\x80x", "\\x80x", false},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF", false},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF", false},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", false},
      {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", false},
      // Valid UTF-8 that a terminal takes as a command, or that shows the
      // text around it in another order (Windows names are left out: it
      // refuses some of them).
      {"C1 controls: CSI, and the first and the last", "a\u009B31mb\u0080\u009F",
       "a\\xC2\\x9B31mb\\xC2\\x80\\xC2\\x9F", false},
      {"the first and last of the bidi embeddings and overrides", "\u202Aa\u202E",
       "\\xE2\\x80\\xAAa\\xE2\\x80\\xAE", false},
      {"the first and last bidi isolates", "\u2066x\u2069", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9", false},
      {"the bidi marks", "\u200E\u200F\u061C", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C", false},
      {"the line and paragraph separators", "a\u2028b\u2029", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9", false},
      {"the characters beside them stay", "\u00A0\u2027\u206A\u200D", "\u00A0\u2027\u206A\u200D", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (runs_through_runner() && !c.through_runner) continue;
    Job job;
    write_file(job.table, "1000 2000\n");
    const RunResult run = run_velnor({job.dir.path(c.file), job.out, job.table});
    // Windows takes no control characters in a name at all.
    const bool refused_name = runs_through_runner() && c.shown.find("\\x") != std::string::npos;
    expect_run(run, "Can't open InputHexFile\r\n", 255,
               file_says(job.dir.path(c.shown),
                         refused_name ? "cannot open: Invalid argument" : "cannot open: No such file or directory"));
  }
  {
    // 3,000 bytes, past any cut the messages had.
    SCOPED_TRACE("a long path is never cut");
    Job job;
    write_file(job.table, "1000 2000\n");
    std::string missing = job.dir.path("");
    for (int i = 0; i < 15; ++i) missing += std::string(199, static_cast<char>('a' + i)) + "/";
    missing += "in.hex";
    expect_run(run_velnor({missing, job.out, job.table}), "Can't open InputHexFile\r\n", 255,
               file_says(missing, "cannot open: No such file or directory"));
  }
}

struct DashCase {
  const char* name;
  std::vector<std::string> args;  // %I, %O, %T: the job's files
  std::string stdin_bytes;        // %H: the input, %D: the table
  std::string out;                // standard output; %M: the moved image
  int status;
  std::string err;                // %I, %T as in the arguments
  bool output_file_written;       // %O holds the moved image afterwards
};

// With OutputHexFile "-" the outcome goes to standard error: where that
// refuses it (a full device), the run ends with failure, as a lost
// "Complete" on standard output does.
TEST(EndToEnd, DashOutputWithStandardErrorRefusedFails) {
  SKIP_THROUGH_RUNNER();
  Job job;
  write_file(job.in, ":020000021000EC\r\n:00000001FF\r\n");
  write_file(job.table, "1000 3000\r\n");
  const RunResult run = run_velnor({job.in, "-", job.table}, {.stderr_file = "/dev/full"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, ":020000023000CC\r\n:00000001FF\r\n");
}

// "-" as InputHexFile (or as the table) reads standard input, and as
// OutputHexFile writes standard output: then the outcome message goes to
// standard error, with the exit status as always, and a failed run has
// already written what it wrote. "./-" still names a file.
TEST(EndToEnd, DashReadsStandardInputAndWritesStandardOutput) {
  const std::string in = ":020000021000EC\r\n:0100000055AA\r\n:020000022000DC\r\n:01001000559A\r\n:00000001FF\r\n";
  const std::string table = "1000 3000\r\n2000 4000\r\n";
  const std::string moved = ":020000023000CC\r\n:0100000055AA\r\n:020000024000BC\r\n:01001000559A\r\n:00000001FF\r\n";
  // 2000:0010 moved onto 1000:0000's new place: the data of line 4 is not
  // written.
  const std::string clash = "1000 3001\r\n2000 3000\r\n";
  const std::string written_before_clash = ":020000023001CB\r\n:0100000055AA\r\n:020000023000CC\r\n";
  // Standard input cannot be read again for the line of the other data.
  const std::string overlap =
      "-:4: error: data at 0x30010-0x30010, moved by line 2 of %T:clash, overlaps data of an earlier line, moved by "
      "line 1 of %T:clash; not written\n";
  const DashCase cases[] = {
      {"input from standard input", {"-", "%O", "%T"}, "%H", kComplete, 0, "", true},
      {"output to standard output", {"%I", "-", "%T"}, "", "%M", 0, "Complete\r\n", false},
      {"both", {"-", "-", "%T"}, "%H", "%M", 0, "Complete\r\n", false},
      {"both, with options", {"--strict", "--verbose", "-", "-", "%T"}, "%H", "%M", 0,
       "%T:1: 1000 -> 3000: 1 record, 0x10000-0x10000 -> 0x30000-0x30000\n"
       "%T:2: 2000 -> 4000: 1 record, 0x20010-0x20010 -> 0x40010-0x40010\n"
       "VELNOR: 2 table lines moved 2 segment records and 2 data bytes\nComplete\r\n",
       false},
      {"the table from standard input", {"%I", "%O", "-"}, "%D", kComplete, 0, "", true},
      {"input and table both from standard input", {"-", "%O", "-"}, "%H", "Can't open ConvertInformationFile\r\n",
       255, "VELNOR: -: is standard input, which InputHexFile reads already\n", false},
      {"a failed run has written what it wrote", {"-", "-", "%T:clash"}, "%H", written_before_clash, 255,
       overlap + "Illegal End\r\n", false},
      // Streamed as it is copied, the image is out before the warning
      // fails the run.
      {"a strict run's warning comes after the output", {"--strict", "%I", "-", "%T:typo"}, "", "%M", 255,
       "%T:typo:3: error: no segment record has segment 2100; this line moves nothing\nIllegal End\r\n", false},
      {"a missing input", {"%I:missing", "-", "%T"}, "", "", 255,
       "VELNOR: %I:missing: cannot open: No such file or directory\nCan't open InputHexFile\r\n", false},
      {"a missing table", {"%I", "-", "%T:missing"}, "", "", 255,
       "VELNOR: %T:missing: cannot open: No such file or directory\nCan't open ConvertInformationFile\r\n", false},
  };
  for (const DashCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, in);
    write_file(job.table, table);
    write_file(job.table + ":clash", clash);
    write_file(job.table + ":typo", table + "2100 5000\r\n");
    const auto fill = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair{"%I", job.in}, std::pair{"%O", job.out}, std::pair{"%T", job.table},
                                        std::pair{"%H", in}, std::pair{"%D", table}, std::pair{"%M", moved}}) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, value);
      }
      return text;
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(fill(arg));
    const RunResult run = run_velnor(args, {.stdin_bytes = fill(c.stdin_bytes)});
    EXPECT_EQ(run.out, fill(c.out));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(comparable_err(run.err), comparable_err(fill(c.err)));
    // The outcome message on standard error keeps its CR LF.
    if (!runs_through_runner() && c.err.size() >= 2 && c.err.compare(c.err.size() - 2, 2, "\r\n") == 0) {
      EXPECT_EQ(run.err.substr(run.err.size() - 2), "\r\n");
    }
    EXPECT_EQ(read_file(job.out), c.output_file_written ? std::optional<std::string>(moved) : std::nullopt);
    EXPECT_EQ(read_file(job.in), in);
  }
}

// "./-" is a file of that name, for InputHexFile and OutputHexFile alike.
TEST(EndToEnd, DotSlashDashNamesAFile) {
  TempDir dir;
  const std::string in = ":020000021000EC\r\n:0100000055AA\r\n:00000001FF\r\n";
  write_file(dir.path("-"), in);
  write_file(dir.path("table.dat"), "1000 3000\r\n");
  const RunOptions here{.working_directory = dir.path("")};
  expect_run(run_velnor({"./-", "out.hex", "table.dat"}, here), kComplete, 0);
  EXPECT_EQ(read_file(dir.path("out.hex")), ":020000023000CC\r\n:0100000055AA\r\n:00000001FF\r\n");
  // And back, over the file named "-".
  write_file(dir.path("back.dat"), "3000 1000\r\n");
  write_file(dir.path("-"), "older\r\n");
  expect_run(run_velnor({"out.hex", "./-", "back.dat"}, here), kComplete, 0);
  EXPECT_EQ(read_file(dir.path("-")), in);
  EXPECT_EQ(folder_names(dir.path("")), (std::vector<std::string>{"-", "back.dat", "out.hex", "table.dat"}));
}

}  // namespace
