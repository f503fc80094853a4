#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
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

int open_for_writing(const PathChar* path) {
  int descriptor;
  do {
    descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

void fill_closed_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one. Where even /dev/null
    // cannot be had, the stream stays closed, and a file of the run that
    // takes its number is checked against it like any other.
    const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) ::close(opened);
  }
}

namespace {

// What the run knows about OutputHexFile, in static storage: the signal
// handler reads it too.
struct Output {
  int folder;                   // the folder that holds `name`, or -1
  char name[PATH_MAX];          // the name that is replaced, within `folder`
  bool exists;                  // `name` is an existing regular file, `status`
  struct stat status;
  bool unnamed;                 // the new file was made with O_TMPFILE
  char temporary[64];           // the new file's own name, while it has one
  volatile sig_atomic_t named;  // `temporary` exists in `folder`
};

Output output = {-1, {}, false, {}, false, {}, 0};

// Signals that end a run from the terminal or the system: while they are
// blocked, the new file's name and `output.named` always agree.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void block_ending_signals(sigset_t& previous) {
  const sigset_t set = ending_signals();
  ::sigprocmask(SIG_BLOCK, &set, &previous);
}

void restore_signals(const sigset_t& previous) { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }

void end_by_signal(int signal_number) {
  if (output.named) ::unlinkat(output.folder, output.temporary, 0);
  ::signal(signal_number, SIG_DFL);
  // Delivered as soon as the handler returns, which unblocks it.
  ::raise(signal_number);
}

// Splits `path` at its last slash: opens the folder part (the current
// folder when there is none) and copies the last part into output.name.
// False with errno set.
bool open_folder_of(int at, const char* path) {
  const std::size_t length = std::strlen(path);
  if (length == 0) {
    errno = ENOENT;
    return false;
  }
  if (path[length - 1] == '/') {
    errno = EISDIR;
    return false;
  }
  if (length >= sizeof output.name) {
    errno = ENAMETOOLONG;
    return false;
  }
  char folder[PATH_MAX];
  const char* slash = std::strrchr(path, '/');
  const char* last = slash ? slash + 1 : path;
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else if (slash == path) {
    std::strcpy(folder, "/");
  } else {
    std::memcpy(folder, path, static_cast<std::size_t>(slash - path));
    folder[slash - path] = '\0';
  }
  int descriptor;
  do {
    descriptor = ::openat(at, folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return false;
  if (output.folder >= 0) ::close(output.folder);
  output.folder = descriptor;
  std::memmove(output.name, last, std::strlen(last) + 1);
  return true;
}

// Follows symbolic links from `path` to the name that holds the file, or
// that will; output.folder and output.name then tell it. False with errno
// set.
bool resolve_output_name(const char* path) {
  if (!open_folder_of(AT_FDCWD, path)) return false;
  for (int links = 0;; ++links) {
    struct stat status;
    if (::fstatat(output.folder, output.name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      output.exists = false;
      return true;
    }
    if (!S_ISLNK(status.st_mode)) {
      output.exists = true;
      output.status = status;
      return true;
    }
    if (links == 40) {
      errno = ELOOP;
      return false;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(output.folder, output.name, target, sizeof target - 1);
    if (length < 0) return false;
    target[length] = '\0';
    // A relative target counts from the link's own folder.
    if (!open_folder_of(output.folder, target)) return false;
  }
}

bool same_identity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool find_output(const PathChar* path, OutputPlace& place, int& descriptor) {
  descriptor = -1;
  place = OutputPlace::replaced;
  // The path as a whole first: /dev/stdout and /proc/self/fd/N lead to
  // files, pipes and terminals whose link texts are no names to follow.
  struct stat followed;
  const bool found = ::stat(path, &followed) == 0;
  if (!found && errno != ENOENT) return false;
  if (found && S_ISDIR(followed.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (found && !S_ISREG(followed.st_mode)) {
    place = OutputPlace::direct;
    do {
      descriptor = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return false;
    struct stat status;
    // Swapped for a regular file meanwhile: such a file is never written
    // in place.
    if (::fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode)) {
      ::close(descriptor);
      descriptor = -1;
      errno = EAGAIN;
      return false;
    }
    return true;
  }
  if (!resolve_output_name(path)) return false;
  // The name found must be the file the path led to, or still be missing.
  if (found != output.exists || (found && !same_identity(followed, output.status))) {
    errno = EAGAIN;
    return false;
  }
  if (!output.exists) return true;
  if (!S_ISREG(output.status.st_mode)) {
    errno = EAGAIN;
    return false;
  }
  // The rename must not get round the file's own permissions.
  return ::faccessat(output.folder, output.name, W_OK, AT_EACCESS) == 0;
}

bool output_is_open_file(int descriptor) {
  struct stat status;
  return output.exists && ::fstat(descriptor, &status) == 0 && same_identity(status, output.status);
}

namespace {

// A name for the new file that no file of the folder is likely to have.
void make_temporary_name(unsigned attempt) {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned long long value = static_cast<unsigned long long>(::getpid()) << 24 ^ attempt ^
                             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&attempt));
  char* at = output.temporary;
  for (const char c : {'.', 'V', 'E', 'L', 'N', 'O', 'R', '-'}) *at++ = c;
  for (int i = 0; i < 16; ++i, value >>= 4) *at++ = kDigits[value & 0x0F];
  for (const char c : {'.', 't', 'm', 'p', '\0'}) *at++ = c;
}

int open_unnamed() {
  // linkat needs the file's /proc link, unless the system lets a process
  // link its own descriptor.
  if (::faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) != 0) return -1;
  int descriptor;
  do {
    descriptor = ::openat(output.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, output.exists ? 0600 : 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Gives the unnamed new file the name output.temporary.
bool link_unnamed(int descriptor) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    make_temporary_name(attempt);
    if (::linkat(descriptor, "", output.folder, output.temporary, AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) continue;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    if (::linkat(AT_FDCWD, link, output.folder, output.temporary, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// The old file's owner, group and permission bits on the new file. The
// owner and group are kept where the run may set them; the bits always,
// set after them, which may clear set-user-ID bits.
bool carry_over_status(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return false;
  const struct stat& old = output.status;
  if (status.st_uid != old.st_uid || status.st_gid != old.st_gid) {
    // Else the group alone, where the run belongs to it; else the new file
    // keeps the run's own owner and group.
    const bool owned = ::fchown(descriptor, old.st_uid, old.st_gid) == 0 ||
                       ::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) == 0;
    static_cast<void>(owned);
  }
  if ((status.st_mode & 07777) == (old.st_mode & 07777)) return true;
  return ::fchmod(descriptor, old.st_mode & 07777) == 0;
}

}  // namespace

int create_new_output() {
  sigset_t previous;
  block_ending_signals(previous);
  // A new name gets 0666 less the umask, as O_CREAT and O_TMPFILE give it;
  // a file that replaces another gets that one's bits, and until then 0600,
  // so that nobody gets to read it meanwhile.
  const mode_t mode = output.exists ? 0600 : 0666;
  int descriptor = open_unnamed();
  output.unnamed = descriptor >= 0;
  for (unsigned attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
    make_temporary_name(attempt);
    do {
      descriptor = ::openat(output.folder, output.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                            mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0) output.named = 1;
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor >= 0 && output.exists && !carry_over_status(descriptor)) {
    const int reason = errno;
    discard_new_output(descriptor);
    descriptor = -1;
    errno = reason;
  }
  restore_signals(previous);
  return descriptor;
}

bool publish_new_output(int descriptor, bool& closing) {
  closing = false;
  sigset_t previous;
  block_ending_signals(previous);
  bool done = true;
  if (output.unnamed) {
    done = link_unnamed(descriptor);
    if (done) output.named = 1;
  }
  int reason = errno;
  if (::close(descriptor) != 0 && done) {
    reason = errno;
    closing = true;
    done = false;
  }
  if (done && ::renameat(output.folder, output.temporary, output.folder, output.name) != 0) {
    reason = errno;
    done = false;
  }
  if (done) output.named = 0;
  if (output.named) ::unlinkat(output.folder, output.temporary, 0);
  output.named = 0;
  restore_signals(previous);
  errno = reason;
  return done;
}

void discard_new_output(int descriptor) {
  sigset_t previous;
  block_ending_signals(previous);
  ::close(descriptor);
  if (output.named) ::unlinkat(output.folder, output.temporary, 0);
  output.named = 0;
  restore_signals(previous);
}

void remove_new_output_on_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action;
    if (::sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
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

bool same_open_file(int first, int second) {
  struct stat a;
  struct stat b;
  return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && S_ISREG(a.st_mode) && same_identity(a, b);
}

const char* path_for_message(const PathChar* path) { return path; }

}  // namespace velnor::platform
