// Runs the built VELNOR binary on real files and compares exact bytes: the
// output file, standard output with its CR LF, and the exit status.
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

using velnor_test::kComplete;
using velnor_test::kIllegalEnd;
using velnor_test::read_file;
using velnor_test::run_velnor;
using velnor_test::runs_through_runner;
using velnor_test::RunOptions;
using velnor_test::RunResult;
using velnor_test::TempDir;
using velnor_test::write_file;
using namespace std::string_literals;

const std::string kUsage =
    "VELNOR InputHexFile OutputHexFile ConvertInformationFile\r\n"
    "\x97\xE1>VELNOR TEST.HEX _TEST.HEX VELNOR.DAT\r\n";

// A binary run through a runner (VELNOR.exe under wine) cannot open the POSIX
// devices that some cases use to provoke refused reads and writes.
#define SKIP_THROUGH_RUNNER()                                                              \
  if (runs_through_runner()) GTEST_SKIP() << "needs POSIX devices, run natively only"

// Standard error in a form both builds share: VELNOR.exe, run through a
// runner, ends its lines in CR LF as Windows programs do. The reasons are
// the C runtime's own texts on both, and the same.
std::string comparable_err(const std::string& err) {
  std::string lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines += line + "\n";
  }
  return lines;
}

// `err` holds the lines expected on standard error, each ending in "\n".
void expect_run(const RunResult& run, const std::string& out, int status, const std::string& err = "") {
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(comparable_err(run.err), comparable_err(err));
}

// "VELNOR: path: what" as standard error shows it.
std::string file_says(const std::string& path, const std::string& what) {
  return "VELNOR: " + path + ": " + what + "\n";
}

// One folder with in.hex, out.hex and table.dat.
struct Job {
  TempDir dir;
  std::string in = dir.path("in.hex");
  std::string out = dir.path("out.hex");
  std::string table = dir.path("table.dat");

  RunResult run() const { return run_velnor({in, out, table}); }
};

TEST(EndToEnd, UsageWhenNotThreeArguments) {
  TempDir dir;
  const std::string a = dir.path("a"), b = dir.path("b"), c = dir.path("c"), d = dir.path("d");
  const std::vector<std::vector<std::string>> calls = {{}, {a}, {a, b}, {a, b, c, d}};
  for (const auto& args : calls) {
    SCOPED_TRACE(args.size());
    expect_run(run_velnor(args), kUsage, 255);
    for (const std::string& path : {a, b, c, d}) EXPECT_FALSE(read_file(path));
  }
}

TEST(EndToEnd, OpeningFailures) {
  {
    SCOPED_TRACE("missing InputHexFile: OutputHexFile is not created");
    Job job;
    write_file(job.table, "1000 2000\n");
    expect_run(job.run(), "Can't open InputHexFile\r\n", 255,
               file_says(job.in, "cannot open: No such file or directory"));
    EXPECT_FALSE(read_file(job.out));
  }
  {
    SCOPED_TRACE("folder as InputHexFile");
    Job job;
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({job.dir.path(""), job.out, job.table}), "Can't open InputHexFile\r\n", 255,
               file_says(job.dir.path(""), "cannot open: Is a directory"));
    EXPECT_FALSE(read_file(job.out));
  }
  {
    SCOPED_TRACE("OutputHexFile in a missing folder");
    Job job;
    write_file(job.in, ":00000001FF\n");
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({job.in, job.dir.path("no/out.hex"), job.table}),
               "Can't open OutputHexFile\r\n", 255,
               file_says(job.dir.path("no/out.hex"), "cannot open: No such file or directory"));
  }
  {
    SCOPED_TRACE("missing table: OutputHexFile is left truncated");
    Job job;
    write_file(job.in, ":00000001FF\n");
    write_file(job.out, "earlier output\n");
    expect_run(job.run(), "Can't open ConvertInformationFile\r\n", 255,
               file_says(job.table, "cannot open: No such file or directory"));
    EXPECT_EQ(read_file(job.out), "");
  }
  {
    SCOPED_TRACE("folder as table");
    Job job;
    write_file(job.in, ":00000001FF\n");
    expect_run(run_velnor({job.in, job.out, job.dir.path("")}),
               "Can't open ConvertInformationFile\r\n", 255,
               file_says(job.dir.path(""), "cannot open: Is a directory"));
    EXPECT_EQ(read_file(job.out), "");
  }
}

// OutputHexFile must never truncate the file being read or the table,
// whichever name it is reached by.
TEST(EndToEnd, OutputNamingInputOrTableIsRefusedBeforeAnythingChanges) {
  const std::string hex = ":020000021000EC\r\n:00000001FF\r\n";
  const std::string table = "1000 2000\r\n";
  for (const char* how : {"same path", "hard link", "symbolic link"}) {
    for (const bool of_table : {false, true}) {
      SCOPED_TRACE(std::string(how) + (of_table ? " of the table" : " of the input"));
      Job job;
      write_file(job.in, hex);
      write_file(job.table, table);
      const std::string& target = of_table ? job.table : job.in;
      std::string out = target;
      if (std::string(how) == "hard link") {
        out = job.dir.path("link");
        ASSERT_EQ(::link(target.c_str(), out.c_str()), 0);
      } else if (std::string(how) == "symbolic link") {
        out = job.dir.path("link");
        ASSERT_EQ(::symlink(target.c_str(), out.c_str()), 0);
      }
      expect_run(run_velnor({job.in, out, job.table}), "Can't open OutputHexFile\r\n", 255,
                 file_says(out, of_table ? "is the same file as ConvertInformationFile"
                                         : "is the same file as InputHexFile"));
      EXPECT_EQ(read_file(job.in), hex);
      EXPECT_EQ(read_file(job.table), table);
    }
  }
}

// A table path that names OutputHexFile only once it has been created: the
// tool must not read its own output as the table, and leaves no file behind.
TEST(EndToEnd, TableNamingTheNewOutputIsRefused) {
  // Lines before the segment record that would match if read as the table.
  const std::string hex = "1000 2000 free text\n" + std::string(70000, '#') + "\n:020000021000EC\n";
  const std::string cases[] = {"same new path", "dangling symbolic link as table",
                                "dangling symbolic link as output", "descriptor of the output"};
  for (const std::string& how : cases) {
    SCOPED_TRACE(how);
    if (how == "descriptor of the output" && runs_through_runner()) continue;
    Job job;
    write_file(job.in, hex);
    std::string out = job.out;
    std::string table = job.out;
    if (how == "dangling symbolic link as table") {
      table = job.dir.path("dangling.dat");
      ASSERT_EQ(::symlink(job.out.c_str(), table.c_str()), 0);
    } else if (how == "dangling symbolic link as output") {
      out = job.dir.path("dangling.hex");
      ASSERT_EQ(::symlink(job.out.c_str(), out.c_str()), 0);
    } else if (how == "descriptor of the output") {
      table = "/dev/fd/4";  // 0-2 standard, 3 InputHexFile, 4 OutputHexFile
    }
    expect_run(run_velnor({job.in, out, table}), "Can't open OutputHexFile\r\n", 255,
               file_says(out, "is the same file as ConvertInformationFile"));
    EXPECT_FALSE(read_file(job.out));
    EXPECT_EQ(read_file(job.in), hex);
    if (out != job.out) {
      struct stat link;
      EXPECT_EQ(::lstat(out.c_str(), &link), 0) << "the link itself stays";
    }
  }
}

// Spaces and characters outside ASCII, in the files' names and in a folder's
// (UTF-8 here; a Windows build takes its arguments as wide strings).
TEST(EndToEnd, FileNamesWithSpacesAndNonAsciiCharacters) {
  const std::string hex = ":020000021000EC\r\n:00000001FF\r\n";
  const std::string table = "1000 2000 code\r\n";
  TempDir dir;
  const std::string folder = dir.path("Fa\u00E7ade \u6587\u4EF6");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string in = folder + "/ROM \u00C4\u00D6\u00DC.hex";
  const std::string out = folder + "/\u79FB\u52D5 \u043F\u0430\u043C\u044F\u0442\u044C.hex";
  const std::string conversion = folder + "/table \u00E9\u00E8.dat";
  write_file(in, hex);
  write_file(conversion, table);

  expect_run(run_velnor({in, out, conversion}), kComplete, 0);
  EXPECT_EQ(read_file(out), ":020000022000DC\r\n:00000001FF\r\n");
  {
    SCOPED_TRACE("the same file by the same name is still recognised");
    expect_run(run_velnor({in, in, conversion}), "Can't open OutputHexFile\r\n", 255,
               file_says(in, "is the same file as InputHexFile"));
    EXPECT_EQ(read_file(in), hex);
  }
  {
    SCOPED_TRACE("a name that differs in one non-ASCII character is another file");
    const std::string near_miss = folder + "/ROM \u00C4\u00D6\u00DB.hex";
    expect_run(run_velnor({near_miss, out, conversion}), "Can't open InputHexFile\r\n", 255,
               file_says(near_miss, "cannot open: No such file or directory"));
  }
}

// Paths of more than 260 characters, the old MAX_PATH of Windows, through
// five nested folders. A Windows build takes them without the \\?\ prefix
// only through its manifest's longPathAware (wine takes them either way).
TEST(EndToEnd, PathsLongerThan260Characters) {
  const std::string hex = ":020000021000EC\r\n:00000001FF\r\n";
  TempDir dir;
  std::string folder = dir.path("");
  for (const char c : {'a', 'b', 'c', 'd', 'e'}) {
    folder += std::string(55, c) + "/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  }
  const std::string in = folder + "in.hex";
  const std::string out = folder + "out.hex";
  const std::string table = folder + "table.dat";
  ASSERT_GT(in.size(), 300u);
  write_file(in, hex);
  write_file(table, "1000 2000\r\n");

  expect_run(run_velnor({in, out, table}), kComplete, 0);
  EXPECT_EQ(read_file(out), ":020000022000DC\r\n:00000001FF\r\n");
  {
    SCOPED_TRACE("the same file by its long path is still recognised");
    expect_run(run_velnor({in, in, table}), "Can't open OutputHexFile\r\n", 255,
               file_says(in, "is the same file as InputHexFile"));
    EXPECT_EQ(read_file(in), hex);
  }
}

std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// An input of at least `size` bytes whose output is known: data records with
// a segment record for the table "1000 2000" every eighth line.
struct KnownConversion {
  std::string in;
  std::string out;
};

KnownConversion known_conversion(std::size_t size) {
  const std::string data = ":10000000000102030405060708090A0B0C0D0E0F78";
  KnownConversion conversion;
  for (int line = 0; conversion.in.size() < size; ++line) {
    if (line % 8 == 0) {
      conversion.in += ":020000021000EC\n";
      conversion.out += ":020000022000DC\r\n";
    } else {
      conversion.in += data + "\n";
      conversion.out += data + "\r\n";
    }
  }
  return conversion;
}

struct CopyCase {
  const char* name;
  std::string in;
  std::string table;
  std::string out;
};

TEST(EndToEnd, CopiesAndRewrites) {
  const CopyCase cases[] = {
      {"empty input", "", "1000 2000\n", ""},
      {"no segment records, LF in", ":0400000001020304F2\n:00000001FF\n", "",
       ":0400000001020304F2\r\n:00000001FF\r\n"},
      {"rewrite, CR LF in",
       ":020000021000EC\r\n:0100000055AA\r\n:020000023000CC\r\n:020000041000EA\r\n:00000001FF\r\n",
       "1000 2000\r\n",
       ":020000022000DC\r\n:0100000055AA\r\n:020000023000CC\r\n:020000041000EA\r\n:00000001FF\r\n"},
      {"lower case in table and records, mixed line ends",
       ":020000021A00E2\n:020000021a00E2\r\n:020000021b00e1\n:00000001FF", "1a00 b000\n",
       ":02000002B0004C\r\n:02000002B0004C\r\n:020000021b00e1\r\n:00000001FF"},
      {"Ctrl-Z ends the input", ":020000021000EC\r\n:00000001FF\r\n\x1A garbage\r\n:020000021000EC",
       "1000 2000\r\n\x1A", ":020000022000DC\r\n:00000001FF\r\n"},
      {"line over 127 characters continues as a segment record",
       std::string(127, '0') + ":020000021000EC\n", "1000 2000\n",
       std::string(127, '0') + ":020000022000DC\r\n"},
      {"NUL bytes are data", ":01\0\0\0" "00055AA\0\n:020000021000EC\n\0\0"s, "1000 2000\n",
       ":01\0\0\0" "00055AA\0\r\n:020000022000DC\r\n\0\0"s},
      {"short segment records are copied", ":02000002\n:0200000210\n", "1000 2000\n",
       ":02000002\r\n:0200000210\r\n"},
      // Where the input's buffered data ends: lines of 128 bytes put a line
      // feed on the last byte of the first full buffer; lines of 16 bytes put
      // the start of the last line exactly 127 bytes before the data's end.
      {"line feed as the last byte of a full buffer", repeat(std::string(126, 'A') + "\r\n", 600), "",
       repeat(std::string(126, 'A') + "\r\n", 600)},
      {"last line 127 bytes before the end of the data",
       repeat("0123456789abcde\n", 4097) + std::string(126, 'A') + "\r", "",
       repeat("0123456789abcde\r\n", 4097) + std::string(126, 'A')},
      {"line of 127 characters whose CR is the last byte of the data",
       "\n" + repeat("0123456789abcde\n", 4096) + std::string(127, 'A') + "\r", "",
       "\r\n" + repeat("0123456789abcde\r\n", 4096) + std::string(127, 'A')},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    expect_run(job.run(), kComplete, 0);
    EXPECT_EQ(read_file(job.out), c.out);
  }
}

// A new OutputHexFile gets the mode any new file gets: that of a file the
// test creates with 0666 in the same folder under the same umask (0666 less
// the umask, unless the folder's default ACL decides). An existing one keeps
// its own.
TEST(EndToEnd, OutputFileMode) {
  SKIP_THROUGH_RUNNER();
  const struct {
    mode_t umask;
    mode_t existing;  // 0: no OutputHexFile before the run
  } cases[] = {{022, 0}, {077, 0}, {002, 0}, {022, 0600}, {077, 0664}};
  for (const auto& c : cases) {
    std::ostringstream name;
    name << std::oct << "umask " << c.umask << ", existing mode " << c.existing;
    SCOPED_TRACE(name.str());
    Job job;
    write_file(job.in, ":020000021000EC\n");
    write_file(job.table, "1000 2000\n");
    if (c.existing != 0) {
      write_file(job.out, "old\n");
      ASSERT_EQ(::chmod(job.out.c_str(), c.existing), 0);
    }
    const mode_t previous = ::umask(c.umask);
    const int control = ::open(job.dir.path("control").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    const RunResult run = job.run();
    ::umask(previous);
    ASSERT_GE(control, 0);
    ::close(control);
    struct stat status;
    ASSERT_EQ(::stat(job.dir.path("control").c_str(), &status), 0);
    const mode_t expected = c.existing != 0 ? c.existing : status.st_mode & 07777;
    expect_run(run, kComplete, 0);
    ASSERT_EQ(::stat(job.out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, expected);
  }
}

// Started from a script with `<&-`, the tool gets descriptor 0 for
// InputHexFile: a valid descriptor like any other.
TEST(EndToEnd, RunsWithStandardInputClosed) {
  SKIP_THROUGH_RUNNER();
  Job job;
  write_file(job.in, ":020000021000EC\n:00000001FF\n");
  write_file(job.table, "1000 2000\n");
  expect_run(run_velnor({job.in, job.out, job.table}, {.stdin_closed = true}), kComplete, 0);
  EXPECT_EQ(read_file(job.out), ":020000022000DC\r\n:00000001FF\r\n");
}

// Only a regular file can be read again from its start: a pipe, or a device
// that takes a seek but never gives the same bytes again, ends the run at
// the first segment record. Start address records alone never need the
// table, whatever it is.
TEST(EndToEnd, TableThatCannotBeRewoundEndsAtTheFirstSegmentRecord) {
  SKIP_THROUGH_RUNNER();
  const std::string not_again = "cannot be read again from its start (not a regular file)";
  for (const char* table : {"/dev/stdin", "/dev/zero", "/dev/urandom"}) {
    SCOPED_TRACE(table);
    Job job;
    write_file(job.in, ":0100000055AA\n:020000021000EC\n:00000001FF\n");
    expect_run(run_velnor({job.in, job.out, table}, {.stdin_bytes = "1000 2000\n", .timeout_seconds = 10}),
               kIllegalEnd, 255, file_says(table, not_again));
    EXPECT_EQ(read_file(job.out), ":0100000055AA\r\n");
  }
  Job job;
  write_file(job.in, ":04000003100000126D\n:00000001FF\n");
  expect_run(run_velnor({job.in, job.out, "/dev/stdin"}, {.stdin_bytes = "1000 2000\n"}), kComplete, 0);
  EXPECT_EQ(read_file(job.out), ":04000003100000126D\r\n:00000001FF\r\n");
}

// What a hand-written table gets wrong, and what the tool makes of it: no
// record that is not Intel HEX is ever written, every refusal has its reason
// and every line that cannot do what it says a warning. In `err`, %T stands
// for the table's path. OutputHexFile holds older bytes before each run.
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
  const std::string stopped = ":0100000055AA\r\n";
  std::string repeated_25;
  std::string repeated_25_err;
  for (int line = 1; line <= 26; ++line) {
    repeated_25 += "1000 3000\r\n";
    if (line >= 2 && line <= 21) {
      repeated_25_err += "%T:" + std::to_string(line) + ": warning: segment 1000 is already taken by line 1; this line is never used\n";
    }
  }
  repeated_25_err += "VELNOR: 5 more warnings not shown\n";
  const TableMistake cases[] = {
      {"two blanks between the segments", "1000  3000\r\n", in, stopped, kIllegalEnd,
       "%T:1: error: new segment ' 300' is not four hexadecimal digits\n"},
      {"an arrow between the segments", "1000->3000\r\n", in, stopped, kIllegalEnd,
       "%T:1: error: new segment '>300' is not four hexadecimal digits\n"},
      {"a control character in the new segment", "\r\n\n1000 3\t00\r\n", in, stopped, kIllegalEnd,
       "%T:3: error: new segment '3\\x0900' is not four hexadecimal digits\n"},
      {"a comment line before the real one", "1000 is the code segment\r\n1000 3000\r\n", in, stopped,
       kIllegalEnd,
       "%T:2: warning: segment 1000 is already taken by line 1; this line is never used\n"
       "%T:1: error: new segment 'IS T' is not four hexadecimal digits\n"},
      {"a new segment a digit short", "2000 4000\r\n1000 300\r\n", in, in, kComplete,
       "%T:2: warning: no new segment for segment 1000; its records stay unchanged\n"},
      {"each warning once per run", "1000\n", in + in + in, in + in + in, kComplete,
       "%T:1: warning: no new segment for segment 1000; its records stay unchanged\n"},
      {"a record that is no hexadecimal number matched by free text", "GG00\r\n1000\r\n",
       ":02000002GG00EC\r\n" + in, ":02000002GG00EC\r\n" + in, kComplete,
       "%T:2: warning: no new segment for segment 1000; its records stay unchanged\n"},
      {"two lines for the same segment", "1000 3000\r\n1000 4000\r\n", in, moved, kComplete,
       "%T:2: warning: segment 1000 is already taken by line 1; this line is never used\n"},
      {"twenty warnings, then a count", repeated_25, in, moved, kComplete, repeated_25_err},
      {"free text is no repeated segment", "1000 3000\r\nnotes: free text\r\nnotes: more\r\n", in, moved,
       kComplete, ""},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF" "1000 3000\r\n", in, moved, kComplete, ""},
      {"UTF-16, little-endian", "\xFF\xFE" "1\0" "0\0" "0\0" "0\0"s, in, "", "Can't open ConvertInformationFile\r\n",
       "VELNOR: %T: is UTF-16 text; save the table as plain text (ASCII or UTF-8)\n"},
      {"UTF-16, big-endian", "\xFE\xFF" "\0" "1\0" "0\0" "0\0" "0"s, in, "",
       "Can't open ConvertInformationFile\r\n",
       "VELNOR: %T: is UTF-16 text; save the table as plain text (ASCII or UTF-8)\n"},
      {"a HEX file in lower case", "1abc 2000\r\n", ":020000021abc26\r\n:020000021abd25\r\n",
       ":020000022000DC\r\n:020000021abd25\r\n", kComplete, ""},
      {"a start address in a moved segment", "1000 3000\r\n",
       ":04000003100000126D\r\n" + in + ":04000003100000126D\r\n", ":04000003100000126D\r\n" + moved +
       ":04000003100000126D\r\n", kComplete,
       "%T:1: warning: the start address record's CS 1000 stays as it is, though this line moves segment 1000 "
       "to 3000\n"},
  };
  for (const TableMistake& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, c.in);
    write_file(job.table, c.table);
    write_file(job.out, "older output\r\n");
    std::string err = c.err;
    for (std::size_t at; (at = err.find("%T")) != std::string::npos;) err.replace(at, 2, job.table);
    expect_run(job.run(), c.message, c.message == kComplete ? 0 : 255, err);
    EXPECT_EQ(read_file(job.out), c.out);
  }
}

// A run that refuses OutputHexFile leaves an existing one byte for byte as
// it was: the checks go by the open files, and truncation comes last.
TEST(EndToEnd, RefusedOutputIsLeftAsItWas) {
  SKIP_THROUGH_RUNNER();
  const std::string older = "older output\r\n";
  {
    SCOPED_TRACE("the table is the output's open descriptor");
    Job job;
    write_file(job.in, ":020000021000EC\n");
    write_file(job.out, older);
    expect_run(run_velnor({job.in, job.out, "/dev/fd/4"}), "Can't open OutputHexFile\r\n", 255,
               file_says(job.out, "is the same file as ConvertInformationFile"));
    EXPECT_EQ(read_file(job.out), older);
  }
  {
    // Standard output is a file here: the message alone must land in it.
    SCOPED_TRACE("OutputHexFile is standard output's file");
    Job job;
    write_file(job.in, ":020000021000EC\n");
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({job.in, "/dev/stdout", job.table}), "Can't open OutputHexFile\r\n", 255,
               file_says("/dev/stdout", "is the same file as standard output"));
  }
  {
    // Standard error too, where the warnings would land in the HEX file.
    SCOPED_TRACE("OutputHexFile is standard error's file");
    Job job;
    write_file(job.in, ":020000021000EC\n");
    write_file(job.table, "1000\n");
    expect_run(run_velnor({job.in, "/dev/stderr", job.table}), "Can't open OutputHexFile\r\n", 255,
               file_says("/dev/stderr", "is the same file as standard error"));
  }
}

// The classic link race: while the tool runs, OutputHexFile flips between a
// link to a missing file and a link to InputHexFile. Whatever the tool meets,
// the input is never touched.
TEST(EndToEnd, OutputLinkSwappedDuringTheRunNeverTouchesTheInput) {
  SKIP_THROUGH_RUNNER();
  Job job;
  const KnownConversion conversion = known_conversion(20000);
  write_file(job.in, conversion.in);
  write_file(job.table, "1000 2000\n");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::string flip = job.dir.path("flip");
    for (int i = 0; !done; ++i) {
      ::unlink(flip.c_str());
      const std::string target = i % 2 ? job.in : job.dir.path("missing.hex");
      if (::symlink(target.c_str(), flip.c_str()) == 0) ::rename(flip.c_str(), job.out.c_str());
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int runs = 0;
  for (; runs < 300 && std::chrono::steady_clock::now() < deadline; ++runs) {
    const RunResult run = run_velnor({job.in, job.out, job.table});
    const std::optional<std::string> input = read_file(job.in);
    if (input != conversion.in) {
      ADD_FAILURE() << "run " << runs << " changed the input: " << run.out;
      break;
    }
    EXPECT_TRUE(run.out == kComplete || run.out == "Can't open OutputHexFile\r\n") << run.out;
    ::unlink(job.dir.path("missing.hex").c_str());
  }
  done = true;
  swapper.join();
  std::printf("[ link race ] %d runs\n", runs);
}

TEST(EndToEnd, RefusedWritesEndIllegally) {
  SKIP_THROUGH_RUNNER();
  Job job;
  write_file(job.table, "1000 2000\n");
  const std::string kFull = file_says("/dev/full", "cannot write: No space left on device");
  {
    SCOPED_TRACE("refused when the last buffer is written at close");
    write_file(job.in, ":00000001FF\n");
    expect_run(run_velnor({job.in, "/dev/full", job.table}), kIllegalEnd, 255, kFull);
  }
  {
    // A tool that went on after a refused write would copy forever.
    SCOPED_TRACE("endless input");
    expect_run(run_velnor({"/dev/zero", "/dev/full", job.table}, {.timeout_seconds = 10}), kIllegalEnd, 255,
               kFull);
  }
  {
    SCOPED_TRACE("refused while copying");
    std::string big;
    while (big.size() < 1000000) big += ":020000021000EC\n:10000000000102030405060708090A0B0C0D0E0F78\n";
    write_file(job.in, big);
    expect_run(run_velnor({job.in, "/dev/full", job.table}), kIllegalEnd, 255, kFull);
  }
}

TEST(EndToEnd, RefusedReadsEndIllegally) {
  SKIP_THROUGH_RUNNER();
  {
    SCOPED_TRACE("InputHexFile");
    Job job;
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({"/proc/self/mem", job.out, job.table}), kIllegalEnd, 255,
               file_says("/proc/self/mem", "cannot read: Input/output error"));
    EXPECT_EQ(read_file(job.out), "");
  }
  {
    SCOPED_TRACE("table");
    Job job;
    write_file(job.in, ":0100000055AA\n:020000021000EC\n:00000001FF\n");
    expect_run(run_velnor({job.in, job.out, "/proc/self/mem"}), kIllegalEnd, 255,
               file_says("/proc/self/mem", "cannot read: Input/output error"));
    EXPECT_EQ(read_file(job.out), ":0100000055AA\r\n");
  }
}

// Compares large byte strings without printing them: sizes, and the offset
// of the first difference.
void expect_bytes(const std::optional<std::string>& actual, const std::string& expected) {
  ASSERT_TRUE(actual.has_value()) << "no output file";
  EXPECT_EQ(actual->size(), expected.size());
  const auto [a, e] = std::mismatch(actual->begin(), actual->end(), expected.begin(), expected.end());
  EXPECT_TRUE(a == actual->end() && e == expected.end())
      << "first difference at byte " << (a - actual->begin());
}


// A file-size limit refuses the write that would pass it, after taking the
// bytes up to it: OutputHexFile must then hold exactly that much of the
// output, wherever the limit falls against the tool's 64 KiB buffer.
TEST(EndToEnd, FileSizeLimitLeavesAnExactPrefixOfTheOutput) {
  Job job;
  const KnownConversion conversion = known_conversion(300000);
  write_file(job.in, conversion.in);
  write_file(job.table, "1000 2000\n");
  const long long full = static_cast<long long>(conversion.out.size());
  // Windows has no file-size limit: wine hands the refusal (EFBIG) to
  // VELNOR.exe as an invalid argument.
  const std::string too_large = runs_through_runner() ? "cannot write: Invalid argument" : "cannot write: File too large";
  const std::pair<const char*, long long> limits[] = {
      {"within the first buffer", 100},
      {"one byte short of the first buffer", 65535},
      {"at the end of the first buffer", 65536},
      {"one byte into the second buffer", 65537},
      {"part way", 200003},
      {"one byte short of the last buffer, written at close", full - 1},
  };
  for (const auto& [name, limit] : limits) {
    SCOPED_TRACE(name);
    expect_run(run_velnor({job.in, job.out, job.table}, {.file_size_limit = limit}), kIllegalEnd, 255,
               file_says(job.out, too_large));
    expect_bytes(read_file(job.out), conversion.out.substr(0, static_cast<std::size_t>(limit)));
  }
  SCOPED_TRACE("a limit of exactly the output's size");
  expect_run(run_velnor({job.in, job.out, job.table}, {.file_size_limit = full}), kComplete, 0);
  expect_bytes(read_file(job.out), conversion.out);
}

// A write refused by the system ends as any refused write does, with
// "Illegal End", never by a signal: SIGPIPE when the reader of a pipe has
// gone (SIGXFSZ past a file-size limit is the case above).
TEST(EndToEnd, PipeWhoseReaderLeftEndsIllegally) {
  SKIP_THROUGH_RUNNER();
  Job job;
  const KnownConversion conversion = known_conversion(1000000);
  write_file(job.in, conversion.in);
  write_file(job.table, "1000 2000\n");
  ASSERT_EQ(::mkfifo(job.out.c_str(), 0600), 0);
  const auto read_a_page_and_leave = [&](pid_t tool) {
    const int fifo = ::open(job.out.c_str(), O_RDONLY | O_NONBLOCK);
    if (fifo < 0) {
      ADD_FAILURE() << "cannot open the pipe";
      ::kill(tool, SIGKILL);
      return;
    }
    pollfd ready{fifo, POLLIN, 0};
    if (::poll(&ready, 1, 30000) != 1) ADD_FAILURE() << "the tool wrote nothing for 30 s";
    char page[4096];
    if (::read(fifo, page, sizeof page) <= 0) ADD_FAILURE() << "nothing to read";
    ::close(fifo);
  };
  expect_run(run_velnor({job.in, job.out, job.table}, {.while_running = read_a_page_and_leave}), kIllegalEnd,
             255, file_says(job.out, "cannot write: Broken pipe"));
}

// The last data may be refused only when the file is closed, by a network
// file system or a full quota: that is a failed run too.
TEST(EndToEnd, RefusedCloseEndsIllegally) {
  SKIP_THROUGH_RUNNER();
  Job job;
  write_file(job.in, ":020000021000EC\n:00000001FF\n");
  write_file(job.table, "1000 2000\n");
  const RunOptions fail_close{.environment = {{"LD_PRELOAD", VELNOR_REFUSE_CALLS_LIBRARY},
                                              {"VELNOR_FAIL_CLOSE", job.out},
                                              // A sanitizer build lets the library come first.
                                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  expect_run(run_velnor({job.in, job.out, job.table}, fail_close), kIllegalEnd, 255,
             file_says(job.out, "cannot close: Input/output error"));
  EXPECT_EQ(read_file(job.out), ":020000022000DC\r\n:00000001FF\r\n");
}

// Truncation comes last, after every check: when the system refuses it, an
// existing OutputHexFile stays as it was and a new one is removed again.
TEST(EndToEnd, RefusedTruncationLeavesTheOutputAsItWas) {
  SKIP_THROUGH_RUNNER();
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing OutputHexFile" : "new OutputHexFile");
    Job job;
    write_file(job.in, ":020000021000EC\n:00000001FF\n");
    write_file(job.table, "1000 2000\n");
    if (existing) write_file(job.out, "older output\r\n");
    const RunOptions fail_truncate{.environment = {{"LD_PRELOAD", VELNOR_REFUSE_CALLS_LIBRARY},
                                                   {"VELNOR_FAIL_TRUNCATE", job.out},
                                                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
    expect_run(run_velnor({job.in, job.out, job.table}, fail_truncate), "Can't open OutputHexFile\r\n", 255,
               file_says(job.out, "cannot truncate: Input/output error"));
    if (existing) {
      EXPECT_EQ(read_file(job.out), "older output\r\n");
    } else {
      EXPECT_FALSE(read_file(job.out));
    }
  }
}

// OutputHexFile as a pipe read a page at a time. Stopping and continuing the
// tool while it waits in write() for room in the pipe ends that write early
// with only part of the bytes taken: the tool must go on with the rest.
TEST(EndToEnd, ShortWritesAreContinued) {
  Job job;
  const KnownConversion conversion = known_conversion(1000000);
  write_file(job.in, conversion.in);
  write_file(job.table, "1000 2000\n");
  ASSERT_EQ(::mkfifo(job.out.c_str(), 0600), 0);
  std::string received;
  const auto read_slowly = [&](pid_t tool) {
    // Does not wait for the tool to open its end; poll() waits for bytes.
    const int fifo = ::open(job.out.c_str(), O_RDONLY | O_NONBLOCK);
    if (fifo < 0) {
      ADD_FAILURE() << "cannot open the pipe";
      ::kill(tool, SIGKILL);
      return;
    }
    char page[4096];
    for (;;) {
      pollfd ready{fifo, POLLIN, 0};
      if (::poll(&ready, 1, 30000) != 1) {
        ADD_FAILURE() << "the tool wrote nothing for 30 s";
        ::kill(tool, SIGKILL);
        break;
      }
      const ssize_t got = ::read(fifo, page, sizeof page);
      if (got == 0) break;  // the tool closed the pipe
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        ADD_FAILURE() << "read from the pipe failed";
        ::kill(tool, SIGKILL);
        break;
      }
      received.append(page, static_cast<std::size_t>(got));
      ::kill(tool, SIGSTOP);
      ::kill(tool, SIGCONT);
    }
    ::close(fifo);
  };
  expect_run(run_velnor({job.in, job.out, job.table}, {.while_running = read_slowly}), kComplete, 0);
  expect_bytes(received, conversion.out);
}

// A Ctrl-Z ends the data wherever it stands: inside a segment record only
// what comes before it is copied, and the record is rewritten only when its
// checksum came before the Ctrl-Z; inside the table line the line counts only
// when its new segment came before it.
TEST(EndToEnd, CtrlZAtEachPositionOfARecordAndOfATableLine) {
  const std::string before = ":0100000055AA\r\n";
  const std::string record = ":020000021000EC\r\n";
  const std::string rewritten = ":020000022000DC";
  const std::string after = ":00000001FF\r\n";
  const std::string table_line = "1000 2000\r\n";
  Job job;
  for (std::size_t at = 0; at <= record.size(); ++at) {
    SCOPED_TRACE("record, Ctrl-Z at " + std::to_string(at));
    write_file(job.in, before + record.substr(0, at) + "\x1A" + record.substr(at) + after);
    write_file(job.table, table_line);
    expect_run(job.run(), kComplete, 0);
    // Positions 0-14 are the record, 15 its CR and 16 its LF.
    const std::string copied = at < 15 ? record.substr(0, at)
                               : at < 17 ? rewritten
                                         : rewritten + "\r\n";
    EXPECT_EQ(read_file(job.out), before + copied);
  }
  for (std::size_t at = 0; at <= table_line.size(); ++at) {
    SCOPED_TRACE("table line, Ctrl-Z at " + std::to_string(at));
    write_file(job.in, record);
    write_file(job.table, table_line.substr(0, at) + "\x1A" + table_line.substr(at));
    // A line cut after its old segment decides, but has no new segment.
    expect_run(job.run(), kComplete, 0,
               at >= 4 && at < 9 ? job.table + ":1: warning: no new segment for segment 1000; its records stay unchanged\n"
                                 : "");
    EXPECT_EQ(read_file(job.out), at < 9 ? record : rewritten + "\r\n");
  }
}

// The segment record for `segment` with its correct checksum.
std::string segment_record(unsigned segment) {
  const unsigned sum = 0x02 + 0x00 + 0x00 + 0x02 + (segment >> 8) + (segment & 0xFF);
  char text[32];
  std::snprintf(text, sizeof text, ":02000002%04X%02X", segment, (0x100 - sum % 0x100) % 0x100);
  return text;
}

// What the tool writes for text that holds no segment record: carriage
// returns dropped, every line feed as CR LF.
std::string as_written(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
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
};

std::vector<HostileCase> hostile_cases() {
  std::vector<HostileCase> cases;
  std::mt19937 random(20240601);
  {
    // One line of ":020000021000EC" repeated. Pieces start every 127
    // characters, so every 15th piece starts with a whole segment record:
    // only those, every 1905 characters, are rewritten.
    HostileCase c{"10 MB line without a line feed", "", "1000 2000\r\n", ""};
    for (int i = 0; i < 5505 * 127; ++i) c.in += ":020000021000EC";
    c.out = c.in;
    for (std::size_t at = 0; at < c.out.size(); at += 1905) c.out.replace(at, 15, ":020000022000DC");
    cases.push_back(std::move(c));
  }
  {
    // Random bytes with segment records after line feeds, and after a Ctrl-Z
    // more of both that must not be copied.
    HostileCase c{"3 MB of binary noise", "", "1000 2000\r\n", ""};
    while (c.in.size() < 3000000) {
      const std::string part = noise(random, 30000);
      EXPECT_EQ(part.find(":02000002"), std::string::npos) << "the noise holds a segment record";
      c.in += part + "\n:020000021000EC\r\n";
      c.out += as_written(part) + "\r\n:020000022000DC\r\n";
    }
    c.in += "\x1A" + noise(random, 1000) + "\n:020000021000EC\r\n";
    cases.push_back(std::move(c));
  }
  cases.push_back({"only carriage returns", std::string(1000000, '\r'), "1000 2000\r\n", ""});
  {
    HostileCase c{"only line feeds", std::string(1000000, '\n'), "1000 2000\r\n", ""};
    for (int i = 0; i < 1000000; ++i) c.out += "\r\n";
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
    cases.push_back(std::move(c));
  }
  return cases;
}

// Large and hostile inputs: exact output, no crash, nothing on standard
// error. The tool's peak memory is printed for each, next to that of a run on
// a one-line input, to show that it does not grow with the input.
TEST(EndToEnd, HostileInputs) {
  std::vector<std::pair<std::string, long>> memory;
  {
    Job job;
    write_file(job.in, ":020000021000EC\r\n");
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
    expect_run(run, kComplete, 0);
    expect_bytes(read_file(job.out), c.out);
    memory.emplace_back(c.name + " (" + std::to_string(c.in.size()) + " bytes in)", run.max_rss_kb);
  }
  for (const auto& [name, kb] : memory) {
    if (kb < 0) std::printf("[ peak memory ] not measured: /usr/bin/time is not installed\n");
    if (kb >= 0) std::printf("[ peak memory ] %6ld KB  %s\n", kb, name.c_str());
  }
}

// The example image, made by srec_cat: after the run srec_cat must accept
// every record and find the code and data segments moved by 0x20000.
TEST(EndToEnd, ExampleConvertsAndReadsBackWithSrecCat) {
  const std::string examples = VELNOR_EXAMPLES;
  Job job;
  expect_run(run_velnor({examples + "/ROM.HEX", job.out, examples + "/VELNOR.DAT"}), kComplete, 0);
  std::string expected = *read_file(examples + "/ROM.HEX");
  for (const auto& [from, to] : {std::pair{":020000021000EC", ":020000023000CC"},
                                 std::pair{":020000022000DC", ":020000024000BC"}}) {
    const std::size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, std::string(from).size(), to);
  }
  EXPECT_EQ(read_file(job.out), expected);

  if (std::system("command -v srec_cmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "srecord is not installed";
  const std::string rom = "'" + examples + "/ROM.HEX' -intel ";
  const std::string expected_image = job.dir.path("expected.hex");
  const std::string make_expected = "srec_cat " + rom + "-crop 0x10000 0x30000 -offset 0x20000 " + rom +
                                    "-exclude 0x10000 0x30000 -o '" + expected_image + "' -intel";
  ASSERT_EQ(std::system(make_expected.c_str()), 0) << make_expected;
  const std::string compare = "srec_cmp '" + job.out + "' -intel '" + expected_image + "' -intel";
  EXPECT_EQ(std::system(compare.c_str()), 0) << compare;
}

}  // namespace
