// The few file operations line files need from the operating system, each
// one call with its interruptions retried. One implementation per platform.
#pragma once

#include <cstddef>

#include "line_file.h"

namespace velnor::platform {

// A descriptor, or -1 when the path cannot be opened or names a folder.
int open_existing_for_reading(const PathChar* path);
// A descriptor of the created or truncated file, or -1.
int create_for_writing(const PathChar* path);
// Standard output, ready to take bytes unchanged.
int standard_output();

// Bytes read (0 at the end of the file), or -1 when the read is refused.
long read_bytes(int descriptor, void* buffer, std::size_t size);
// Bytes written (possibly fewer than `size`), or -1 when the write is refused.
long write_bytes(int descriptor, const void* bytes, std::size_t size);
// False when the file cannot be repositioned, as for a pipe.
bool seek_to_start(int descriptor);
// False when the platform reports an error on closing.
bool close_descriptor(int descriptor);

bool same_regular_file(const PathChar* first, const PathChar* second);
// True when both descriptors are open on the same regular file.
bool same_open_file(int first, int second);
// True when `path` leads to an existing file, through any symbolic links.
bool file_exists(const PathChar* path);
// Removes the file `path` leads to; a symbolic link on the way stays. False
// when the platform refuses.
bool remove_file(const PathChar* path);

}  // namespace velnor::platform
