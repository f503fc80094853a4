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

// The identity of the regular file at `path`, whatever name, hard link or
// symbolic link reached it.
bool regular_file_identity(const PathChar* path, FileIdentity& identity) {
  // No access is asked for, only the file's information; without
  // FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened at all.
  const HANDLE handle =
      ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = handle_identity(handle, identity);
  // The handle only served to ask; failing to close it changes no answer.
  static_cast<void>(::CloseHandle(handle));
  return known;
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
    ::_close(descriptor);
    errno = EISDIR;
    return -1;
  }
  return descriptor;
}

namespace {

int open_writing(const PathChar* path, int flags) {
  return ::_wopen(path, flags | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

}  // namespace

int open_for_writing(const PathChar* path, bool& created) {
  created = true;
  int descriptor = open_writing(path, _O_CREAT | _O_EXCL);
  if (descriptor >= 0 || errno != EEXIST) return descriptor;
  created = false;
  descriptor = open_writing(path, 0);
  if (descriptor >= 0 || errno != ENOENT) return descriptor;
  created = true;
  return open_writing(path, _O_CREAT);
}

bool truncate_to_empty(int descriptor) {
  if (descriptor < 0) {
    errno = EBADF;
    return false;
  }
  // Only a disk file has a length to cut; a pipe or the console has none.
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_DISK) return true;
  const errno_t result = ::_chsize_s(descriptor, 0);
  if (result == 0) return true;
  errno = result;
  return false;
}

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

int standard_output() { return binary_descriptor(stdout); }

int standard_error() { return binary_descriptor(stderr); }

long read_bytes(int descriptor, void* buffer, std::size_t size) {
  if (descriptor < 0) return -1;
  return ::_read(descriptor, buffer, runtime_size(size));
}

long write_bytes(int descriptor, const void* bytes, std::size_t size) {
  if (descriptor < 0) return -1;
  return ::_write(descriptor, bytes, runtime_size(size));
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

void path_for_message(const PathChar* path, char* text, std::size_t size) {
  // UTF-8, cut where it would not fit; a cut may split a character.
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, path, -1, text, static_cast<int>(size), nullptr, nullptr);
  if (length <= 0) {
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    text[0] = '\0';
    if (needed > 0) {
      static char whole[4 * 32768];
      if (::WideCharToMultiByte(CP_UTF8, 0, path, -1, whole, sizeof whole, nullptr, nullptr) > 0) {
        std::memcpy(text, whole, size - 1);
        text[size - 1] = '\0';
      }
    }
  }
}

bool leads_to_open_file(const PathChar* path, int descriptor) {
  FileIdentity a;
  FileIdentity b;
  return regular_file_identity(path, a) && open_file_identity(descriptor, b) && same_identity(a, b);
}

bool remove_file(const PathChar* path) {
  // The final path of the file itself, past any symbolic link; the longest
  // path Windows knows fits.
  static wchar_t final_path[32768];
  const HANDLE handle = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD length = ::GetFinalPathNameByHandleW(handle, final_path, 32768, FILE_NAME_NORMALIZED);
  static_cast<void>(::CloseHandle(handle));
  return length > 0 && length < 32768 && ::DeleteFileW(final_path) != 0;
}

}  // namespace velnor::platform
