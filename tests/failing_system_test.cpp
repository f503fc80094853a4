// End-to-end tests of how a failing system ends a run: refused reads,
// writes, closes and truncations, full disks, file-size limits, pipes whose
// reader left and short writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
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

// After a failed run: an existing OutputHexFile still holds "older
// output", a new one was never made, and no other file is in the folder.
void expect_output_left_as_it_was(const Job& job, bool existing) {
  if (existing) {
    EXPECT_EQ(read_file(job.out), "older output\r\n");
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  } else {
    EXPECT_FALSE(read_file(job.out));
    expect_folder(job, {"in.hex", "table.dat"});
  }
}

TEST(EndToEnd, RefusedWritesEndIllegally) {
  SKIP_THROUGH_RUNNER();
  Job job;
  write_file(job.table, "1000 2000\n");
  const std::string kFull = file_says("/dev/full", "cannot write: No space left on device");
  {
    SCOPED_TRACE("refused when the last buffer is written at close");
    write_file(job.in, ":020000021000EC\n:00000001FF\n");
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
    write_file(job.in, known_conversion(1000000).in);
    expect_run(run_velnor({job.in, "/dev/full", job.table}), kIllegalEnd, 255, kFull);
  }
}

TEST(EndToEnd, RefusedReadsEndIllegally) {
  SKIP_THROUGH_RUNNER();
  {
    SCOPED_TRACE("InputHexFile");
    Job job;
    write_file(job.table, "1000 2000\n");
    write_file(job.out, "older output\r\n");
    expect_run(run_velnor({"/proc/self/mem", job.out, job.table}), kIllegalEnd, 255,
               file_says("/proc/self/mem", "cannot read: Input/output error"));
    EXPECT_EQ(read_file(job.out), "older output\r\n");
    expect_folder(job, {"out.hex", "table.dat"});
  }
  {
    SCOPED_TRACE("table");
    Job job;
    write_file(job.in, ":0100000055AA\n:020000021000EC\n:00000001FF\n");
    expect_run(run_velnor({job.in, job.out, "/proc/self/mem"}), kIllegalEnd, 255,
               file_says("/proc/self/mem", "cannot read: Input/output error"));
    EXPECT_FALSE(read_file(job.out));
    expect_folder(job, {"in.hex"});
  }
}

// A file-size limit refuses the write that would pass it, after taking the
// bytes up to it, wherever the limit falls against the tool's 64 KiB
// buffer: the run fails, and OutputHexFile is left as it was, or not
// created, with no new file left in the folder.
TEST(EndToEnd, FileSizeLimitLeavesTheOutputAsItWas) {
  const KnownConversion conversion = known_conversion(300000);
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
  for (const bool existing : {true, false}) {
   // A new file with a name of its own, where the file system has no unnamed
   // files, is removed again.
   for (const bool named : {false, true}) {
    if (named && runs_through_runner()) continue;
    Job job;
    write_file(job.in, conversion.in);
    write_file(job.table, "1000 2000\n");
    if (existing) write_file(job.out, "older output\r\n");
    RunOptions options;
    if (named) {
      options.environment = {{"LD_PRELOAD", VELNOR_REFUSE_CALLS_LIBRARY},
                             {"VELNOR_NO_TMPFILE", "1"},
                             {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    }
    for (const auto& [name, limit] : limits) {
      SCOPED_TRACE(std::string(name) + (existing ? ", existing OutputHexFile" : ", new OutputHexFile") +
                   (named ? ", new file with a name of its own" : ""));
      options.file_size_limit = limit;
      expect_run(run_velnor({job.in, job.out, job.table}, options), kIllegalEnd, 255,
                 file_says(job.out, too_large));
      expect_output_left_as_it_was(job, existing);
    }
    SCOPED_TRACE("a limit of exactly the output's size");
    options.file_size_limit = full;
    expect_run(run_velnor({job.in, job.out, job.table}, options), kComplete, 0);
    expect_bytes(read_file(job.out), conversion.out);
   }
  }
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

// The outcome message is the run's result for a script: when it cannot be
// written (here to a full disk), the run ends with -1 and the reason on
// standard error, after any reasons of the run itself. The conversion is done
// all the same. Under wine too: the runner hands /dev/full over as the
// standard output handle.
TEST(EndToEnd, LostOutcomeMessageEndsWithFailure) {
  Job job;
  write_file(job.in, ":020000021000EC\n:00000001FF\n");
  const std::string lost = "VELNOR: standard output: cannot write: No space left on device\n";
  const RunOptions full{.stdout_path = "/dev/full"};
  {
    SCOPED_TRACE("Complete");
    write_file(job.table, "1000 2000\n");
    expect_run(run_velnor({job.in, job.out, job.table}, full), "", 255, lost);
    EXPECT_EQ(read_file(job.out), ":020000022000DC\r\n:00000001FF\r\n");
  }
  {
    SCOPED_TRACE("Illegal End");
    write_file(job.table, "1000 2X00\n");
    expect_run(run_velnor({job.in, job.out, job.table}, full), "", 255,
               job.table + ":1: error: new segment '2X00' is not four hexadecimal digits\n" + lost);
  }
  const std::vector<std::vector<std::string>> calls = {{"--help"}, {"--version"}, {}};
  for (const auto& args : calls) {
    SCOPED_TRACE(args.empty() ? "usage" : args[0]);
    expect_run(run_velnor(args, full), "", 255, lost);
  }
}

// The preload library, with `variables` added.
RunOptions preloaded(std::vector<std::pair<std::string, std::string>> variables) {
  variables.push_back({"LD_PRELOAD", VELNOR_REFUSE_CALLS_LIBRARY});
  // A sanitizer build lets the library come first.
  variables.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
  return RunOptions{.environment = variables};
}

// An output written directly (a pipe, a device) that refuses one write gets
// nothing more: the run ends there, and the buffer that was refused is not
// handed over again at the end, even where the next write would go through.
TEST(EndToEnd, DirectOutputGetsNothingAfterARefusedWrite) {
  SKIP_THROUGH_RUNNER();
  if (std::getenv("VELNOR_TEST_EMULATOR") != nullptr) GTEST_SKIP() << "the emulator's descriptors differ";
  Job job;
  // More than one 64 KiB buffer of output, less than two: the first is
  // refused while copying, the rest would fit in the pipe.
  write_file(job.in, known_conversion(100000).in);
  write_file(job.table, "1000 2000\n");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  // The tool opens the pipe through this process's descriptor table.
  const std::string pipe = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(ends[1]);
  expect_run(run_velnor({job.in, pipe, job.table}, preloaded({{"VELNOR_FAIL_WRITE", "pipe:"}})), kIllegalEnd, 255,
             file_says(pipe, "cannot write: Input/output error"));
  ::close(ends[1]);
  char bytes[4096];
  std::size_t received = 0;
  for (ssize_t got; (got = ::read(ends[0], bytes, sizeof bytes)) > 0;) received += static_cast<std::size_t>(got);
  ::close(ends[0]);
  EXPECT_EQ(received, 0u);
}

// A listing whose reader has gone (`--list big.hex | head -1`) ends
// quietly, as ls and cat do; any other refused write is reported.
TEST(EndToEnd, ListingCutShortByItsReaderEndsQuietly) {
  SKIP_THROUGH_RUNNER();
  if (std::getenv("VELNOR_TEST_EMULATOR") != nullptr) GTEST_SKIP() << "the emulator's descriptors differ";
  Job job;
  write_file(job.in, known_conversion(100).in);
  // Standard output to a file, whose first write the preload refuses.
  const std::string listing = job.dir.path("listing");
  write_file(listing, "");
  RunOptions options = preloaded({{"VELNOR_FAIL_WRITE", listing}, {"VELNOR_WRITE_ERROR", std::to_string(EPIPE)}});
  options.stdout_file = listing;
  expect_run(run_velnor({"--list", job.in}, options), "", 255, "");
  options = preloaded({{"VELNOR_FAIL_WRITE", listing}});
  options.stdout_file = listing;
  expect_run(run_velnor({"--list", job.in}, options), "", 255,
             "VELNOR: standard output: cannot write: Input/output error\n");
}

// The last data may be refused only when the file is closed, by a network
// file system or a full quota, and the rename may be refused: a failed run
// too, which leaves an existing OutputHexFile as it was and no new file.
TEST(EndToEnd, RefusedCloseOrRenameLeavesTheOutputAsItWas) {
  SKIP_THROUGH_RUNNER();
  const struct {
    const char* name;
    const char* variable;
    const char* reason;
  } refusals[] = {
      {"refused close", "VELNOR_FAIL_CLOSE", "cannot close: Input/output error"},
      {"refused rename", "VELNOR_FAIL_RENAME", "cannot put the new file in its place: Input/output error"},
  };
  for (const bool existing : {true, false}) {
   for (const bool named : {false, true}) {
    for (const auto& refusal : refusals) {
      SCOPED_TRACE(std::string(refusal.name) + (existing ? ", existing OutputHexFile" : ", new OutputHexFile") +
                   (named ? ", new file with a name of its own" : ""));
      Job job;
      write_file(job.in, ":020000021000EC\n:00000001FF\n");
      write_file(job.table, "1000 2000\n");
      if (existing) write_file(job.out, "older output\r\n");
      const bool rename = std::string(refusal.variable) == "VELNOR_FAIL_RENAME";
      const RunOptions refuse = preloaded({{refusal.variable, rename ? "out.hex" : job.dir.path("")},
                                           {named ? "VELNOR_NO_TMPFILE" : "VELNOR_UNUSED", "1"}});
      expect_run(run_velnor({job.in, job.out, job.table}, refuse), kIllegalEnd, 255,
                 file_says(job.out, refusal.reason));
      expect_output_left_as_it_was(job, existing);
    }
   }
  }
}

// The new file is not flushed to the disk before it takes OutputHexFile's
// place, as cp and objcopy flush none: a disk that would refuse the flush
// does not change the run. (A flush doubles the time of a large file.)
TEST(EndToEnd, NoFlushBeforeTheRename) {
  SKIP_THROUGH_RUNNER();
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "new file with a name of its own" : "unnamed new file");
    Job job;
    const KnownConversion conversion = known_conversion(100000);
    write_file(job.in, conversion.in);
    write_file(job.table, "1000 2000\n");
    write_file(job.out, "older output\r\n");
    expect_run(run_velnor({job.in, job.out, job.table},
                          preloaded({{"VELNOR_FAIL_SYNC", job.dir.path("")},
                                     {named ? "VELNOR_NO_TMPFILE" : "VELNOR_UNUSED", "1"}})),
               kComplete, 0);
    expect_bytes(read_file(job.out), conversion.out);
    expect_folder(job, {"in.hex", "out.hex", "table.dat"});
  }
}

// A rename refused because of where OutputHexFile is (a mount point:
// EBUSY; another user's file in a sticky folder: EPERM; a file system that
// renames nothing) does not stop a run whose output can be written: the
// finished new output is copied over the old file in place, the same file
// afterwards, and no new file is left.
TEST(EndToEnd, OutputThatCannotBeRenamedOverIsWrittenInPlace) {
  SKIP_THROUGH_RUNNER();
  const KnownConversion conversion = known_conversion(200000);
  for (const int error : {EBUSY, EPERM, EXDEV, EOPNOTSUPP}) {
    for (const bool named : {false, true}) {
      for (const bool shorter : {false, true}) {
        SCOPED_TRACE(std::string(std::strerror(error)) + (named ? ", new file with a name of its own" : "") +
                     (shorter ? ", old file longer than the new" : ""));
        Job job;
        write_file(job.in, conversion.in);
        write_file(job.table, "1000 2000\n");
        write_file(job.out, shorter ? conversion.out + std::string(70000, 'x') : "older output\r\n");
        struct stat before;
        ASSERT_EQ(::stat(job.out.c_str(), &before), 0);
        const RunOptions refuse = preloaded({{"VELNOR_FAIL_RENAME", "out.hex"},
                                             {"VELNOR_RENAME_ERROR", std::to_string(error)},
                                             {named ? "VELNOR_NO_TMPFILE" : "VELNOR_UNUSED", "1"}});
        expect_run(run_velnor({job.in, job.out, job.table}, refuse), kComplete, 0);
        expect_bytes(read_file(job.out), conversion.out);
        struct stat after;
        ASSERT_EQ(::stat(job.out.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        expect_folder(job, {"in.hex", "out.hex", "table.dat"});
      }
    }
  }
  SCOPED_TRACE("a new name has nothing to copy over: the refused rename fails the run");
  Job job;
  write_file(job.in, conversion.in);
  write_file(job.table, "1000 2000\n");
  expect_run(run_velnor({job.in, job.out, job.table},
                        preloaded({{"VELNOR_FAIL_RENAME", "out.hex"}, {"VELNOR_RENAME_ERROR", std::to_string(EBUSY)}})),
             kIllegalEnd, 255, file_says(job.out, "cannot put the new file in its place: Device or resource busy"));
  expect_output_left_as_it_was(job, false);
  SCOPED_TRACE("the old file refused when it is opened for the copy: nothing written, and said so");
  write_file(job.out, "older output\r\n");
  expect_run(run_velnor({job.in, job.out, job.table},
                        preloaded({{"VELNOR_FAIL_RENAME", "out.hex"},
                                   {"VELNOR_RENAME_ERROR", std::to_string(EBUSY)},
                                   {"VELNOR_FAIL_OPEN", "out.hex"}})),
             kIllegalEnd, 255, file_says(job.out, "cannot put the new file in its place: Permission denied"));
  expect_output_left_as_it_was(job, true);
}

// Every signal whose default action ends the process, sent while the new
// file is written or once it is whole and about to be renamed: the new file
// is removed, OutputHexFile stays as it was, and the tool ends by the
// signal as a shell expects. A signal that comes while the rename is under
// way, when OutputHexFile already holds the new bytes, no longer stops the
// run: it ends Complete. The preload library sends the signal from inside
// the tool's own calls, at the moment the case names.
TEST(EndToEnd, EveryEndingSignalLeavesTheOutputAsItWas) {
  SKIP_THROUGH_RUNNER();
  if (std::getenv("VELNOR_TEST_EMULATOR") != nullptr) GTEST_SKIP() << "the emulator takes signals of its own";
  // 32 and 33 lie below the C library's SIGRTMIN: it keeps them for its
  // threads, and no handler can be set for them.
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1,      SIGUSR2,
                         SIGXCPU, SIGPWR,  SIGVTALRM, SIGPROF, SIGRTMIN + 2, 32,      33};
  const KnownConversion conversion = known_conversion(150000);
  for (const int signal_number : signals) {
    for (const char* moment : {"write", "close", "rename"}) {
      for (const bool named : {false, true}) {
        SCOPED_TRACE(std::string(strsignal(signal_number)) + " at " + moment +
                     (named ? ", new file with a name of its own" : ""));
        Job job;
        write_file(job.in, conversion.in);
        write_file(job.table, "1000 2000\n");
        write_file(job.out, "older output\r\n");
        const RunOptions options = preloaded({{"VELNOR_RAISE", std::to_string(signal_number)},
                                              {"VELNOR_RAISE_AT", moment},
                                              {"VELNOR_RAISE_UNDER", job.dir.path("")},
                                              {named ? "VELNOR_NO_TMPFILE" : "VELNOR_UNUSED", "1"}});
        const RunResult run = run_velnor({job.in, job.out, job.table}, options);
        if (std::string(moment) == "rename") {
          expect_run(run, kComplete, 0);
          expect_bytes(read_file(job.out), conversion.out);
          expect_folder(job, {"in.hex", "out.hex", "table.dat"});
        } else {
          expect_run(run, "", 128 + signal_number);
          expect_output_left_as_it_was(job, true);
        }
      }
    }
  }
  for (const int signal_number : {SIGHUP, 32, 33}) {
    // Sent as the new file is created under its own name, while the ending
    // signals are blocked: held until they are set back, and then the run
    // ends by it with the name gone, however the mask is set back.
    SCOPED_TRACE(std::string(strsignal(signal_number)) + " as the named new file is created");
    Job job;
    write_file(job.in, conversion.in);
    write_file(job.table, "1000 2000\n");
    write_file(job.out, "older output\r\n");
    const RunOptions options = preloaded({{"VELNOR_RAISE", std::to_string(signal_number)},
                                          {"VELNOR_RAISE_AT", "open"},
                                          {"VELNOR_RAISE_UNDER", ".VELNOR-"},
                                          {"VELNOR_NO_TMPFILE", "1"}});
    expect_run(run_velnor({job.in, job.out, job.table}, options), "", 128 + signal_number);
    expect_output_left_as_it_was(job, true);
  }
  for (const int signal_number : {32, 33}) {
    // Sent as the rename begins, which is then refused: held back while the
    // new file has its name, the signal ends the run once the name is gone.
    SCOPED_TRACE(std::string(strsignal(signal_number)) + " at a refused rename");
    Job job;
    write_file(job.in, conversion.in);
    write_file(job.table, "1000 2000\n");
    write_file(job.out, "older output\r\n");
    const RunOptions options = preloaded({{"VELNOR_RAISE", std::to_string(signal_number)},
                                          {"VELNOR_RAISE_AT", "rename"},
                                          {"VELNOR_FAIL_RENAME", "out.hex"},
                                          {"VELNOR_NO_TMPFILE", "1"}});
    expect_run(run_velnor({job.in, job.out, job.table}, options), "", 128 + signal_number);
    expect_output_left_as_it_was(job, true);
  }
  {
    // Started with the signal ignored, as nohup starts a build: it stays
    // ignored, and the run goes on to its end.
    SCOPED_TRACE("SIGHUP ignored from the start");
    Job job;
    write_file(job.in, conversion.in);
    write_file(job.table, "1000 2000\n");
    write_file(job.out, "older output\r\n");
    RunOptions options = preloaded({{"VELNOR_RAISE", std::to_string(SIGHUP)},
                                    {"VELNOR_RAISE_AT", "write"},
                                    {"VELNOR_RAISE_UNDER", job.dir.path("")}});
    options.ignored_signal = SIGHUP;
    expect_run(run_velnor({job.in, job.out, job.table}, options), kComplete, 0);
    expect_bytes(read_file(job.out), conversion.out);
  }
  for (const bool named : {false, true}) {
    // Started with a signal blocked that came already, as a parent that
    // holds it back may start a build: it ends nothing, and the run goes on
    // to its end.
    SCOPED_TRACE(std::string("SIGUSR1 blocked and pending from the start") + (named ? ", named new file" : ""));
    Job job;
    write_file(job.in, conversion.in);
    write_file(job.table, "1000 2000\n");
    write_file(job.out, "older output\r\n");
    RunOptions options = preloaded({{named ? "VELNOR_NO_TMPFILE" : "VELNOR_UNUSED", "1"}});
    options.blocked_pending_signal = SIGUSR1;
    expect_run(run_velnor({job.in, job.out, job.table}, options), kComplete, 0);
    expect_bytes(read_file(job.out), conversion.out);
  }
}

// Reads and writes that take fewer bytes than asked, as a pipe read a page
// at a time or a slow device gives them, and calls interrupted by a signal
// before they take any: the tool goes on with the rest each time, for the
// input, the table and the new output alike.
TEST(EndToEnd, ShortReadsAndWritesAreContinued) {
  SKIP_THROUGH_RUNNER();
  Job job;
  const KnownConversion conversion = known_conversion(400000);
  write_file(job.in, conversion.in);
  write_file(job.table, "1000 2000\n");
  expect_run(run_velnor({job.in, job.out, job.table}, preloaded({{"VELNOR_SHORT_IO", job.dir.path("")}})),
             kComplete, 0);
  expect_bytes(read_file(job.out), conversion.out);
}

// SIGINT, SIGTERM or SIGHUP while the table is a FIFO that waits for its
// writer, or while the input is being copied: no file is left behind, an
// existing OutputHexFile stays as it was, and the tool ends by the signal as
// a shell expects. Both with an unnamed new file and with a named one. The
// preload library sends the signal from inside the tool, just before it
// opens the table and at its second read of the input.
TEST(EndToEnd, InterruptLeavesNothingBehind) {
  SKIP_THROUGH_RUNNER();
  if (std::getenv("VELNOR_TEST_EMULATOR") != nullptr) GTEST_SKIP() << "the emulator takes signals of its own";
  const KnownConversion conversion = known_conversion(200000);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool while_copying : {false, true}) {
      for (const bool named : {false, true}) {
        SCOPED_TRACE(std::string(strsignal(signal_number)) +
                     (while_copying ? " while copying" : " while the table waits for its writer") +
                     (named ? ", new file with a name of its own" : ""));
        Job job;
        write_file(job.out, "older output\r\n");
        write_file(job.in, conversion.in);
        if (while_copying) {
          write_file(job.table, "1000 2000\n");
        } else {
          ASSERT_EQ(::mkfifo(job.table.c_str(), 0600), 0);
        }
        const RunOptions options = preloaded({{"VELNOR_RAISE", std::to_string(signal_number)},
                                              {"VELNOR_RAISE_AT", while_copying ? "read" : "open"},
                                              {"VELNOR_RAISE_UNDER", while_copying ? job.in : job.table},
                                              {named ? "VELNOR_NO_TMPFILE" : "VELNOR_UNUSED", "1"}});
        expect_run(run_velnor({job.in, job.out, job.table}, options), "", 128 + signal_number);
        EXPECT_EQ(read_file(job.out), "older output\r\n");
        expect_folder(job, {"in.hex", "out.hex", "table.dat"});
      }
    }
  }
}

}  // namespace
