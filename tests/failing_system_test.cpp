// End-to-end tests of how a failing system ends a run: refused reads,
// writes, closes and truncations, full disks, file-size limits, pipes whose
// reader left and short writes.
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

#include <filesystem>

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

// The last data may be refused only when the file is closed, by a network
// file system or a full quota, and the rename may be refused: a failed run
// too, which leaves an existing OutputHexFile as it was and no new file.
TEST(EndToEnd, RefusedCloseOrRenameLeavesTheOutputAsItWas) {
  SKIP_THROUGH_RUNNER();
  for (const bool existing : {true, false}) {
   for (const bool named : {false, true}) {
    for (const bool rename : {false, true}) {
      SCOPED_TRACE(std::string(rename ? "refused rename" : "refused close") +
                   (existing ? ", existing OutputHexFile" : ", new OutputHexFile") +
                   (named ? ", new file with a name of its own" : ""));
      Job job;
      write_file(job.in, ":020000021000EC\n:00000001FF\n");
      write_file(job.table, "1000 2000\n");
      if (existing) write_file(job.out, "older output\r\n");
      const RunOptions refuse{.environment = {{"LD_PRELOAD", VELNOR_REFUSE_CALLS_LIBRARY},
                                              {rename ? "VELNOR_FAIL_RENAME" : "VELNOR_FAIL_CLOSE",
                                               rename ? "out.hex" : job.dir.path("")},
                                              {named ? "VELNOR_NO_TMPFILE" : "VELNOR_UNUSED", "1"},
                                              // A sanitizer build lets the library come first.
                                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
      expect_run(run_velnor({job.in, job.out, job.table}, refuse), kIllegalEnd, 255,
                 file_says(job.out, rename ? "cannot put the new file in its place: Input/output error"
                                           : "cannot close: Input/output error"));
      expect_output_left_as_it_was(job, existing);
    }
   }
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
  const RunOptions short_calls{.environment = {{"LD_PRELOAD", VELNOR_REFUSE_CALLS_LIBRARY},
                                               {"VELNOR_SHORT_IO", job.dir.path("")},
                                               {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  expect_run(run_velnor({job.in, job.out, job.table}, short_calls), kComplete, 0);
  expect_bytes(read_file(job.out), conversion.out);
}

// Waits, for at most 10 s, until the process `tool` has `count` open
// descriptors: it has then opened every file up to the step under test.
bool wait_for_descriptors(pid_t tool, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::string folder = "/proc/" + std::to_string(tool) + "/fd";
  while (std::chrono::steady_clock::now() < deadline) {
    std::size_t open = 0;
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator(folder, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
      ++open;
    }
    if (open >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// SIGINT, SIGTERM or SIGHUP while the table is a FIFO that waits for its
// writer, or while a FIFO input is being copied: no file is left behind, an
// existing OutputHexFile stays as it was, and the tool ends by the signal as
// a shell expects. Both with an unnamed new file and with a named one.
TEST(EndToEnd, InterruptLeavesNothingBehind) {
  SKIP_THROUGH_RUNNER();
  if (std::getenv("VELNOR_TEST_EMULATOR") != nullptr) GTEST_SKIP() << "the emulator's descriptors differ";
  const KnownConversion conversion = known_conversion(200000);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool while_copying : {false, true}) {
      for (const bool named : {false, true}) {
        SCOPED_TRACE(std::string(strsignal(signal_number)) +
                     (while_copying ? " while copying" : " while the table waits for its writer") +
                     (named ? ", new file with a name of its own" : ""));
        Job job;
        write_file(job.out, "older output\r\n");
        const std::string fifo = while_copying ? job.in : job.table;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        if (while_copying) {
          write_file(job.table, "1000 2000\n");
        } else {
          write_file(job.in, conversion.in);
        }
        RunOptions options{.environment = {{"LD_PRELOAD", VELNOR_REFUSE_CALLS_LIBRARY},
                                           {named ? "VELNOR_NO_TMPFILE" : "VELNOR_UNUSED", "1"},
                                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
        options.while_running = [&](pid_t tool) {
          int writer = -1;
          if (while_copying) {
            // Blocks until the tool opens the input; feeds part of it and
            // holds the pipe open, so that the tool waits for more.
            writer = ::open(fifo.c_str(), O_WRONLY);
            const std::string part = conversion.in.substr(0, 150000);
            if (writer < 0 || ::write(writer, part.data(), part.size()) != static_cast<ssize_t>(part.size())) {
              ADD_FAILURE() << "cannot feed the input";
            }
          }
          // 0-2, the input, the output's folder, and while copying the
          // table and the new file.
          if (!wait_for_descriptors(tool, while_copying ? 7 : 5)) ADD_FAILURE() << "the tool never got there";
          ::kill(tool, signal_number);
          if (writer >= 0) ::close(writer);
        };
        expect_run(run_velnor({job.in, job.out, job.table}, options), "", 128 + signal_number);
        EXPECT_EQ(read_file(job.out), "older output\r\n");
        expect_folder(job, {"in.hex", "out.hex", "table.dat"});
      }
    }
  }
}

}  // namespace
