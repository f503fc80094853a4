#include "test_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velnor_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velnor-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  root_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Waits for the child; past `seconds` kills its whole process group, reports
// a test failure and returns the status of the kill.
int wait_with_timeout(pid_t child, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    int wait_status = 0;
    const pid_t done = ::waitpid(child, &wait_status, WNOHANG);
    if (done == child) return wait_status;
    if (done < 0 && errno != EINTR) std::abort();
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      if (::waitpid(child, &wait_status, 0) != child) std::abort();
      ADD_FAILURE() << "the tool was still running after " << seconds << " s and was killed";
      return wait_status;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

}  // namespace

bool runs_through_runner() { return !environment("VELNOR_TEST_RUNNER").empty(); }

RunResult run_velnor(const std::vector<std::string>& args, const RunOptions& options) {
  // A runner such as wine starts its server with the first run that finds
  // none, and the server inherits that run's limits: a server started under
  // a file-size limit dies at its first larger write. The runner's server
  // must be started beforehand and kept for all runs (tests/windows.sh does
  // so, and says so in VELNOR_TEST_RUNNER_SERVER).
  if (runs_through_runner() && options.file_size_limit > 0 && environment("VELNOR_TEST_RUNNER_SERVER").empty()) {
    ADD_FAILURE() << "a run under a file-size limit through VELNOR_TEST_RUNNER needs a runner's server kept running "
                     "(set VELNOR_TEST_RUNNER_SERVER once one is; tests/windows.sh does)";
    return RunResult{"", "", -1, -1};
  }
  TempDir capture;
  const std::string out_path = capture.path("stdout");
  const std::string err_path = capture.path("stderr");
  int input_pipe[2];
  if (::pipe(input_pipe) != 0) std::abort();
  // Large enough for any message: the tool never waits for its reader.
  int output_pipe[2] = {-1, -1};
  if (options.stdout_pipe && ::pipe(output_pipe) != 0) std::abort();

  const std::string rss_path = capture.path("max_rss");
  std::vector<std::string> owned = {"/usr/bin/time", "-f", "%M", "-o", rss_path};
  const bool measure = options.measure_memory && ::access(owned[0].c_str(), X_OK) == 0;
  if (!measure) owned.clear();
  if (runs_through_runner()) owned.push_back(environment("VELNOR_TEST_RUNNER"));
  std::istringstream emulator(environment("VELNOR_TEST_EMULATOR"));
  for (std::string word; emulator >> word;) owned.push_back(word);
  const std::string binary = environment("VELNOR_TEST_BINARY");
  owned.push_back(binary.empty() ? VELNOR_BINARY : binary);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    const int out = options.stdout_pipe           ? output_pipe[1]
                    : options.stdout_path.empty() ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                                  : ::open(options.stdout_path.c_str(), O_WRONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) ::_exit(127);
    // A group of its own, so that a tool that hangs is killed together with
    // /usr/bin/time or a runner that started it.
    ::setpgid(0, 0);
    if (options.stdin_closed) {
      ::close(0);
    } else {
      ::dup2(input_pipe[0], 0);
    }
    const int redirected = options.append ? O_WRONLY | O_APPEND : O_RDWR;
    const int out_file = options.stdout_file.empty() ? out : ::open(options.stdout_file.c_str(), redirected);
    const int err_file = options.stderr_file.empty() ? err : ::open(options.stderr_file.c_str(), redirected);
    if (out_file < 0 || err_file < 0) ::_exit(127);
    ::dup2(out_file, 1);
    ::dup2(err_file, 2);
    if (options.stdout_closed) ::close(1);
    if (options.stderr_closed) ::close(2);
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) ::_exit(127);
    // No core file from a case that ends the tool by a signal.
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0) ::_exit(127);
    ::closefrom(3);  // the tool starts with the three standard descriptors only
    // As a shell starts it: signals at their defaults, whatever the test
    // process ignores.
    ::signal(SIGPIPE, SIG_DFL);
    // Windows has no signal for a write past a file-size limit, but wine,
    // which runs it, would die of one.
    ::signal(SIGXFSZ, runs_through_runner() ? SIG_IGN : SIG_DFL);
    if (options.ignored_signal != 0) ::signal(options.ignored_signal, SIG_IGN);
    if (options.blocked_pending_signal != 0) {
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, options.blocked_pending_signal);
      if (::sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0 || ::raise(options.blocked_pending_signal) != 0) {
        ::_exit(127);
      }
    }
    for (const auto& [name, value] : options.environment) {
      // Under an emulator LD_PRELOAD would reach its own loader too, which
      // cannot load a library of another processor: qemu-user hands the
      // variables of QEMU_SET_ENV to the program it runs alone.
      if (name == "LD_PRELOAD" && !environment("VELNOR_TEST_EMULATOR").empty()) {
        ::setenv("QEMU_SET_ENV", (name + "=" + value).c_str(), 1);
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (options.file_size_limit > 0) {
      const auto bytes = static_cast<rlim_t>(options.file_size_limit);
      const rlimit limit{bytes, bytes};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
      // A coverage build writes its counters at exit, under the same limit;
      // its complaints about that must not pass for the tool's own output.
      ::setenv("GCOV_ERROR_FILE", "/dev/null", 1);
    }
    if (options.run_as != -1 && ::geteuid() == 0) {
      const auto id = static_cast<uid_t>(options.run_as);
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input_pipe[0]);
  if (options.stdout_pipe) ::close(output_pipe[1]);
  // The tool may exit without reading its standard input at all: the write
  // then fails with EPIPE instead of raising SIGPIPE, which would kill the
  // test. Small inputs only: they fit in the pipe, so writing cannot block.
  // So may a pipe or FIFO that `while_running` feeds: SIGPIPE is ignored
  // until the tool has ended.
  void (*const previous)(int) = ::signal(SIGPIPE, SIG_IGN);
  const std::string& stdin_bytes = options.stdin_bytes;
  if (!stdin_bytes.empty()) {
    const ssize_t put = ::write(input_pipe[1], stdin_bytes.data(), stdin_bytes.size());
    if (put != static_cast<ssize_t>(stdin_bytes.size()) && !(put < 0 && errno == EPIPE)) std::abort();
  }
  ::close(input_pipe[1]);
  if (options.while_running) options.while_running(child);
  const int wait_status = wait_with_timeout(child, options.timeout_seconds);
  ::signal(SIGPIPE, previous);
  RunResult result;
  // `time` writes the figure on its last line, after a line on a failure.
  result.max_rss_kb = -1;
  std::istringstream report(measure ? read_file(rss_path).value_or("") : "");
  for (std::string line; std::getline(report, line);) result.max_rss_kb = std::atol(line.c_str());
  result.out = read_file(out_path).value_or("");
  if (options.stdout_pipe) {
    char bytes[4096];
    for (ssize_t got; (got = ::read(output_pipe[0], bytes, sizeof bytes)) > 0;) {
      result.out.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(output_pipe[0]);
  }
  result.err = read_file(err_path).value_or("");
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

}  // namespace velnor_test
