#include "test_files.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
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

}  // namespace

bool runs_through_runner() { return !environment("VELNOR_TEST_RUNNER").empty(); }

RunResult run_velnor(const std::vector<std::string>& args, const RunOptions& options) {
  TempDir capture;
  const std::string out_path = capture.path("stdout");
  const std::string err_path = capture.path("stderr");
  int input_pipe[2];
  if (::pipe(input_pipe) != 0) std::abort();

  const std::string rss_path = capture.path("max_rss");
  std::vector<std::string> owned = {"/usr/bin/time", "-f", "%M", "-o", rss_path};
  const bool measure = options.measure_memory && ::access(owned[0].c_str(), X_OK) == 0;
  if (!measure) owned.clear();
  if (runs_through_runner()) owned.push_back(environment("VELNOR_TEST_RUNNER"));
  const std::string binary = environment("VELNOR_TEST_BINARY");
  owned.push_back(binary.empty() ? VELNOR_BINARY : binary);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) ::_exit(127);
    ::dup2(input_pipe[0], 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::closefrom(3);  // the tool starts with the three standard descriptors only
    if (options.file_size_limit > 0) {
      const auto bytes = static_cast<rlim_t>(options.file_size_limit);
      const rlimit limit{bytes, bytes};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
      ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across execv
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input_pipe[0]);
  // Small inputs only: they fit in the pipe, so writing cannot block.
  const std::string& stdin_bytes = options.stdin_bytes;
  if (!stdin_bytes.empty() &&
      ::write(input_pipe[1], stdin_bytes.data(), stdin_bytes.size()) !=
          static_cast<ssize_t>(stdin_bytes.size())) {
    std::abort();
  }
  ::close(input_pipe[1]);
  if (options.while_running) options.while_running(child);
  int wait_status = 0;
  if (::waitpid(child, &wait_status, 0) != child) std::abort();
  RunResult result;
  // `time` writes the figure on its last line, after a line on a failure.
  result.max_rss_kb = -1;
  std::istringstream report(measure ? read_file(rss_path).value_or("") : "");
  for (std::string line; std::getline(report, line);) result.max_rss_kb = std::atol(line.c_str());
  result.out = read_file(out_path).value_or("");
  result.err = read_file(err_path).value_or("");
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

}  // namespace velnor_test
