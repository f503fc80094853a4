// End-to-end tests of which files a run may touch: the three files by any
// name, link or descriptor, what a refused run leaves, modes and names.
// Each runs the built VELNOR binary on real files and compares exact bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_files.h"

namespace {

using namespace velnor_test;
using namespace std::string_literals;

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
  if (!runs_through_runner()) {
    // A name that ends in a slash names a folder: a new one is refused as
    // open(2) refuses it, an existing file as no folder.
    SCOPED_TRACE("OutputHexFile named with a trailing slash");
    Job job;
    write_file(job.in, ":00000001FF\n");
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({job.in, job.out + "/", job.table}), "Can't open OutputHexFile\r\n", 255,
               file_says(job.out + "/", "cannot open: Is a directory"));
    write_file(job.out, "earlier output\n");
    expect_run(run_velnor({job.in, job.out + "/", job.table}), "Can't open OutputHexFile\r\n", 255,
               file_says(job.out + "/", "cannot open: Not a directory"));
    EXPECT_EQ(read_file(job.out), "earlier output\n");
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  }
  {
    SCOPED_TRACE("missing table: OutputHexFile is left as it was");
    Job job;
    write_file(job.in, ":00000001FF\n");
    write_file(job.out, "earlier output\n");
    expect_run(job.run(), "Can't open ConvertInformationFile\r\n", 255,
               file_says(job.table, "cannot open: No such file or directory"));
    EXPECT_EQ(read_file(job.out), "earlier output\n");
    expect_folder(job, {"in.hex", "out.hex"});
  }
  {
    SCOPED_TRACE("folder as table: no OutputHexFile is created");
    Job job;
    write_file(job.in, ":00000001FF\n");
    expect_run(run_velnor({job.in, job.out, job.dir.path("")}),
               "Can't open ConvertInformationFile\r\n", 255,
               file_says(job.dir.path(""), "cannot open: Is a directory"));
    expect_folder(job, {"in.hex"});
  }
  {
    SCOPED_TRACE("folder as OutputHexFile");
    Job job;
    write_file(job.in, ":00000001FF\n");
    write_file(job.table, "1000 2000\n");
    ASSERT_EQ(::mkdir(job.out.c_str(), 0700), 0);
    expect_run(job.run(), "Can't open OutputHexFile\r\n", 255, file_says(job.out, "cannot open: Is a directory"));
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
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

// A file is known by its device and its inode number together: the first
// files of three fresh tmpfs mounts share their inode number, yet are three
// files. The mounts live in a mount namespace of the test's own, which needs
// root (as in CI).
TEST(EndToEnd, SameInodeNumberOnAnotherFileSystemIsAnotherFile) {
  SKIP_THROUGH_RUNNER();
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "cannot make a mount namespace (needs root): " << std::strerror(errno);
  }
  TempDir dir;
  std::vector<std::string> files;
  for (const char* name : {"a", "b", "c"}) {
    const std::string folder = dir.path(name);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mount("none", folder.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    files.push_back(folder + "/file");
  }
  // Unmounted again before the folder is removed.
  struct Unmount {
    const TempDir& dir;
    ~Unmount() {
      for (const char* name : {"a", "b", "c"}) ::umount2(dir.path(name).c_str(), MNT_DETACH);
    }
  } unmount{dir};
  const std::string& in = files[0];
  const std::string& out = files[1];
  const std::string& table = files[2];
  write_file(in, ":020000021000EC\r\n:00000001FF\r\n");
  write_file(out, "older output\r\n");
  write_file(table, "1000 2000\r\n");
  struct stat in_status {};
  struct stat out_status {};
  struct stat table_status {};
  ASSERT_EQ(::stat(in.c_str(), &in_status), 0);
  ASSERT_EQ(::stat(out.c_str(), &out_status), 0);
  ASSERT_EQ(::stat(table.c_str(), &table_status), 0);
  if (in_status.st_ino != out_status.st_ino || out_status.st_ino != table_status.st_ino) {
    GTEST_SKIP() << "the first files of the tmpfs mounts have different inode numbers here";
  }
  ASSERT_NE(in_status.st_dev, out_status.st_dev);
  expect_run(run_velnor({in, out, table}), kComplete, 0);
  EXPECT_EQ(read_file(out), ":020000022000DC\r\n:00000001FF\r\n");
}

// A table path that would name OutputHexFile only once it has been
// created: the table is opened before anything is created, so it is
// missing, and the tool never reads its own output as the table.
TEST(EndToEnd, TableNamingTheNewOutputIsMissing) {
  // Lines before the segment record that would match if read as the table.
  const std::string hex = "1000 2000 free text\n" + std::string(70000, '#') + "\n:020000021000EC\n";
  const std::string cases[] = {"same new path", "dangling symbolic link as table",
                                "dangling symbolic link as output", "descriptor after the input's"};
  for (const std::string& how : cases) {
    SCOPED_TRACE(how);
    if (how == "descriptor after the input's" && runs_through_runner()) continue;
    Job job;
    write_file(job.in, hex);
    std::string out = job.out;
    std::string table = job.out;
    std::string reason = "cannot open: No such file or directory";
    if (how == "dangling symbolic link as table") {
      table = job.dir.path("dangling.dat");
      ASSERT_EQ(::symlink(job.out.c_str(), table.c_str()), 0);
    } else if (how == "dangling symbolic link as output") {
      out = job.dir.path("dangling.hex");
      ASSERT_EQ(::symlink(job.out.c_str(), out.c_str()), 0);
    } else if (how == "descriptor after the input's") {
      // 0-2 standard, 3 InputHexFile, 4 the output's folder.
      table = "/dev/fd/4";
      reason = "cannot open: Is a directory";
    }
    expect_run(run_velnor({job.in, out, table}), "Can't open ConvertInformationFile\r\n", 255,
               file_says(table, reason));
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
    write_file(job.in, ":020000021000EC\n:00000001FF\n");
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

// A run that refuses OutputHexFile leaves an existing one byte for byte as
// it was: the checks go by the open files, and truncation comes last.
TEST(EndToEnd, RefusedOutputIsLeftAsItWas) {
  SKIP_THROUGH_RUNNER();
  const std::string older = "older output\r\n";
  {
    // OutputHexFile is never open before the run succeeded: the descriptor
    // after the input's is its folder.
    SCOPED_TRACE("the table is the descriptor after the input's");
    Job job;
    write_file(job.in, ":020000021000EC\n");
    write_file(job.out, older);
    expect_run(run_velnor({job.in, job.out, "/dev/fd/4"}), "Can't open ConvertInformationFile\r\n", 255,
               file_says("/dev/fd/4", "cannot open: Is a directory"));
    EXPECT_EQ(read_file(job.out), older);
    expect_folder(job, {"in.hex", "out.hex"});
  }
  {
    // Standard output is a file here: not even the refusal lands in it.
    SCOPED_TRACE("OutputHexFile is standard output's file");
    Job job;
    write_file(job.in, ":020000021000EC\n");
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({job.in, "/dev/stdout", job.table}), "", 255,
               file_says("/dev/stdout", "is the same file as standard output"));
  }
  {
    // Standard error too, where the warnings would land in the HEX file:
    // the reason goes to standard output.
    SCOPED_TRACE("OutputHexFile is standard error's file");
    Job job;
    write_file(job.in, ":020000021000EC\n");
    write_file(job.table, "1000\n");
    expect_run(run_velnor({job.in, "/dev/stderr", job.table}),
               file_says("/dev/stderr", "is the same file as standard error") + "Can't open OutputHexFile\r\n", 255);
  }
}

// A standard stream that is OutputHexFile, or leads to it, takes nothing of
// a refused run: the message that would go there is not written, the
// reason goes to the other stream, and with both streams in the output the
// exit status alone tells. The output stays byte for byte as it was.
TEST(EndToEnd, RefusalWritesNothingIntoTheOutput) {
  SKIP_THROUGH_RUNNER();
  const std::string hex = ":020000021000EC\r\n:00000001FF\r\n";
  const std::string why_out = "is the same file as standard output";
  const std::string why_err = "is the same file as standard error";
  const struct {
    const char* name;
    bool out_into_output;
    bool err_into_output;
    bool append;
    bool expect_message_on_out;  // the reason and the refusal on standard output
  } cases[] = {
      {"1<>out.hex", true, false, false, false},
      {"1>>out.hex", true, false, true, false},
      {"2<>out.hex", false, true, false, true},
      {"2>>out.hex", false, true, true, true},
      {"1<>out.hex 2<>out.hex", true, true, false, false},
      {"1>>out.hex 2>>out.hex", true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, hex);
    write_file(job.table, "1000 3000\n");
    write_file(job.out, hex);
    RunOptions options{.append = c.append};
    if (c.out_into_output) options.stdout_file = job.out;
    if (c.err_into_output) options.stderr_file = job.out;
    const RunResult run = run_velnor({job.in, job.out, job.table}, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(read_file(job.out), hex);
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
    if (!c.out_into_output) {
      EXPECT_EQ(run.out, c.expect_message_on_out ? file_says(job.out, why_err) + "Can't open OutputHexFile\r\n" : "");
    }
    if (!c.err_into_output) {
      EXPECT_EQ(run.err, file_says(job.out, why_out));
    }
  }
  {
    // The same through /dev/stdout when standard output is a pipe: the HEX
    // stream would end in "Complete".
    SCOPED_TRACE("/dev/stdout as OutputHexFile, standard output a pipe");
    Job job;
    write_file(job.in, hex);
    write_file(job.table, "1000 3000\n");
    expect_run(run_velnor({job.in, "/dev/stdout", job.table}, {.stdout_pipe = true}), "", 255,
               file_says("/dev/stdout", why_out));
    expect_folder(job, {"in.hex", "table.dat"});
  }
}

// An open file whose name was removed has no name to put a new file under:
// it is refused with a reason of its own, not with an error number of the
// system that never happened.
TEST(EndToEnd, OutputWhoseNameIsGoneIsRefusedWithItsOwnReason) {
  SKIP_THROUGH_RUNNER();
  Job job;
  write_file(job.in, ":020000021000EC\n:00000001FF\n");
  write_file(job.table, "1000 3000\n");
  const std::string gone = job.dir.path("gone.hex");
  write_file(gone, "older output\r\n");
  const int held = ::open(gone.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  // The tool starts with descriptors 0-2 only: it reaches the file through
  // this process's descriptor table.
  const std::string path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(held);
  expect_run(run_velnor({job.in, path, job.table}), "Can't open OutputHexFile\r\n", 255,
             file_says(path, "is not the file its name leads to (deleted, or replaced meanwhile)"));
  ::close(held);
  expect_folder(job, {"in.hex", "table.dat"});
}

// The link races below make a fixed number of runs, whatever the machine's
// load: fewer under an emulator, where each run takes ten times as long.
int link_race_runs() { return std::getenv("VELNOR_TEST_EMULATOR") != nullptr ? 40 : 200; }
const int kLinkRaceRuns = link_race_runs();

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
  int runs = 0;
  for (; runs < kLinkRaceRuns; ++runs) {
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

// The new file takes the old one's place with its permission bits and,
// where the run may set them (as root), its owner and group; a symbolic
// link as OutputHexFile stays a link and its target is replaced; a hard
// link to the old file keeps the old bytes.
TEST(EndToEnd, ReplacedOutputKeepsModeOwnerAndLinks) {
  SKIP_THROUGH_RUNNER();
  const bool root = ::geteuid() == 0;
  for (const mode_t mode : {0600, 0640, 0755, 02664}) {
    for (const bool through_link : {false, true}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (through_link ? " through a symbolic link" : ""));
      Job job;
      write_file(job.in, ":020000021000EC\n:00000001FF\n");
      write_file(job.table, "1000 2000\n");
      const std::string target = through_link ? job.dir.path("real.hex") : job.out;
      write_file(target, "old\n");
      ASSERT_EQ(::link(target.c_str(), job.dir.path("hard").c_str()), 0);
      if (through_link) {
        ASSERT_EQ(::symlink("real.hex", job.out.c_str()), 0);
      }
      if (root) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
      }
      ASSERT_EQ(::chmod(target.c_str(), mode), 0);
      struct stat before;
      ASSERT_EQ(::stat(target.c_str(), &before), 0);
      expect_run(job.run(), kComplete, 0);
      struct stat after;
      ASSERT_EQ(::stat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_NE(after.st_ino, before.st_ino) << "a new file";
      EXPECT_EQ(read_file(target), ":020000022000DC\r\n:00000001FF\r\n");
      EXPECT_EQ(read_file(job.dir.path("hard")), "old\n");
      if (through_link) {
        struct stat link;
        ASSERT_EQ(::lstat(job.out.c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode));
        expect_folder(job, {"hard", "in.hex", "out.hex", "real.hex", "table.dat"});
      } else {
        expect_folder(job, {"hard", "in.hex", "out.hex", "table.dat"});
      }
    }
  }
}

// An existing OutputHexFile the user may not write is refused as before,
// and left as it was: the rename must not get round its permissions. As
// root the tool runs as another user for this.
// The folder of the tool that another user cannot pass, or "" when the
// tool is within everyone's reach (a build in a private temporary folder
// is not).
std::string closed_to_other_users() {
  const char* binary = std::getenv("VELNOR_TEST_BINARY");
  for (std::string path = binary != nullptr && *binary != '\0' ? binary : VELNOR_BINARY;
       !path.empty() && path != "/"; path = path.substr(0, path.find_last_of('/'))) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return path;
  }
  return "";
}

TEST(EndToEnd, ReadOnlyOutputIsRefusedAndLeftAsItWas) {
  SKIP_THROUGH_RUNNER();
  const std::string closed = closed_to_other_users();
  if (!closed.empty()) GTEST_SKIP() << "another user cannot reach " << closed;
  Job job;
  ASSERT_EQ(::chmod(job.dir.path("").c_str(), 0777), 0);
  write_file(job.in, ":020000021000EC\n");
  write_file(job.table, "1000 2000\n");
  write_file(job.out, "older output\r\n");
  for (const std::string& file : {job.in, job.table}) {
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }
  ASSERT_EQ(::chmod(job.out.c_str(), 0444), 0);
  expect_run(run_velnor({job.in, job.out, job.table}, {.run_as = 65534}), "Can't open OutputHexFile\r\n", 255,
             file_says(job.out, "cannot open: Permission denied"));
  EXPECT_EQ(read_file(job.out), "older output\r\n");
  expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  SCOPED_TRACE("a folder that takes no new file refuses the run, the old file writable or not");
  ASSERT_EQ(::chmod(job.out.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(job.dir.path("").c_str(), 0755), 0);
  expect_run(run_velnor({job.in, job.out, job.table}, {.run_as = 65534}), "Can't open OutputHexFile\r\n", 255,
             file_says(job.out, "cannot create a new file in its folder: Permission denied"));
  EXPECT_EQ(read_file(job.out), "older output\r\n");
  expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  ASSERT_EQ(::chmod(job.dir.path("").c_str(), 0700), 0);
}

// Where a rename cannot put the new file in place but the old file can be
// written, the finished output is copied over it: another user's file in a
// sticky folder such as /tmp (the rename is not allowed), and a file
// bind-mounted over another, as a container is handed one (the rename
// would replace a mount point). The file stays the same file, with its
// owner and mode, so that its other hard links see the new bytes too, and
// no new file is left. Needs root: skipped elsewhere.
TEST(EndToEnd, OutputInAStickyFolderOrBindMountedIsWrittenInPlace) {
  SKIP_THROUGH_RUNNER();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: another user's file, a bind mount";
  const KnownConversion conversion = known_conversion(100000);
  const auto expect_written_in_place = [&](const Job& job, const struct stat& before) {
    expect_bytes(read_file(job.out), conversion.out);
    struct stat after {};
    ASSERT_EQ(::stat(job.out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
  };
  {
    SCOPED_TRACE("another user's file in a sticky folder");
    const std::string closed = closed_to_other_users();
    if (closed.empty()) {
      Job job;
      ASSERT_EQ(::chmod(job.dir.path("").c_str(), 01777), 0);
      write_file(job.in, conversion.in);
      write_file(job.table, "1000 2000\n");
      write_file(job.out, "older output\r\n");
      for (const std::string& file : {job.in, job.table}) ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
      ASSERT_EQ(::chmod(job.out.c_str(), 0666), 0);
      // The same file: a hard link to it sees the new bytes too.
      ASSERT_EQ(::link(job.out.c_str(), job.dir.path("hard").c_str()), 0);
      struct stat before {};
      ASSERT_EQ(::stat(job.out.c_str(), &before), 0);
      expect_run(run_velnor({job.in, job.out, job.table}, {.run_as = 65534}), kComplete, 0);
      expect_written_in_place(job, before);
      expect_bytes(read_file(job.dir.path("hard")), conversion.out);
      expect_folder(job, {"hard", "in.hex", "out.hex", "table.dat"});
    } else {
      std::printf("[ skipped ] sticky folder: another user cannot reach %s\n", closed.c_str());
    }
  }
  // Where the rename may replace the file, it does, and a hard link keeps
  // the old bytes: root in another user's sticky folder, and another user
  // in a folder open to all that is not sticky.
  for (const bool sticky : {true, false}) {
    SCOPED_TRACE(sticky ? "root, another user's file in that user's sticky folder: renamed over"
                        : "another user, root's file in a folder open to all, not sticky: renamed over");
    const std::string closed = closed_to_other_users();
    if (!sticky && !closed.empty()) {
      std::printf("[ skipped ] folder open to all: another user cannot reach %s\n", closed.c_str());
      continue;
    }
    Job job;
    ASSERT_EQ(::chmod(job.dir.path("").c_str(), sticky ? 01777 : 0777), 0);
    write_file(job.in, conversion.in);
    write_file(job.table, "1000 2000\n");
    write_file(job.out, "older output\r\n");
    for (const std::string& file : {job.in, job.table}) ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(job.out.c_str(), 0666), 0);
    if (sticky) {
      ASSERT_EQ(::chown(job.dir.path("").c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(job.out.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::link(job.out.c_str(), job.dir.path("hard").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(job.out.c_str(), &before), 0);
    expect_run(run_velnor({job.in, job.out, job.table}, {.run_as = sticky ? -1 : 65534}), kComplete, 0);
    expect_bytes(read_file(job.out), conversion.out);
    struct stat after {};
    ASSERT_EQ(::stat(job.out.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(job.dir.path("hard")), "older output\r\n");
    expect_folder(job, {"hard", "in.hex", "out.hex", "table.dat"});
  }
  SCOPED_TRACE("a bind-mounted file");
  // A mount namespace of this test's own, so that the mount is seen by
  // nobody else and goes with the process.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  }
  Job job;
  TempDir outside;
  const std::string handed = outside.path("handed.hex");
  write_file(job.in, conversion.in);
  write_file(job.table, "1000 2000\n");
  write_file(job.out, "");
  write_file(handed, "older output\r\n");
  ASSERT_EQ(::mount(handed.c_str(), job.out.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  struct stat before {};
  ASSERT_EQ(::stat(job.out.c_str(), &before), 0);
  expect_run(run_velnor({job.in, job.out, job.table}), kComplete, 0);
  expect_written_in_place(job, before);
  expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  ASSERT_EQ(::umount2(job.out.c_str(), MNT_DETACH), 0);
  expect_bytes(read_file(handed), conversion.out);
}

// Started from a script with `<&-`, `>&-` or `2>&-`, the tool puts a
// harmless device on each closed standard stream first, so that no file of
// the run takes its descriptor: the run goes on as ever.
TEST(EndToEnd, RunsWithStandardStreamsClosed) {
  SKIP_THROUGH_RUNNER();
  const struct {
    const char* name;
    RunOptions options;
  } cases[] = {
      {"standard input", {.stdin_closed = true}},
      {"standard output", {.stdout_closed = true}},
      {"standard error", {.stderr_closed = true}},
      {"standard input and output", {.stdin_closed = true, .stdout_closed = true}},
      {"standard output and error", {.stdout_closed = true, .stderr_closed = true}},
      {"all three", {.stdin_closed = true, .stdout_closed = true, .stderr_closed = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    write_file(job.in, ":020000021000EC\n:00000001FF\n");
    write_file(job.table, "1000 2000\n");
    write_file(job.out, "older output\r\n");
    expect_run(run_velnor({job.in, job.out, job.table}, c.options), c.options.stdout_closed ? "" : kComplete, 0);
    EXPECT_EQ(read_file(job.out), ":020000022000DC\r\n:00000001FF\r\n");
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  }
  // OutputHexFile "-" on a closed standard output would go nowhere: refused,
  // as cat refuses it.
  Job job;
  write_file(job.in, ":020000021000EC\n:00000001FF\n");
  write_file(job.table, "1000 2000\n");
  expect_run(run_velnor({job.in, "-", job.table}, {.stdout_closed = true}), "", 255,
             file_says("-", "is standard output, which is closed") + "Can't open OutputHexFile\r\n");
}

// Standard output or error redirected into InputHexFile or the table
// (`1<>in.hex`, `2>>table.dat`) would write over a file the run reads: the
// run is refused, nothing goes to that stream, and the reason goes to the
// other one.
TEST(EndToEnd, StandardStreamIntoTheInputOrTheTableIsRefused) {
  SKIP_THROUGH_RUNNER();
  const std::string hex = ":020000021000EC\r\n:00000001FF\r\n";
  const std::string table = "1000 2000\r\n";
  for (const bool of_table : {false, true}) {
    for (const bool error_stream : {false, true}) {
      for (const bool append : {false, true}) {
        SCOPED_TRACE(std::string(error_stream ? "standard error" : "standard output") + " into the " +
                     (of_table ? "table" : "input") + (append ? ", appending" : ""));
        Job job;
        write_file(job.in, hex);
        write_file(job.table, table);
        const std::string& file = of_table ? job.table : job.in;
        RunOptions options{.append = append};
        (error_stream ? options.stderr_file : options.stdout_file) = file;
        const RunResult run = run_velnor({job.in, job.out, job.table}, options);
        EXPECT_EQ(run.status, 255);
        if (error_stream) {
          // The reason goes to standard output, before the message.
          EXPECT_EQ(run.out, file_says(file, "is the same file as standard error") +
                                 (of_table ? "Can't open ConvertInformationFile\r\n" : "Can't open InputHexFile\r\n"));
        } else {
          EXPECT_EQ(run.err, file_says(file, "is the same file as standard output"));
        }
        EXPECT_EQ(read_file(job.in), hex);
        EXPECT_EQ(read_file(job.table), table);
        expect_folder(job, {"in.hex", "table.dat"});
      }
    }
  }
  SCOPED_TRACE("both into the input: nothing anywhere");
  Job job;
  write_file(job.in, hex);
  write_file(job.table, table);
  const RunResult run = run_velnor({job.in, job.out, job.table}, {.stdout_file = job.in, .stderr_file = job.in});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(read_file(job.in), hex);
  expect_folder(job, {"in.hex", "table.dat"});
}

// "-" as OutputHexFile: standard output is the HEX file, checked as a
// standard stream is. Standard error in the same file would write into it:
// refused, and with both streams taken the exit status alone tells.
TEST(EndToEnd, DashOutputIsCheckedAsStandardOutput) {
  SKIP_THROUGH_RUNNER();
  const std::string hex = ":020000021000EC\r\n:00000001FF\r\n";
  Job job;
  write_file(job.in, hex);
  write_file(job.table, "1000 2000\r\n");
  const std::string console = job.dir.path("console.hex");
  write_file(console, "");
  RunResult run = run_velnor({job.in, "-", job.table}, {.stdout_file = console, .stderr_file = console, .append = true});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(read_file(console), "");
  // Into the input: refused as for any output, the message on standard error.
  run = run_velnor({job.in, "-", job.table}, {.stdout_file = job.in});
  expect_run(run, "", 255, file_says(job.in, "is the same file as standard output") + "Can't open InputHexFile\r\n");
  EXPECT_EQ(read_file(job.in), hex);
  // A standard output that refuses the bytes ends the run as any output does.
  run = run_velnor({job.in, "-", job.table}, {.stdout_path = "/dev/full"});
  expect_run(run, "", 255, file_says("-", "cannot write: No space left on device") + "Illegal End\r\n");
  expect_folder(job, {"console.hex", "in.hex", "table.dat"});
}

// The link race again, aimed at standard output's file: OutputHexFile flips
// between a link to a missing file and a link to the file standard output
// writes to. A refused run must never remove or replace that file.
TEST(EndToEnd, OutputLinkSwappedToStandardOutputNeverRemovesIt) {
  SKIP_THROUGH_RUNNER();
  Job job;
  const KnownConversion conversion = known_conversion(20000);
  write_file(job.in, conversion.in);
  write_file(job.table, "1000 2000\n");
  const std::string console = job.dir.path("console.txt");
  write_file(console, "");
  struct stat before;
  ASSERT_EQ(::stat(console.c_str(), &before), 0);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::string flip = job.dir.path("flip");
    for (int i = 0; !done; ++i) {
      ::unlink(flip.c_str());
      const std::string target = i % 2 ? console : job.dir.path("missing.hex");
      if (::symlink(target.c_str(), flip.c_str()) == 0) ::rename(flip.c_str(), job.out.c_str());
    }
  });
  int runs = 0;
  for (; runs < kLinkRaceRuns; ++runs) {
    run_velnor({job.in, job.out, job.table}, {.stdout_file = console, .append = true});
    struct stat after;
    if (::lstat(console.c_str(), &after) != 0 || after.st_ino != before.st_ino) {
      ADD_FAILURE() << "run " << runs << " removed or replaced standard output's file";
      break;
    }
    ::unlink(job.dir.path("missing.hex").c_str());
  }
  done = true;
  swapper.join();
  std::printf("[ link race ] %d runs\n", runs);
}

// An overlay mount shows one file under two device numbers, which no
// identity check can see through: since OutputHexFile is never opened for
// writing, naming the input through the overlay's upper folder can at
// worst replace it by its own conversion, never empty it.
TEST(EndToEnd, OutputThroughAnOverlayNeverEmptiesTheInput) {
  SKIP_THROUGH_RUNNER();
  if (std::getenv("VELNOR_TEST_EMULATOR") != nullptr) GTEST_SKIP() << "runs the tool itself, natively only";
  if (std::system("command -v unshare >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare is not installed";
  TempDir dir;
  for (const char* folder : {"lower", "upper", "work", "merged"}) {
    ASSERT_EQ(::mkdir(dir.path(folder).c_str(), 0700), 0);
  }
  // LF line ends: the output is longer than the input, so a tool that wrote
  // it in place would overtake its own reading.
  const KnownConversion conversion = known_conversion(300000);
  write_file(dir.path("upper/in.hex"), conversion.in);
  write_file(dir.path("table.dat"), "1000 2000\r\n");
  const std::string mount = "mount -t overlay overlay -o lowerdir=" + dir.path("lower") +
                            ",upperdir=" + dir.path("upper") + ",workdir=" + dir.path("work") + " " +
                            dir.path("merged");
  const std::string how = ::geteuid() == 0 ? "unshare -m" : "unshare -Urm";
  if (std::system((how + " sh -c '" + mount + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount an overlay here (neither as root nor through " << how << ")";
  }
  const std::string binary = std::getenv("VELNOR_TEST_BINARY") ? std::getenv("VELNOR_TEST_BINARY") : VELNOR_BINARY;
  const std::string run = how + " sh -c '" + mount + " && timeout 30 " + binary + " " + dir.path("merged/in.hex") +
                          " " + dir.path("upper/in.hex") + " " + dir.path("table.dat") + " >" +
                          dir.path("console.txt") + "'";
  const int status = std::system(run.c_str());
  const std::optional<std::string> console = read_file(dir.path("console.txt"));
  const std::optional<std::string> input = read_file(dir.path("upper/in.hex"));
  ASSERT_TRUE(input.has_value());
  if (console == kComplete) {
    EXPECT_EQ(status, 0);
    expect_bytes(input, conversion.out);
  } else {
    EXPECT_EQ(console, "Can't open OutputHexFile\r\n");
    expect_bytes(input, conversion.in);
  }
  EXPECT_EQ(folder_names(dir.path("upper")), std::vector<std::string>{"in.hex"});
}

}  // namespace
