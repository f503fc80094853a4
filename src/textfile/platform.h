// The few file operations line files need from the operating system, each
// one call with its interruptions retried. One implementation per platform.
// A call that fails leaves the system's reason in errno.
#pragma once

#include <cstddef>

#include "line_file.h"

namespace velnor::platform {

// A descriptor, or -1 when the path cannot be opened or names a folder.
int open_existing_for_reading(const PathChar* path);
// A descriptor of the file, created or cut to zero length; -1 when refused.
int open_for_writing(const PathChar* path);
// Opens /dev/null (NUL on Windows) on any of descriptors 0-2 that is closed,
// so that no file of the run takes the place of a standard stream.
void fill_closed_standard_descriptors();

// OutputHexFile is written in one of two ways:
// - a regular file, or a name that does not exist yet, gets a new file in
//   the same folder, put in place of the old one only by publish_new_output
//   once every byte reached it (OutputPlace::replaced);
// - anything else, a terminal, a pipe or a device, is opened and written
//   directly (OutputPlace::direct).
// One OutputHexFile per process: the platform keeps what it found about it.
enum class OutputPlace { replaced, direct };
// Finds where OutputHexFile's bytes go, following symbolic links to the
// name that is replaced, and checks that an existing file may be written.
// For a direct output `descriptor` is its open descriptor, otherwise -1.
// False, with errno set, when the output is refused.
bool find_output(const PathChar* path, OutputPlace& place, int& descriptor);
// True when OutputHexFile already exists as the regular file open on
// `descriptor`.
bool output_is_open_file(int descriptor);
// A descriptor of the new file for a replaced output, carrying the old
// file's permission bits and, where the run may set them, its owner and
// group; -1 with errno set when the folder takes no new file.
int create_new_output();
// Closes the new file and puts it in place of OutputHexFile. False, with
// errno set and `closing` telling whether closing failed, when that could
// not be done: the new file is then gone and OutputHexFile as it was.
bool publish_new_output(int descriptor, bool& closing);
// Closes the new file and removes it; OutputHexFile stays as it was.
void discard_new_output(int descriptor);
// Ends the process by SIGINT, SIGTERM or SIGHUP as the signal would, once
// the new file of a replaced output is gone. Signals that the process
// inherited as ignored stay ignored.
void remove_new_output_on_signals();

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
// `path` as zero-terminated bytes for a message: the path itself, or on
// Windows its UTF-8 form. Never cut.
const char* path_for_message(const PathChar* path);

}  // namespace velnor::platform
