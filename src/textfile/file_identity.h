// What Windows knows an open regular file by, whatever name, hard link or
// symbolic link reached it, and when two of them are one file. The Windows
// file calls fill it in; the comparison is plain data, built and tested on
// every platform.
#pragma once

#include <cstdint>

namespace velnor::platform {

struct FileIdentity {
  // From GetFileInformationByHandle, which every Windows file system answers:
  // the volume's 32-bit serial number and the file's 64-bit index. The index
  // is not unique on ReFS, which has 128-bit identifiers.
  std::uint32_t volume_serial;
  std::uint64_t file_index;
  // From GetFileInformationByHandleEx with FileIdInfo, when the call
  // succeeded: the volume's 64-bit serial number and the file's 128-bit
  // identifier, unique on every file system that gives one. A file system
  // without such identifiers answers with one of all zeros. The 64-bit
  // serial number need not be the 32-bit one widened, so the two forms are
  // never mixed.
  bool has_file_id;
  std::uint64_t id_volume_serial;
  unsigned char file_id[16];
};

inline bool has_usable_file_id(const FileIdentity& identity) {
  if (!identity.has_file_id) return false;
  for (const unsigned char byte : identity.file_id) {
    if (byte != 0) return true;
  }
  return false;
}

// The 128-bit identifiers decide when both files have one; otherwise the
// 64-bit indexes do, as on older systems and file systems without them.
inline bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  if (has_usable_file_id(a) && has_usable_file_id(b)) {
    if (a.id_volume_serial != b.id_volume_serial) return false;
    for (int i = 0; i < 16; ++i) {
      if (a.file_id[i] != b.file_id[i]) return false;
    }
    return true;
  }
  return a.volume_serial == b.volume_serial && a.file_index == b.file_index;
}

}  // namespace velnor::platform
