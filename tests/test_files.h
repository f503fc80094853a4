// Helpers shared by the tests: a temporary folder, whole-file reads and
// writes, and running the built VELNOR binary.
#pragma once

#include <functional>
#include <optional>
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
  // When above 0, the largest file the tool may write (RLIMIT_FSIZE). The
  // tool starts with SIGXFSZ at its default, as from a shell. The limit holds
  // for the captured standard output and error too: keep it above the length
  // of the messages.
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

}  // namespace velnor_test
