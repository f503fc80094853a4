#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velnor::platform {

int open_existing_for_reading(const PathChar* path) {
  int descriptor;
  do {
    descriptor = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return -1;
  struct stat status;
  const bool known = ::fstat(descriptor, &status) == 0;
  if (!known || S_ISDIR(status.st_mode)) {
    const int reason = known ? EISDIR : errno;
    ::close(descriptor);
    errno = reason;
    return -1;
  }
  return descriptor;
}

namespace {

int open_retrying(const PathChar* path, int flags) {
  int descriptor;
  do {
    descriptor = ::open(path, flags | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

}  // namespace

int open_for_writing(const PathChar* path, bool& created) {
  // A new file first, so that `created` is known for certain; O_EXCL also
  // refuses a dangling symbolic link, which the third open follows and
  // creates the file it points to, as a plain O_CREAT would.
  created = true;
  int descriptor = open_retrying(path, O_CREAT | O_EXCL);
  if (descriptor >= 0 || errno != EEXIST) return descriptor;
  created = false;
  descriptor = open_retrying(path, 0);
  if (descriptor >= 0 || errno != ENOENT) return descriptor;
  created = true;
  return open_retrying(path, O_CREAT);
}

bool truncate_to_empty(int descriptor) {
  int result;
  do {
    result = ::ftruncate(descriptor, 0);
  } while (result != 0 && errno == EINTR);
  // A pipe, a terminal or a device has no length to cut and nothing to keep.
  return result == 0 || errno == EINVAL;
}

int standard_output() { return STDOUT_FILENO; }

int standard_error() { return STDERR_FILENO; }

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

long read_bytes(int descriptor, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

long write_bytes(int descriptor, const void* bytes, std::size_t size) {
  for (;;) {
    const ssize_t put = ::write(descriptor, bytes, size);
    if (put >= 0 || errno != EINTR) return put;
  }
}

bool seek_to_start(int descriptor) {
  // Devices such as /dev/zero accept a seek yet never give the same bytes
  // again; only a regular file is read again from its first byte.
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return ::lseek(descriptor, 0, SEEK_SET) == 0;
}

bool close_descriptor(int descriptor) { return ::close(descriptor) == 0; }

namespace {

// A file is known by its device and inode, whatever name reached it.
bool same_regular(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool same_open_file(int first, int second) {
  struct stat a;
  struct stat b;
  return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && same_regular(a, b);
}

void path_for_message(const PathChar* path, char* text, std::size_t size) {
  const std::size_t length = std::min(std::strlen(path), size - 1);
  std::memcpy(text, path, length);
  text[length] = '\0';
}

bool leads_to_open_file(const PathChar* path, int descriptor) {
  struct stat a;
  struct stat b;
  return ::stat(path, &a) == 0 && ::fstat(descriptor, &b) == 0 && same_regular(a, b);
}

bool remove_file(const PathChar* path) {
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) == nullptr) return false;
  return ::unlink(resolved) == 0;
}

}  // namespace velnor::platform
