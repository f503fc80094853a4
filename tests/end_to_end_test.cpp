// Runs the built VELNOR binary on real files and compares exact bytes: the
// output file, standard output with its CR LF, and the exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "test_files.h"

namespace {

using velnor_test::kComplete;
using velnor_test::kIllegalEnd;
using velnor_test::read_file;
using velnor_test::run_velnor;
using velnor_test::runs_through_runner;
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

void expect_run(const RunResult& run, const std::string& out, int status) {
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(run.err, "");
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
    expect_run(job.run(), "Can't open InputHexFile\r\n", 255);
    EXPECT_FALSE(read_file(job.out));
  }
  {
    SCOPED_TRACE("folder as InputHexFile");
    Job job;
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({job.dir.path(""), job.out, job.table}), "Can't open InputHexFile\r\n", 255);
    EXPECT_FALSE(read_file(job.out));
  }
  {
    SCOPED_TRACE("OutputHexFile in a missing folder");
    Job job;
    write_file(job.in, ":00000001FF\n");
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({job.in, job.dir.path("no/out.hex"), job.table}),
               "Can't open OutputHexFile\r\n", 255);
  }
  {
    SCOPED_TRACE("missing table: OutputHexFile is left truncated");
    Job job;
    write_file(job.in, ":00000001FF\n");
    write_file(job.out, "earlier output\n");
    expect_run(job.run(), "Can't open ConvertInformationFile\r\n", 255);
    EXPECT_EQ(read_file(job.out), "");
  }
  {
    SCOPED_TRACE("folder as table");
    Job job;
    write_file(job.in, ":00000001FF\n");
    expect_run(run_velnor({job.in, job.out, job.dir.path("")}),
               "Can't open ConvertInformationFile\r\n", 255);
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
      expect_run(run_velnor({job.in, out, job.table}), "Can't open OutputHexFile\r\n", 255);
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
  for (const char* how : {"same new path", "dangling symbolic link", "descriptor of the output"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "descriptor of the output" && runs_through_runner()) continue;
    Job job;
    write_file(job.in, hex);
    std::string table = job.out;
    if (std::string(how) == "dangling symbolic link") {
      table = job.dir.path("dangling.dat");
      ASSERT_EQ(::symlink(job.out.c_str(), table.c_str()), 0);
    } else if (std::string(how) == "descriptor of the output") {
      table = "/dev/fd/4";  // 0-2 standard, 3 InputHexFile, 4 OutputHexFile
    }
    expect_run(run_velnor({job.in, job.out, table}), "Can't open OutputHexFile\r\n", 255);
    EXPECT_FALSE(read_file(job.out));
    EXPECT_EQ(read_file(job.in), hex);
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
    expect_run(run_velnor({in, in, conversion}), "Can't open OutputHexFile\r\n", 255);
    EXPECT_EQ(read_file(in), hex);
  }
  {
    SCOPED_TRACE("a name that differs in one non-ASCII character is another file");
    const std::string near_miss = folder + "/ROM \u00C4\u00D6\u00DB.hex";
    expect_run(run_velnor({near_miss, out, conversion}), "Can't open InputHexFile\r\n", 255);
  }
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
      {"lower-case table, mixed line ends", ":020000021A00E2\n:020000021a00E2\r\n:00000001FF",
       "1a00 b000\n", ":02000002B0004C\r\n:020000021a00E2\r\n:00000001FF"},
      {"Ctrl-Z ends the input", ":020000021000EC\r\n:00000001FF\r\n\x1A garbage\r\n:020000021000EC",
       "1000 2000\r\n\x1A", ":020000022000DC\r\n:00000001FF\r\n"},
      {"line over 127 characters continues as a segment record",
       std::string(127, '0') + ":020000021000EC\n", "1000 2000\n",
       std::string(127, '0') + ":020000022000DC\r\n"},
      {"NUL bytes are data", ":01\0\0\0" "00055AA\0\n:020000021000EC\n\0\0"s, "1000 2000\n",
       ":01\0\0\0" "00055AA\0\r\n:020000022000DC\r\n\0\0"s},
      {"short segment records are copied", ":02000002\n:0200000210\n", "1000 2000\n",
       ":02000002\r\n:0200000210\r\n"},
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

TEST(EndToEnd, TableThatCannotBeRewoundEndsAtTheFirstSegmentRecord) {
  SKIP_THROUGH_RUNNER();
  Job job;
  write_file(job.in, ":0100000055AA\n:020000021000EC\n:00000001FF\n");
  expect_run(run_velnor({job.in, job.out, "/dev/stdin"}, "1000 2000\n"), kIllegalEnd, 255);
  EXPECT_EQ(read_file(job.out), ":0100000055AA\r\n");
}

TEST(EndToEnd, RefusedWritesEndIllegally) {
  SKIP_THROUGH_RUNNER();
  Job job;
  write_file(job.table, "1000 2000\n");
  {
    SCOPED_TRACE("refused when the last buffer is written at close");
    write_file(job.in, ":00000001FF\n");
    expect_run(run_velnor({job.in, "/dev/full", job.table}), kIllegalEnd, 255);
  }
  {
    SCOPED_TRACE("refused while copying");
    std::string big;
    while (big.size() < 1000000) big += ":020000021000EC\n:10000000000102030405060708090A0B0C0D0E0F78\n";
    write_file(job.in, big);
    expect_run(run_velnor({job.in, "/dev/full", job.table}), kIllegalEnd, 255);
  }
}

TEST(EndToEnd, RefusedReadsEndIllegally) {
  SKIP_THROUGH_RUNNER();
  {
    SCOPED_TRACE("InputHexFile");
    Job job;
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({"/proc/self/mem", job.out, job.table}), kIllegalEnd, 255);
    EXPECT_EQ(read_file(job.out), "");
  }
  {
    SCOPED_TRACE("table");
    Job job;
    write_file(job.in, ":0100000055AA\n:020000021000EC\n:00000001FF\n");
    expect_run(run_velnor({job.in, job.out, "/proc/self/mem"}), kIllegalEnd, 255);
    EXPECT_EQ(read_file(job.out), ":0100000055AA\r\n");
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
