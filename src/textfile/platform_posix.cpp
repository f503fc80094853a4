#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velnor::platform {

int open_existing_for_reading(const PathChar* path) {
  int descriptor;
  do {
    descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return -1;
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

int create_for_writing(const PathChar* path) {
  int descriptor;
  do {
    descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

int standard_output() { return STDOUT_FILENO; }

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

bool seek_to_start(int descriptor) { return ::lseek(descriptor, 0, SEEK_SET) == 0; }

bool close_descriptor(int descriptor) { return ::close(descriptor) == 0; }

namespace {

// A file is known by its device and inode, whatever name reached it.
bool same_regular(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool same_regular_file(const PathChar* first, const PathChar* second) {
  struct stat a;
  struct stat b;
  return ::stat(first, &a) == 0 && ::stat(second, &b) == 0 && same_regular(a, b);
}

bool same_open_file(int first, int second) {
  struct stat a;
  struct stat b;
  return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && same_regular(a, b);
}

bool file_exists(const PathChar* path) {
  struct stat status;
  return ::stat(path, &status) == 0;
}

bool remove_file(const PathChar* path) {
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) == nullptr) return false;
  return ::unlink(resolved) == 0;
}

}  // namespace velnor::platform
