// The few file operations line files need from the operating system, each
// one call with its interruptions retried. One implementation per platform.
// A call that fails leaves the system's reason in errno.
#pragma once

#include <cstddef>

#include "line_file.h"

namespace velnor::platform {

// A descriptor, or -1 when the path cannot be opened or names a folder.
int open_existing_for_reading(const PathChar* path);
// A descriptor of the file opened for writing without changing it, or of a
// new file; `created` tells which. -1 when the platform refuses.
int open_for_writing(const PathChar* path, bool& created);
// False when the file cannot be cut to zero length.
bool truncate_to_empty(int descriptor);
// Standard output, ready to take bytes unchanged.
int standard_output();
// Standard error, ready to take bytes unchanged.
int standard_error();
// Lets refused writes come back as errors instead of signals.
void ignore_write_signals();

// Bytes read (0 at the end of the file), or -1 when the read is refused.
long read_bytes(int descriptor, void* buffer, std::size_t size);
// Bytes written (possibly fewer than `size`), or -1 when the write is refused.
long write_bytes(int descriptor, const void* bytes, std::size_t size);
// False for anything but a regular file, or when repositioning fails.
bool seek_to_start(int descriptor);
// False when the platform reports an error on closing.
bool close_descriptor(int descriptor);

// True when both descriptors are open on the same regular file.
bool same_open_file(int first, int second);
// `path` as zero-terminated bytes for a message, cut to `size`.
void path_for_message(const PathChar* path, char* text, std::size_t size);
// True when `path` leads, through any symbolic links, to the regular file
// open on `descriptor`.
bool leads_to_open_file(const PathChar* path, int descriptor);
// Removes the file `path` leads to; a symbolic link on the way stays. False
// when the platform refuses.
bool remove_file(const PathChar* path);

}  // namespace velnor::platform
