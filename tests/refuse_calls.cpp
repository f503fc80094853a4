// Preloaded into the tool by tests, to make the system refuse what a disk
// that is not at hand would refuse:
// - close() of the file named by VELNOR_FAIL_CLOSE releases the descriptor
//   as usual, then reports EIO, as a network file system or a full quota may
//   when the last data reaches the server only at close;
// - ftruncate() of the file named by VELNOR_FAIL_TRUNCATE changes nothing
//   and reports EIO.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// True when `descriptor` is open on the file the variable `name` names.
bool names_file(const char* name, int descriptor) {
  const char* failing = std::getenv(name);
  if (failing == nullptr) return false;
  char path[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  return length > 0 && std::strcmp(path, failing) == 0;
}

int refuse_truncation(int descriptor) {
  if (!names_file("VELNOR_FAIL_TRUNCATE", descriptor)) return 1;
  errno = EIO;
  return -1;
}

}  // namespace

extern "C" int close(int descriptor) {
  using Close = int (*)(int);
  static const auto real_close = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
  const bool fail = names_file("VELNOR_FAIL_CLOSE", descriptor);
  const int result = real_close(descriptor);
  if (!fail || result != 0) return result;
  errno = EIO;
  return -1;
}

// With 64-bit file offsets a 32-bit program calls ftruncate64.
extern "C" int ftruncate(int descriptor, off_t length) {
  using Truncate = int (*)(int, off_t);
  static const auto real = reinterpret_cast<Truncate>(::dlsym(RTLD_NEXT, "ftruncate"));
  const int refused = refuse_truncation(descriptor);
  return refused <= 0 ? refused : real(descriptor, length);
}

extern "C" int ftruncate64(int descriptor, off64_t length) {
  using Truncate = int (*)(int, off64_t);
  static const auto real = reinterpret_cast<Truncate>(::dlsym(RTLD_NEXT, "ftruncate64"));
  const int refused = refuse_truncation(descriptor);
  return refused <= 0 ? refused : real(descriptor, length);
}
