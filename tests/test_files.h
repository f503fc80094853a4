// Helpers shared by the tests: a temporary folder, whole-file reads and
// writes, running the built VELNOR binary, and what the end-to-end tests
// expect of a run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace velnor_test {

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

void write_file(const std::string& path, const std::string& bytes);
// The file's bytes, or nothing when it does not exist or cannot be read.
std::optional<std::string> read_file(const std::string& path);

struct RunResult {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status;       // exit status as the shell sees it, 0-255
  long max_rss_kb;  // the tool's peak resident memory, or -1 when not measured
};

struct RunOptions {
  // Fed to the tool's standard input through a pipe; small inputs only.
  std::string stdin_bytes = "";
  // Starts the tool with its standard input closed, so that the first file
  // it opens gets descriptor 0.
  bool stdin_closed = false;
  // The same for standard output and standard error (`>&-`, `2>&-`).
  bool stdout_closed = false;
  bool stderr_closed = false;
  // When set, the tool's standard output or error goes to this file instead
  // of being captured: opened for reading and writing at its start as
  // `1<>file` does, or, with `append`, as `1>>file` does.
  std::string stdout_file = "";
  std::string stderr_file = "";
  bool append = false;
  // When not -1 and the test runs as root, the tool runs as this user and
  // group (a root process may write any file).
  int run_as = -1;
  // When above 0, the largest file the tool may write (RLIMIT_FSIZE). The
  // tool starts with SIGXFSZ at its default, as from a shell. The limit holds
  // for the captured standard output and error too: keep it above the length
  // of the messages. Through a runner, only with the runner's server kept
  // running (VELNOR_TEST_RUNNER_SERVER set), so that no server is started
  // under the limit.
  long long file_size_limit = 0;
  // Variables added to the tool's environment.
  std::vector<std::pair<std::string, std::string>> environment = {};
  // Called with the tool's process id while it runs, before it is waited for.
  std::function<void(pid_t)> while_running = nullptr;
  // Measures the tool's peak memory with /usr/bin/time, when installed. The
  // tool then runs as a child of `time`, forked from a small process: its
  // figure does not include the memory of the test that started it.
  // Not for use with `while_running`, which would see the `time` process.
  bool measure_memory = false;
  // A run still going after this long is killed, and the test fails.
  int timeout_seconds = 30;
  // When set, the tool starts in this folder.
  std::string working_directory = "";
  // When set, standard output goes to this existing file or device (such as
  // /dev/full) instead of being captured; `out` is then empty.
  std::string stdout_path = "";
  // Standard output is captured through a pipe instead of a file.
  bool stdout_pipe = false;
  // When not 0, a signal the tool starts with ignored, as `nohup` starts a
  // program with SIGHUP ignored.
  int ignored_signal = 0;
  // When not 0, a signal the tool starts with blocked, and already sent.
  int blocked_pending_signal = 0;
};

// Runs the VELNOR binary with `args` after the program name.
//
// The binary is the one built here, or the one the environment variable
// VELNOR_TEST_BINARY names (a cross-built VELNOR.exe, say). When
// VELNOR_TEST_RUNNER is set, it names a program that runs the binary (the
// wine loader, say): it is started with the binary and `args` after it.
// VELNOR_TEST_EMULATOR does the same for a binary built for Linux on another
// processor: a command line of words separated by spaces, such as
// "/usr/bin/qemu-s390x -L /usr/s390x-linux-gnu" (the tests of a cross build
// set it).
RunResult run_velnor(const std::vector<std::string>& args, const RunOptions& options = {});

// True when the binary runs through VELNOR_TEST_RUNNER. Such a binary, built
// for another system, cannot open POSIX devices such as /dev/full or
// /proc/self/mem, or the standard input as /dev/stdin. A binary run through
// VELNOR_TEST_EMULATOR is a Linux program and can.
bool runs_through_runner();

// The messages as the tool writes them, with CR LF.
inline const std::string kComplete = "Complete\r\n";
inline const std::string kIllegalEnd = "Illegal End\r\n";

inline const std::string kUsage =
    "VELNOR InputHexFile OutputHexFile ConvertInformationFile\r\n"
    "\x97\xE1>VELNOR TEST.HEX _TEST.HEX VELNOR.DAT\r\n";

// A binary run through a runner (VELNOR.exe under wine) cannot open the POSIX
// devices that some cases use to provoke refused reads and writes.
#define SKIP_THROUGH_RUNNER()                                                                 \
  if (velnor_test::runs_through_runner()) GTEST_SKIP() << "needs POSIX devices, run natively only"

// Standard error in a form both builds share: VELNOR.exe, run through a
// runner, ends its lines in CR LF as Windows programs do. The reasons are
// the C runtime's own texts on both, and the same.
inline std::string comparable_err(const std::string& err) {
  std::string lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A coverage build's runtime speaks up at exit when it cannot write its
    // counters (a run as another user, a preloaded library built apart).
    if (line.rfind("profiling:", 0) == 0 || line.rfind("libgcov profiling error:", 0) == 0) continue;
    lines += line + "\n";
  }
  return lines;
}

// `err` holds the lines expected on standard error, each ending in "\n".
inline void expect_run(const RunResult& run, const std::string& out, int status, const std::string& err = "") {
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(comparable_err(run.err), comparable_err(err));
}

// "VELNOR: path: what" as standard error shows it.
inline std::string file_says(const std::string& path, const std::string& what) {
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

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The job's folder holds exactly `names` (sorted): no file of the run, new
// or temporary, is left beside them.
inline void expect_folder(const Job& job, const std::vector<std::string>& names) {
  EXPECT_EQ(folder_names(job.dir.path("")), names);
}

inline std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// An input of at least `size` bytes whose output is known, a sound image
// that ends Complete with nothing on standard error: groups of a segment
// record and seven data records, one after the other in memory, the first
// group under segment 1000, which the table "1000 2000" moves to 2000, the
// others from segment 3000 on; then the end-of-file record.
struct KnownConversion {
  std::string in;
  std::string out;
};

// A data record of the sixteen bytes 00-0F at `offset`.
inline std::string data_record(unsigned offset) {
  unsigned sum = 0x10 + (offset >> 8) + (offset & 0xFF);
  std::string text = ":10";
  char field[8];
  std::snprintf(field, sizeof field, "%04X00", offset);
  text += field;
  for (unsigned i = 0; i < 16; ++i) {
    std::snprintf(field, sizeof field, "%02X", i);
    text += field;
    sum += i;
  }
  std::snprintf(field, sizeof field, "%02X", (0x100 - sum % 0x100) % 0x100);
  return text + field;
}

inline std::string segment_record(unsigned segment);

inline KnownConversion known_conversion(std::size_t size) {
  KnownConversion conversion;
  for (unsigned group = 0; conversion.in.size() < size; ++group) {
    if (group == 0) {
      conversion.in += ":020000021000EC\n";
      conversion.out += ":020000022000DC\r\n";
    } else {
      // 7 records of 16 bytes: 7 paragraphs a group.
      const std::string record = segment_record(0x3000 + 7 * group);
      conversion.in += record + "\n";
      conversion.out += record + "\r\n";
    }
    for (unsigned line = 0; line < 7; ++line) {
      const std::string data = data_record(16 * line);
      conversion.in += data + "\n";
      conversion.out += data + "\r\n";
    }
  }
  conversion.in += ":00000001FF\n";
  conversion.out += ":00000001FF\r\n";
  return conversion;
}

// Compares large byte strings without printing them: sizes, and the offset
// of the first difference.
inline void expect_bytes(const std::optional<std::string>& actual, const std::string& expected) {
  ASSERT_TRUE(actual.has_value()) << "no output file";
  EXPECT_EQ(actual->size(), expected.size());
  const auto [a, e] = std::mismatch(actual->begin(), actual->end(), expected.begin(), expected.end());
  EXPECT_TRUE(a == actual->end() && e == expected.end())
      << "first difference at byte " << (a - actual->begin());
}


// The segment record for `segment` with its correct checksum.
inline std::string segment_record(unsigned segment) {
  const unsigned sum = 0x02 + 0x00 + 0x00 + 0x02 + (segment >> 8) + (segment & 0xFF);
  char text[32];
  std::snprintf(text, sizeof text, ":02000002%04X%02X", segment, (0x100 - sum % 0x100) % 0x100);
  return text;
}

// What the tool writes for text that holds no segment record: carriage
// returns dropped, every line feed as CR LF.
inline std::string as_written(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A record from its characters after the colon, checksum left out: with
// the checksum its bytes give, and CR LF.
inline std::string rec(const std::string& digits) {
  unsigned sum = 0;
  for (std::size_t at = 0; at + 1 < digits.size(); at += 2) sum += std::stoul(digits.substr(at, 2), nullptr, 16);
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - sum % 0x100) % 0x100);
  return ":" + digits + checksum + "\r\n";
}

}  // namespace velnor_test
