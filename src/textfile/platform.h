// The few file operations line files need from the operating system, each
// one call with its interruptions retried. One implementation per platform.
// A call that fails leaves the system's reason in errno.
#pragma once

#include <cstddef>

#include "line_file.h"

namespace velnor::platform {

// A descriptor, or -1 when the path cannot be opened or names a folder.
[[nodiscard]] int open_existing_for_reading(const PathChar* path);
// A descriptor of the file, created or cut to zero length; -1 when refused.
[[nodiscard]] int open_for_writing(const PathChar* path);
// Opens /dev/null (NUL on Windows) on any of descriptors 0-2 that is closed,
// so that no file of the run takes the place of a standard stream. Returns
// which were closed: bit 0 for standard input, 1 for output, 2 for error.
unsigned fill_closed_standard_descriptors();

// OutputHexFile is written in one of three ways:
// - a regular file, or a name that does not exist yet, gets a new file in
//   the same folder, put in place of the old one only by publish_new_output
//   once every byte reached it (OutputPlace::replaced);
// - where the old file cannot be replaced by a rename but can be written (a
//   mount point such as a bind-mounted file, another user's file in a
//   sticky folder, a file system without rename), the finished new file is
//   copied over it in place by publish_new_output, after every check;
// - anything else, a terminal, a pipe or a device, is opened and written
//   directly (OutputPlace::direct).
// One OutputHexFile per process: the platform keeps what it found about it.
enum class OutputPlace { replaced, direct };
enum class OutputFound {
  found,    // `place` and `descriptor` tell where the bytes go
  refused,  // the system refused the output; errno says why
  changed,  // the name no longer leads to the file found under it (deleted,
            // or swapped while it was looked at)
};
// Finds where OutputHexFile's bytes go, following symbolic links to the
// name that is replaced, and checks that an existing file may be written.
// For a direct output `descriptor` is its open descriptor, otherwise -1.
[[nodiscard]] OutputFound find_output(const PathChar* path, OutputPlace& place, int& descriptor);
// True when OutputHexFile already exists as the regular file open on
// `descriptor`.
[[nodiscard]] bool output_is_open_file(int descriptor);
// A descriptor of the new file for a replaced output, carrying the old
// file's permission bits and, where the run may set them, its owner and
// group; -1 with errno set when the folder takes no new file.
[[nodiscard]] int create_new_output();
enum class Published {
  done,            // OutputHexFile holds the new bytes
  close_failed,    // the system reported an error on closing the new file
  replace_failed,  // neither a rename nor a copy in place could begin
  changed,         // the old file was swapped for another before the copy
  copy_failed,     // a write of the copy in place failed part way:
                   // OutputHexFile is left partly written
};
// Closes the new file and puts it in place
// of OutputHexFile: a rename, or where that cannot be, a copy over the old
// file. Anything but *done* and *copy_failed* leaves OutputHexFile as it
// was; errno tells why, and the new file is gone in every case. A signal
// that ends the process, held while the new file was being finished, is
// seen before the rename: the new file is removed and the signal then ends
// the process, OutputHexFile as it was. Once the new bytes are in place,
// such signals stay held, so that the run ends with its outcome.
[[nodiscard]] Published publish_new_output(int descriptor);
// Closes the new file and removes it; OutputHexFile stays as it was.
void discard_new_output(int descriptor);
// Ends the process by every signal whose default action ends it as the
// signal would, once the new file of a replaced output is gone. Signals
// that the process inherited as ignored stay ignored, and a handler that
// the runtime set up before (a sanitizer's) is kept. Where the new file has
// no name until it takes OutputHexFile's place (Linux's O_TMPFILE), nothing
// of it is left when the process ends, and the handlers are set up only for
// a new file that is named while it is written.
void remove_new_output_on_signals();

// Standard input, ready to give bytes unchanged.
[[nodiscard]] int standard_input();
// Standard output, ready to take bytes unchanged.
[[nodiscard]] int standard_output();
// Standard error, ready to take bytes unchanged.
[[nodiscard]] int standard_error();
// Points standard error at standard output's file, for a standard error
// that must take nothing. False when that cannot be done.
[[nodiscard]] bool send_standard_error_to_standard_output();
// Lets refused writes come back as errors instead of signals.
void ignore_write_signals();

// Bytes read (0 at the end of the file), or -1 when the read is refused.
[[nodiscard]] long read_bytes(int descriptor, void* buffer, std::size_t size);
// Bytes written (possibly fewer than `size`), or -1 when the write is refused.
[[nodiscard]] long write_bytes(int descriptor, const void* bytes, std::size_t size);
// write_bytes at `position` of a regular file, leaving where the next
// write_bytes goes as it was.
[[nodiscard]] long write_bytes_at(int descriptor, std::uint64_t position, const void* bytes, std::size_t size);
// False for anything but a regular file, or when repositioning fails.
[[nodiscard]] bool seek_to_start(int descriptor);
// False when the platform reports an error on closing.
[[nodiscard]] bool close_descriptor(int descriptor);

// True when both descriptors are open on the same regular file.
[[nodiscard]] bool same_open_file(int first, int second);
// True when both descriptors lead to the same file of any kind where bytes
// written to one would show in the other: a regular file, a pipe, a socket
// or a terminal (a device such as /dev/null is no such place).
[[nodiscard]] bool same_stream(int first, int second);
// `path` as zero-terminated bytes for a message: the path itself, or on
// Windows its UTF-8 form. Never cut.
[[nodiscard]] const char* path_for_message(const PathChar* path);

}  // namespace velnor::platform
