#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textfile/signal_masks_posix.h"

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
    // Opened for reading only, and refused.
    static_cast<void>(::close(descriptor));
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

unsigned fill_closed_standard_descriptors() {
  unsigned closed = 0;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    closed |= 1u << descriptor;
    // The lowest free descriptor is the closed one. Where even /dev/null
    // cannot be had, the stream stays closed, and a file of the run that
    // takes its number is checked against it like any other.
    const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    // A descriptor above 2: not needed, and nothing was written to it.
    if (opened >= 0 && opened != descriptor) static_cast<void>(::close(opened));
  }
  return closed;
}

namespace {

// What the run knows about OutputHexFile, in static storage: the signal
// handler reads it too.
struct Output {
  int folder;                   // the folder that holds `name`, or -1
  char name[PATH_MAX];          // the name that is replaced, within `folder`
  bool exists;                  // `name` is an existing regular file, `status`
  struct stat status;
  bool in_place;                // `name` cannot be renamed over: it is copied over
  bool unnamed;                 // the new file was made with O_TMPFILE
  char temporary[64];           // the new file's own name, while it has one
  volatile sig_atomic_t named;  // `temporary` exists in `folder`
};

Output output = {-1, {}, false, {}, false, false, {}, 0};

// What an ending signal does before the process ends: the new file's name
// goes. A name left behind cannot be helped.
void remove_named_output() {
  if (output.named) static_cast<void>(::unlinkat(output.folder, output.temporary, 0));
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
  // A folder opened with O_PATH only.
  if (output.folder >= 0) static_cast<void>(::close(output.folder));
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

// True when a rename cannot put a new file in place of the existing
// output.name: it is a mount point (a bind-mounted file), or another
// user's file in a sticky folder such as /tmp that the run does not own.
bool rename_refused_here() {
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx extended;
  if (::statx(output.folder, output.name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &extended) == 0 &&
      (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return true;
  }
#endif
  struct stat folder;
  if (::fstat(output.folder, &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
  const uid_t user = ::geteuid();
  return user != 0 && output.status.st_uid != user && folder.st_uid != user;
}

// The errors of a rename that a copy in place may get round: a mount
// point, a sticky folder, a file system that renames nothing.
bool rename_error_allows_copy(int error) {
  return error == EBUSY || error == EPERM || error == EXDEV || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

OutputFound find_output(const PathChar* path, OutputPlace& place, int& descriptor) {
  descriptor = -1;
  place = OutputPlace::replaced;
  output.in_place = false;
  // The path as a whole first: /dev/stdout and /proc/self/fd/N lead to
  // files, pipes and terminals whose link texts are no names to follow.
  struct stat followed;
  const bool found = ::stat(path, &followed) == 0;
  if (!found && errno != ENOENT) return OutputFound::refused;
  if (found && S_ISDIR(followed.st_mode)) {
    errno = EISDIR;
    return OutputFound::refused;
  }
  if (found && !S_ISREG(followed.st_mode)) {
    place = OutputPlace::direct;
    do {
      descriptor = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return OutputFound::refused;
    struct stat status;
    // Swapped for a regular file meanwhile: such a file is never written
    // while it holds bytes.
    const bool known = ::fstat(descriptor, &status) == 0;
    if (!known || S_ISREG(status.st_mode)) {
      const int reason = errno;
      // Opened for writing only, and nothing written.
      static_cast<void>(::close(descriptor));
      descriptor = -1;
      errno = reason;
      return known ? OutputFound::changed : OutputFound::refused;
    }
    return OutputFound::found;
  }
  if (!resolve_output_name(path)) return OutputFound::refused;
  // The name found must be the file the path led to, or still be missing.
  if (found != output.exists || (found && !same_identity(followed, output.status))) return OutputFound::changed;
  if (!output.exists) return OutputFound::found;
  if (!S_ISREG(output.status.st_mode)) return OutputFound::changed;
  // The rename must not get round the file's own permissions.
  if (::faccessat(output.folder, output.name, W_OK, AT_EACCESS) != 0) return OutputFound::refused;
  output.in_place = rename_refused_here();
  return OutputFound::found;
}

bool output_is_open_file(int descriptor) {
  struct stat status;
  return output.exists && ::fstat(descriptor, &status) == 0 && same_identity(status, output.status);
}

namespace {

// A name for the new file that no file of the folder is likely to have:
// sixteen letters "a"-"p", four bits each.
void make_temporary_name(unsigned attempt) {
  unsigned long long value = static_cast<unsigned long long>(::getpid()) << 24 ^ attempt ^
                             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&attempt));
  char* at = output.temporary;
  for (const char c : {'.', 'V', 'E', 'L', 'N', 'O', 'R', '-'}) *at++ = c;
  for (int i = 0; i < 16; ++i, value >>= 4) *at++ = static_cast<char>('a' + (value & 0x0F));
  for (const char c : {'.', 't', 'm', 'p', '\0'}) *at++ = c;
}

int open_unnamed() {
  // linkat needs the file's /proc link, unless the system lets a process
  // link its own descriptor.
  if (::faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) != 0) return -1;
  int descriptor;
  do {
    descriptor = ::openat(output.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, output.exists ? 0600 : 0666);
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
  // A named new file is removed by the handlers if a signal ends the run;
  // the signals that can have no handler wait until the name is gone.
  if (descriptor < 0) {
    handle_ending_signals(remove_named_output);
    hold_reserved_signals();
  }
  for (unsigned attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
    make_temporary_name(attempt);
    do {
      descriptor = ::openat(output.folder, output.temporary, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                            mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0) output.named = 1;
    if (descriptor < 0 && errno != EEXIST) break;
  }
  // A file copied over in place keeps its own status.
  if (descriptor >= 0 && output.exists && !output.in_place && !carry_over_status(descriptor)) {
    const int reason = errno;
    discard_new_output(descriptor);
    descriptor = -1;
    errno = reason;
  }
  restore_signals(previous);
  return descriptor;
}

namespace {

// Writes all `size` bytes to `descriptor`. False with errno set.
bool write_all(int descriptor, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(descriptor, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Copies the new file open on `source` over the existing output.name, in
// place. Nothing is written before the old
// file is open and known to be the one that was checked.
Published copy_in_place(int source) {
  int target;
  do {
    target = ::openat(output.folder, output.name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  } while (target < 0 && errno == EINTR);
  if (target < 0) return Published::replace_failed;
  struct stat status;
  Published result = Published::done;
  int reason = 0;
  if (::fstat(target, &status) != 0) {
    reason = errno;
    result = Published::replace_failed;
  } else if (!same_identity(status, output.status)) {
    result = Published::changed;
  }
  static unsigned char buffer[64 * 1024];
  off_t copied = 0;
  while (result == Published::done) {
    const ssize_t got = ::pread(source, buffer, sizeof buffer, copied);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) break;
    if (got < 0 || !write_all(target, buffer, static_cast<std::size_t>(got))) {
      reason = errno;
      // A refused read, or a write refused at once, changed nothing.
      result = copied == 0 && (got < 0 || ::lseek(target, 0, SEEK_CUR) == 0) ? Published::replace_failed
                                                                             : Published::copy_failed;
      break;
    }
    copied += got;
  }
  if (result == Published::done && ::ftruncate(target, copied) != 0) {
    reason = errno;
    result = Published::copy_failed;
  }
  if (::close(target) != 0 && result == Published::done) {
    reason = errno;
    result = Published::copy_failed;
  }
  errno = reason;
  return result;
}

}  // namespace

Published publish_new_output(int descriptor) {
  sigset_t previous;
  block_ending_signals(previous);
  Published result = Published::done;
  int reason = 0;
  const auto fail = [&result, &reason](Published how) {
    reason = errno;
    result = how;
  };
  // No flush to the disk before the rename, as cp, sed -i and objcopy do
  // none: the output of a build step can be made again, and a flush would
  // double the time of a large file. A failed or interrupted run leaves the
  // old file; only a power cut right after the rename can leave the new one
  // short, on file systems that do not order the two themselves.
  // The new file stays open while it is copied from.
  int source = -1;
  if (output.in_place) {
    source = descriptor;
  } else {
    if (result == Published::done && output.unnamed) {
      hold_reserved_signals();
      if (link_unnamed(descriptor)) {
        output.named = 1;
      } else {
        fail(Published::replace_failed);
      }
    }
    if (::close(descriptor) != 0 && result == Published::done) fail(Published::close_failed);
  }
  if (result == Published::done && ending_signal_pending(previous)) {
    // A signal came after the last check: the run ends by it, with
    // OutputHexFile as it was.
    if (source >= 0) static_cast<void>(::close(source));
    discard_new_output(-1);
    restore_signals(previous);
    errno = EINTR;
    return Published::replace_failed;
  }
  if (result == Published::done && source < 0) {
    if (::renameat(output.folder, output.temporary, output.folder, output.name) == 0) {
      output.named = 0;
    } else if (output.exists && rename_error_allows_copy(errno)) {
      do {
        source = ::openat(output.folder, output.temporary, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      } while (source < 0 && errno == EINTR);
      if (source < 0) fail(Published::replace_failed);
    } else {
      fail(Published::replace_failed);
    }
  }
  if (result == Published::done && source >= 0) {
    result = copy_in_place(source);
    reason = errno;
  }
  // Read from only: nothing of the output is decided by its closing.
  if (source >= 0) static_cast<void>(::close(source));
  if (output.named) static_cast<void>(::unlinkat(output.folder, output.temporary, 0));
  output.named = 0;
  // Once OutputHexFile holds the new bytes, the run ends with its outcome.
  if (result != Published::done) {
    restore_signals(previous);
    release_reserved_signals();
  }
  errno = reason;
  return result;
}

void discard_new_output(int descriptor) {
  sigset_t previous;
  block_ending_signals(previous);
  // The new file is dropped: what its closing reports does not matter.
  if (descriptor >= 0) static_cast<void>(::close(descriptor));
  if (output.named) static_cast<void>(::unlinkat(output.folder, output.temporary, 0));
  output.named = 0;
  restore_signals(previous);
  release_reserved_signals();
}

void remove_new_output_on_signals() { find_ending_signals(); }

int standard_input() { return STDIN_FILENO; }

int standard_output() { return STDOUT_FILENO; }

int standard_error() { return STDERR_FILENO; }

bool send_standard_error_to_standard_output() {
  int result;
  do {
    result = ::dup2(STDOUT_FILENO, STDERR_FILENO);
  } while (result < 0 && errno == EINTR);
  return result == STDERR_FILENO;
}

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

long write_bytes_at(int descriptor, std::uint64_t position, const void* bytes, std::size_t size) {
  for (;;) {
    const ssize_t put = ::pwrite(descriptor, bytes, size, static_cast<off_t>(position));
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

bool same_stream(int first, int second) {
  struct stat a;
  struct stat b;
  if (::fstat(first, &a) != 0 || ::fstat(second, &b) != 0 || !same_identity(a, b)) return false;
  return !S_ISCHR(a.st_mode) || ::isatty(first) == 1;
}

const char* path_for_message(const PathChar* path) { return path; }

}  // namespace velnor::platform
