// The file operations of platform.h on Windows, through the C runtime's
// descriptor calls. Every file is opened in binary mode and standard output
// is switched to binary, so the runtime never adds or drops a carriage return
// or stops at a Ctrl-Z: the line files alone apply the DOS text conventions,
// and the bytes written are those of the POSIX build.
#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "file_identity.h"

// FILE_ID_INFO and FileIdInfo are declared for Windows 8 and later only.
#if _WIN32_WINNT < 0x0602
#error "platform_windows.cpp needs _WIN32_WINNT 0x0602 (Windows 8) or later for FileIdInfo"
#endif

namespace velnor::platform {
namespace {

// Reads and writes are at most one line file buffer long; the runtime takes
// the size as an unsigned int and reports the count as an int.
unsigned int runtime_size(std::size_t size) {
  return size < INT_MAX ? static_cast<unsigned int>(size) : INT_MAX;
}

bool is_folder(int descriptor) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) return true;  // not usable as a file either
  // Pipes and devices have no attributes to ask for, and are no folders.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return true;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The identity of the regular file open on `handle`; false for a folder, a
// pipe or a device, or when Windows cannot tell.
bool handle_identity(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  identity.volume_serial = information.dwVolumeSerialNumber;
  identity.file_index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  // Windows 8 and later, on the volumes that know the class; the index above
  // stands in where the call fails.
  FILE_ID_INFO id{};
  identity.has_file_id = ::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0;
  identity.id_volume_serial = id.VolumeSerialNumber;
  static_assert(sizeof id.FileId.Identifier == sizeof identity.file_id);
  std::memcpy(identity.file_id, id.FileId.Identifier, sizeof identity.file_id);
  return true;
}

// The identity of the regular file open on `descriptor`.
bool open_file_identity(int descriptor, FileIdentity& identity) {
  if (descriptor < 0) return false;  // standard output may be closed
  return handle_identity(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)), identity);
}

}  // namespace

int open_existing_for_reading(const PathChar* path) {
  const int descriptor = ::_wopen(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    // The runtime refuses a folder as "Permission denied"; say what it is.
    const DWORD attributes = ::GetFileAttributesW(path);
    if (errno == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      errno = EISDIR;
    }
    return -1;
  }
  if (is_folder(descriptor)) {
    // Opened for reading only, and refused.
    static_cast<void>(::_close(descriptor));
    errno = EISDIR;
    return -1;
  }
  return descriptor;
}

int open_for_writing(const PathChar* path) {
  return ::_wopen(path, _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

unsigned fill_closed_standard_descriptors() {
  unsigned closed = 0;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::_get_osfhandle(descriptor) != -1) continue;
    closed |= 1u << descriptor;
    const int opened = ::_wopen(L"NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened < 0 || opened == descriptor) continue;
    static_cast<void>(::_dup2(opened, descriptor));
    // The spare descriptor of the null device: nothing was written.
    static_cast<void>(::_close(opened));
  }
  return closed;
}

namespace {

// What the run knows about OutputHexFile, in static storage: the console's
// control handler reads it too. Paths are at most 32,767 characters.
struct Output {
  wchar_t name[32768];       // the file that is replaced, links followed
  bool exists;               // `name` is an existing regular file, `identity`
  FileIdentity identity;
  wchar_t temporary[32800];  // the new file, in the folder of `name`
  volatile LONG named;       // `temporary` exists
  volatile LONG published;   // `name` holds the new bytes
};

Output output;

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// Ctrl-C, Ctrl-Break or a closed console window: the new file goes; the
// default handler then ends the process. The file was opened to allow this.
BOOL WINAPI remove_on_control(DWORD) {
  if (output.named) static_cast<void>(::DeleteFileW(output.temporary));
  // Once the new bytes are in place, the run ends with its outcome.
  return output.published ? TRUE : FALSE;
}

}  // namespace

OutputFound find_output(const PathChar* path, OutputPlace& place, int& descriptor) {
  descriptor = -1;
  place = OutputPlace::replaced;
  output.exists = false;
  // No access is asked for, only what the file is; links are followed.
  const HANDLE handle = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      errno = errno_of(error);
      return OutputFound::refused;
    }
    if (std::wcslen(path) >= sizeof output.name / sizeof output.name[0]) {
      errno = ENAMETOOLONG;
      return OutputFound::refused;
    }
    std::wcscpy(output.name, path);
    return OutputFound::found;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    // The console, a pipe or a device such as NUL: written directly.
    static_cast<void>(::CloseHandle(handle));
    place = OutputPlace::direct;
    descriptor = ::_wopen(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    return descriptor >= 0 ? OutputFound::found : OutputFound::refused;
  }
  BY_HANDLE_FILE_INFORMATION information;
  bool known = ::GetFileInformationByHandle(handle, &information) != 0;
  if (known && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    static_cast<void>(::CloseHandle(handle));
    errno = EISDIR;
    return OutputFound::refused;
  }
  known = known && handle_identity(handle, output.identity);
  // A symbolic link stays: the file it leads to is replaced.
  const DWORD attributes = ::GetFileAttributesW(path);
  DWORD length = static_cast<DWORD>(std::wcslen(path));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    length = ::GetFinalPathNameByHandleW(handle, output.name, 32768, FILE_NAME_NORMALIZED);
  } else if (length < 32768) {
    std::wcscpy(output.name, path);
  }
  static_cast<void>(::CloseHandle(handle));
  if (!known || length == 0 || length >= 32768) {
    errno = EIO;
    return OutputFound::refused;
  }
  output.exists = true;
  // A read-only file is refused, as opening it for writing would be.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    errno = EACCES;
    return OutputFound::refused;
  }
  return OutputFound::found;
}

bool output_is_open_file(int descriptor) {
  FileIdentity identity;
  return output.exists && open_file_identity(descriptor, identity) && same_identity(identity, output.identity);
}

int create_new_output() {
  // The folder of the name: everything up to its last separator.
  std::size_t folder = std::wcslen(output.name);
  while (folder > 0 && output.name[folder - 1] != L'\\' && output.name[folder - 1] != L'/') --folder;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::swprintf(output.temporary, sizeof output.temporary / sizeof output.temporary[0], L"%.*ls.VELNOR-%08lx%02x.tmp",
                  static_cast<int>(folder), output.name, ::GetCurrentProcessId(), attempt);
    // Shared for deletion, so that the control handler can remove it.
    const HANDLE handle = ::CreateFileW(output.temporary, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      errno = errno_of(error);
      return -1;
    }
    output.named = 1;
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
      static_cast<void>(::CloseHandle(handle));
      discard_new_output(-1);
      errno = EIO;
    }
    return descriptor;
  }
  errno = EEXIST;
  return -1;
}

Published publish_new_output(int descriptor) {
  // No flush to the disk before the replace, as on POSIX systems.
  if (::_close(descriptor) != 0) {
    const int reason = errno;
    discard_new_output(-1);
    errno = reason;
    return Published::close_failed;
  }
  // ReplaceFileW keeps the old file's attributes, security and streams.
  // Where it fails (wine's does), both files keep their names, as its
  // failures without a backup file do, and the plain rename takes over.
  const bool done = (output.exists && ::ReplaceFileW(output.name, output.temporary, nullptr,
                                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0) ||
                    ::MoveFileExW(output.temporary, output.name, MOVEFILE_REPLACE_EXISTING) != 0;
  if (done) {
    output.named = 0;
    // Ctrl-C from here on no longer ends the run before its outcome.
    output.published = 1;
    return Published::done;
  }
  const int reason = errno_of(::GetLastError());
  discard_new_output(-1);
  errno = reason;
  return Published::replace_failed;
}

void discard_new_output(int descriptor) {
  // The new file is dropped: what its closing reports does not matter.
  if (descriptor >= 0) static_cast<void>(::_close(descriptor));
  if (output.named) static_cast<void>(::DeleteFileW(output.temporary));
  output.named = 0;
}

void remove_new_output_on_signals() { static_cast<void>(::SetConsoleCtrlHandler(remove_on_control, TRUE)); }

void ignore_write_signals() {}  // Windows has no signals for refused writes

namespace {

// In the runtime's default text mode every line feed would gain a second
// carriage return. A descriptor that cannot be switched is not usable.
int binary_descriptor(FILE* stream) {
  const int descriptor = ::_fileno(stream);
  if (descriptor < 0 || ::_setmode(descriptor, _O_BINARY) == -1) return -1;
  return descriptor;
}

}  // namespace

int standard_input() { return binary_descriptor(stdin); }

int standard_output() { return binary_descriptor(stdout); }

int standard_error() { return binary_descriptor(stderr); }

bool send_standard_error_to_standard_output() { return ::_dup2(::_fileno(stdout), ::_fileno(stderr)) == 0; }

long read_bytes(int descriptor, void* buffer, std::size_t size) {
  if (descriptor < 0) return -1;
  return ::_read(descriptor, buffer, runtime_size(size));
}

long write_bytes(int descriptor, const void* bytes, std::size_t size) {
  if (descriptor < 0) return -1;
  return ::_write(descriptor, bytes, runtime_size(size));
}

long write_bytes_at(int descriptor, std::uint64_t position, const void* bytes, std::size_t size) {
  if (descriptor < 0) return -1;
  const __int64 end = ::_lseeki64(descriptor, 0, SEEK_CUR);
  if (end < 0 || ::_lseeki64(descriptor, static_cast<__int64>(position), SEEK_SET) < 0) return -1;
  const long put = ::_write(descriptor, bytes, runtime_size(size));
  // Back to where the next write goes; a file that repositioned once does so again.
  static_cast<void>(::_lseeki64(descriptor, end, SEEK_SET));
  return put;
}

bool seek_to_start(int descriptor) {
  // Seeking a pipe or a console is not reliably refused: only a disk file
  // can be read again from its first byte.
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return false;
  return ::_lseeki64(descriptor, 0, SEEK_SET) == 0;
}

bool close_descriptor(int descriptor) {
  if (descriptor < 0) return false;
  return ::_close(descriptor) == 0;
}

bool same_open_file(int first, int second) {
  FileIdentity a;
  FileIdentity b;
  if (!open_file_identity(first, a) || !open_file_identity(second, b)) return false;
  return same_identity(a, b);
}

// Windows gives pipes and consoles no identity to compare, and has no path
// that reopens a standard stream's pipe: only disk files are told apart.
bool same_stream(int first, int second) { return same_open_file(first, second); }

const char* path_for_message(const PathChar* path) {
  // UTF-8 of the longest path Windows knows; a lone surrogate becomes
  // U+FFFD.
  static char text[3 * 32768 + 1];
  if (::WideCharToMultiByte(CP_UTF8, 0, path, -1, text, sizeof text, nullptr, nullptr) <= 0) text[0] = '\0';
  return text;
}

}  // namespace velnor::platform
