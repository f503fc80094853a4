// Preloaded into the tool by tests, to make the system refuse what a disk
// that is not at hand would refuse:
// - close() of a file open for writing whose path begins with
//   VELNOR_FAIL_CLOSE (a folder, say) releases the descriptor as usual, then
//   reports EIO, as a network file system or a full quota may when the last
//   data reaches the server only at close;
// - renameat() to the name VELNOR_FAIL_RENAME (the last part of a path)
//   changes nothing and reports EIO, or the error number
//   VELNOR_RENAME_ERROR (EBUSY for a mount point, EPERM for another user's
//   file in a sticky folder);
// - fsync() and fdatasync() of a file whose path begins with
//   VELNOR_FAIL_SYNC report EIO, as a disk that fails the flush does;
// - with VELNOR_NO_TMPFILE set, openat() with O_TMPFILE reports EOPNOTSUPP,
//   as a file system without unnamed files does;
// - openat() for writing, without O_CREAT, of the name VELNOR_FAIL_OPEN (the
//   last part of a path) reports EACCES, as a file whose permissions
//   changed during the run does;
// - VELNOR_RAISE names a signal (its number) that the process sends itself
//   where VELNOR_RAISE_AT says: "write" at the first write() to a file whose
//   path begins with VELNOR_RAISE_UNDER, "read" at the second read() of
//   such a file (the copy under way), "open" just before such a path is
//   opened (a FIFO would wait there for its writer), "close" when such a
//   file open for writing is closed, "rename" inside renameat(), before the
//   rename. A signal that comes at such a moment from outside does the
//   same, but never on time;
// - the first write() to a file whose path begins with VELNOR_FAIL_WRITE
//   ("pipe:" for a pipe) takes nothing and reports EIO (or the error number
//   VELNOR_WRITE_ERROR, EPIPE for a pipe whose reader has gone), later ones
//   go through, as a device may refuse one write and take the next;
// - read() and write() on a file whose path begins with VELNOR_SHORT_IO take
//   fewer bytes than asked, from 1 to 4096, different from call to call, and
//   every third call is interrupted before it takes any (EINTR), as a pipe
//   read a page at a time, a slow device and signals make them.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// True when `descriptor` is open on a file whose path begins with the value
// of the variable `name`.
bool is_under(const char* name, int descriptor) {
  const char* prefix = std::getenv(name);
  if (prefix == nullptr) return false;
  char path[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  return length > 0 && std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

// The same for a file open for writing.
bool writes_under(const char* name, int descriptor) {
  if (std::getenv(name) == nullptr) return false;
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) return false;
  return is_under(name, descriptor);
}

// How much of `size` bytes the next read() or write() on a file under
// VELNOR_SHORT_IO takes: 0 for a call that is interrupted, else a short count.
std::size_t short_count(std::size_t size) {
  static const std::size_t kCounts[] = {4096, 1, 17, 4095, 2, 1000, 511, 3};
  static unsigned calls = 0;
  ++calls;
  if (calls % 3 == 0) return 0;
  return size < kCounts[calls % 8] ? size : kCounts[calls % 8];
}

// Sends the process VELNOR_RAISE when VELNOR_RAISE_AT is `moment`, once.
void raise_at(const char* moment) {
  static bool raised = false;
  const char* at = std::getenv("VELNOR_RAISE_AT");
  const char* signal_number = std::getenv("VELNOR_RAISE");
  if (raised || at == nullptr || signal_number == nullptr || std::strcmp(at, moment) != 0) return;
  raised = true;
  ::kill(::getpid(), std::atoi(signal_number));
}

}  // namespace

extern "C" ssize_t write(int descriptor, const void* bytes, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto real_write = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  if (writes_under("VELNOR_RAISE_UNDER", descriptor)) raise_at("write");
  static bool write_refused = false;
  if (!write_refused && writes_under("VELNOR_FAIL_WRITE", descriptor)) {
    write_refused = true;
    const char* error = std::getenv("VELNOR_WRITE_ERROR");
    errno = error != nullptr ? std::atoi(error) : EIO;
    return -1;
  }
  if (size == 0 || !is_under("VELNOR_SHORT_IO", descriptor)) return real_write(descriptor, bytes, size);
  const std::size_t count = short_count(size);
  if (count == 0) {
    errno = EINTR;
    return -1;
  }
  return real_write(descriptor, bytes, count);
}

extern "C" ssize_t read(int descriptor, void* bytes, size_t size) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto real_read = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
  static int reads_under_raise = 0;
  if (is_under("VELNOR_RAISE_UNDER", descriptor) && ++reads_under_raise == 2) raise_at("read");
  if (size == 0 || !is_under("VELNOR_SHORT_IO", descriptor)) return real_read(descriptor, bytes, size);
  const std::size_t count = short_count(size);
  if (count == 0) {
    errno = EINTR;
    return -1;
  }
  return real_read(descriptor, bytes, count);
}

namespace {

int sync_with(const char* symbol, int descriptor) {
  using Sync = int (*)(int);
  const auto real_sync = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, symbol));
  if (writes_under("VELNOR_FAIL_SYNC", descriptor)) {
    errno = EIO;
    return -1;
  }
  return real_sync(descriptor);
}

}  // namespace

extern "C" int fsync(int descriptor) { return sync_with("fsync", descriptor); }

extern "C" int fdatasync(int descriptor) { return sync_with("fdatasync", descriptor); }

extern "C" int close(int descriptor) {
  using Close = int (*)(int);
  static const auto real_close = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
  if (writes_under("VELNOR_RAISE_UNDER", descriptor)) raise_at("close");
  const bool fail = writes_under("VELNOR_FAIL_CLOSE", descriptor);
  const int result = real_close(descriptor);
  if (!fail || result != 0) return result;
  errno = EIO;
  return -1;
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  using Rename = int (*)(int, const char*, int, const char*);
  static const auto real_rename = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat"));
  raise_at("rename");
  const char* failing = std::getenv("VELNOR_FAIL_RENAME");
  if (failing != nullptr && std::strcmp(to, failing) == 0) {
    const char* error = std::getenv("VELNOR_RENAME_ERROR");
    errno = error != nullptr ? std::atoi(error) : EIO;
    return -1;
  }
  return real_rename(from_folder, from, to_folder, to);
}

namespace {

// The moment "open": just before a path under VELNOR_RAISE_UNDER is opened.
void raise_at_open(const char* path) {
  const char* raise_under = std::getenv("VELNOR_RAISE_UNDER");
  if (raise_under != nullptr && std::strncmp(path, raise_under, std::strlen(raise_under)) == 0) raise_at("open");
}

int open_path(const char* symbol, const char* path, int flags, mode_t mode) {
  using Open = int (*)(const char*, int, ...);
  const auto real_open = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, symbol));
  raise_at_open(path);
  return real_open(path, flags, mode);
}

int open_at(const char* symbol, int folder, const char* path, int flags, mode_t mode) {
  using Open = int (*)(int, const char*, int, ...);
  const auto real_open = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, symbol));
  raise_at_open(path);
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("VELNOR_NO_TMPFILE") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const char* refused = std::getenv("VELNOR_FAIL_OPEN");
  if (refused != nullptr && (flags & O_ACCMODE) != O_RDONLY && (flags & O_CREAT) == 0 &&
      std::strcmp(path, refused) == 0) {
    errno = EACCES;
    return -1;
  }
  return real_open(folder, path, flags, mode);
}

}  // namespace

extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return open_at("openat", folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return open_at("openat64", folder, path, flags, mode);
}

extern "C" int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return open_path("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return open_path("open64", path, flags, mode);
}
