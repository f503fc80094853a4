// Preloaded into the tool by a test: close() of the file named by
// VELNOR_FAIL_CLOSE releases the descriptor as usual, then reports EIO, as a
// network file system or a full quota may when the last data reaches the
// server only at close.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int close(int descriptor) {
  using Close = int (*)(int);
  static const auto real_close = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
  const char* failing = std::getenv("VELNOR_FAIL_CLOSE");
  char path[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  const bool fail = failing != nullptr && length > 0 && std::strcmp(path, failing) == 0;
  const int result = real_close(descriptor);
  if (!fail || result != 0) return result;
  errno = EIO;
  return -1;
}
