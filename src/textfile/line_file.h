// Text-mode line files: every byte that passes between the tool and its three
// files, and its console messages, goes through here.
//
// Reading drops every carriage return (0x0D), ends the data at the first
// Ctrl-Z (0x1A) and cuts what is left into line pieces of at most 127
// characters. Writing turns every line feed (0x0A) into carriage return plus
// line feed. Nothing else is translated: no code page, no locale, and bytes
// 0x80-0xFF and NUL pass unchanged in both directions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velnor {

#ifdef _WIN32
using PathChar = wchar_t;  // Windows paths are taken as wide strings
#else
using PathChar = char;
#endif

// One line piece: at most 127 characters ending after a line feed, at the
// 127-character limit or at the end of the data, so a line feed can only be
// its last character. `length` is authoritative; the
// zero byte after the text is kept for convenience only, since a piece may
// itself hold NUL bytes.
inline constexpr std::size_t kPieceBufferSize = 128;
inline constexpr std::size_t kMaxPieceLength = kPieceBufferSize - 1;

struct LinePiece {
  char text[kPieceBufferSize];
  std::size_t length;
};

// Bytes held between a line file and the platform. Large enough that a
// 100 MB file costs few system calls, small enough to keep the tool's memory
// constant and low.
inline constexpr std::size_t kLineFileBufferSize = 64 * 1024;

enum class FileDirection { reading, writing };

struct LineFile {
  int descriptor;
  FileDirection direction;
  bool end_of_data;  // reading: end of file or a Ctrl-Z was reached
  bool failed;       // the platform refused a read or a write
  // The system's error number (errno) of the last refused open, read, write
  // or close; 0 while nothing was refused.
  int error;
  // Writing: OutputHexFile written to a new file that finish_output puts in
  // its place; the descriptor is -1 until create_output.
  bool replaces;
  // Reading: buffer[start, fill) holds raw bytes not yet delivered, cut at
  // the first Ctrl-Z.
  // Writing: buffer[0, fill) holds converted bytes not yet handed over.
  std::size_t start;
  std::size_t fill;
  // Reading: buffer[0, fill) holds the file from its first byte, so a rewind
  // can deliver the buffer again.
  bool holds_file_start;
  // Reading: a rewind has succeeded, so the file can be repositioned.
  bool rewound_before;
  // Reading: the last byte read_piece took was a carriage return, and
  // runs of carriage returns that a byte other than a line feed followed
  // (classic Mac OS line ends, which dropping carriage returns glues
  // together). Counted by read_piece only, since the last rewind.
  bool after_carriage_return;
  std::uint64_t lone_carriage_returns;
  // Reading: one of those carriage returns stood right before a ':', as
  // where a record starts its line: dropped, it would join two records.
  bool record_after_lone_carriage_return;
  // Reading: one of them stood right before four hexadecimal digits, as
  // where a table line starts: dropped, it would join two table lines.
  bool value_after_lone_carriage_return;
  // Reading: a Ctrl-Z ended the data, and what followed it in the file: the
  // bytes counted so far (those read with it, all of them after
  // count_after_ctrl_z), whether one of them was no padding (CR, LF, blanks, Ctrl-Z
  // or NUL), and whether counting stopped at kCountedAfterCtrlZ.
  bool ctrl_z_seen;
  std::uint64_t after_ctrl_z;
  bool after_ctrl_z_not_padding;
  bool after_ctrl_z_counted;
  bool after_ctrl_z_cut;
  // Reading: a line after the Ctrl-Z (or the rest of its own line) begins
  // with ':', as a record does, and the line feeds between the Ctrl-Z and
  // the first such line; `after_ctrl_z_line_start` is where counting stands.
  bool record_after_ctrl_z;
  std::uint64_t line_feeds_before_record;
  bool after_ctrl_z_line_start;
  // Reading: the bytes the platform delivered since the file was opened or
  // repositioned to its start, and the most it may deliver (0: no limit);
  // past it a read is refused (`error` EFBIG), so that a device without end
  // ends even where every byte is dropped (carriage returns).
  std::uint64_t bytes_read;
  std::uint64_t read_limit;
  // Writing: the bytes handed to the platform so far.
  std::uint64_t bytes_written;
  unsigned char buffer[kLineFileBufferSize];
};

enum class ReadResult {
  piece,  // a piece of at least one character was stored
  end,    // the data is exhausted (end of file or Ctrl-Z)
  error,  // the platform refused a read; the data may not be complete
};

// Opens an existing file for reading. Fails for a path that cannot be opened
// or that names a directory (`error` says why). The file is never changed.
[[nodiscard]] bool open_for_reading(LineFile& file, const PathChar* path);

// Creates the file, or truncates an existing one to zero length at once.
// For tests and benchmarks; the tool writes OutputHexFile as below.
[[nodiscard]] bool open_for_writing(LineFile& file, const PathChar* path);

// OutputHexFile is never opened for writing while it holds bytes: a regular
// file, or a name not yet taken, gets a new file in the same folder, written
// whole and then renamed over it (a symbolic link stays and its target is
// replaced). A failed or refused run thus leaves an existing OutputHexFile
// as it was and creates none. A terminal, a pipe or a device is written
// directly. One OutputHexFile per process.
//
// Finds where the bytes go and checks that an existing file may be written;
// nothing is created yet, only a direct output is opened.
enum class OutputFound {
  found,
  refused,  // the system refused it; `error` says why
  changed,  // the name no longer leads to the file found under it
};
[[nodiscard]] OutputFound find_output(LineFile& file, const PathChar* path);

// True when `other` is open on the regular file that OutputHexFile is.
[[nodiscard]] bool output_is_same_file(const LineFile& output, const LineFile& other);
// True when bytes written to OutputHexFile would show on standard output
// (or standard error): the same regular file, or for a direct output the
// same pipe, socket or terminal.
[[nodiscard]] bool output_is_standard_output(const LineFile& output);
[[nodiscard]] bool output_is_standard_error(const LineFile& output);

// Creates the new file of a replaced output, with the old file's permission
// bits, owner and group where it has them (0666 less the umask for a new
// name). Fails with `error` set when the folder takes no new file.
[[nodiscard]] bool create_output(LineFile& file);

enum class OutputEnd {
  done,            // every byte is in OutputHexFile
  write_failed,    // the last buffer was refused, or bytes before it
  close_failed,    // the system reported an error on closing
  replace_failed,  // the new file could not take OutputHexFile's place
  changed,         // OutputHexFile was swapped for another file meanwhile
  copy_failed,     // a write of a copy in place failed: OutputHexFile is
                   // left partly written
};

// Hands over the last buffer, then for a replaced output closes the new
// file and puts it in OutputHexFile's place (a
// rename, or a copy over the old file where a rename cannot be), in that
// order and each only when the step before succeeded; a direct output is
// closed. Anything but *done* and *copy_failed* leaves an existing
// OutputHexFile as it was and no new file behind; `error` tells why.
[[nodiscard]] OutputEnd finish_output(LineFile& file);

// Closes the output and removes the new file of a replaced one.
void discard_output(LineFile& file);

// Wraps standard input as a line file for reading: a file named "-". It is
// read once, from where it stands, and released by close_file as a file is.
void open_standard_input(LineFile& file);

// Wraps standard output as OutputHexFile, written directly as a pipe is
// (never replaced); finish_output closes it.
void use_standard_output(LineFile& file);

// Wraps standard output as a line file for writing, for the console messages.
void open_standard_output(LineFile& file);

// Wraps standard error as a line file for writing, for the diagnostics.
void open_standard_error(LineFile& file);

// Delivers the next piece into `piece`. After *end* every further read
// reports *end* until the file is rewound; after *error* every further read
// reports *error*.
[[nodiscard]] ReadResult read_piece(LineFile& file, LinePiece& piece);

// Writes `length` bytes of `text`, each line feed as CR LF. Fails when the
// file refused bytes that had to be handed over to make room, or refused them
// earlier; a failed file stays failed.
[[nodiscard]] bool write_text(LineFile& file, const char* text, std::size_t length);

// Writes `length` bytes of `text` exactly as they are, line feeds included.
[[nodiscard]] bool write_bytes(LineFile& file, const char* text, std::size_t length);

// Writes a piece as read_piece delivers it, where a line feed can only be
// the last character: the same bytes as write_text over its text, without
// searching it.
[[nodiscard]] bool write_text(LineFile& file, const LinePiece& piece);

// Moves whole lines straight from `from`'s buffer to `to`'s, exactly as
// read_piece and write_text would move them piece by piece, as long as they
// are plain lines: fewer than 127 characters, ending in LF or CR LF with no
// other carriage return, and beginning neither with the `stop_length` bytes
// at `stop_prefix` nor with those at `other_stop_prefix` (1 to 127 of them,
// neither CR nor LF among them). Stops before any other line and whenever a
// buffer would need the platform, leaving that to read_piece and write_text;
// it never fails on its own. Returns how many lines it moved. (plain_lines.h
// has the same with a check of each line.)
[[nodiscard]] std::size_t copy_plain_lines(LineFile& from, LineFile& to, const char* stop_prefix,
                                           const char* other_stop_prefix, std::size_t stop_length);

// Bytes after a Ctrl-Z that count_after_ctrl_z reads at most: a device
// that never ends (a Ctrl-Z from /dev/urandom) stops the count there.
inline constexpr std::uint64_t kCountedAfterCtrlZ = std::uint64_t{16} << 20;

// Once a Ctrl-Z has ended the data, reads the rest of the file to count the
// bytes that were not delivered (`after_ctrl_z`, `after_ctrl_z_not_padding`,
// `after_ctrl_z_cut`) and find the first record among them
// (`record_after_ctrl_z`). Once only, and only while the data is at its end (not
// after a rewind); a refused read ends the count quietly.
void count_after_ctrl_z(LineFile& file);

// Starts the file over: the next read_piece delivers its data from the first
// byte, up to the first Ctrl-Z, whatever was read before. Fails for anything
// but a regular file (a pipe, a socket, a device such as /dev/zero), which
// cannot be read again from its start. Once a rewind has succeeded,
// data that is still in the buffer from the file's first byte on is delivered
// again from there instead of being read anew, so the file must not change
// while it is being read.
[[nodiscard]] bool rewind_file(LineFile& file);

// Hands over any buffered output. False when the file refused it, or had
// refused bytes earlier.
[[nodiscard]] bool flush_file(LineFile& file);

// Writing: where the next byte written will stand in the file.
inline std::uint64_t output_position(const LineFile& file) { return file.bytes_written + file.fill; }

// Writes `length` bytes over those written at `position` before, in the
// buffer or in the file. Only for the new file of a replaced output, which
// nothing but the run has seen yet; false, the file failed, when the
// platform refuses.
[[nodiscard]] bool rewrite_at(LineFile& file, std::uint64_t position, const char* bytes, std::size_t length);

// Hands over any buffered output and releases the file. Returns false when
// buffered output could not be written, when an earlier write had failed, or
// when the platform reported an error on closing a file open for writing.
[[nodiscard]] bool close_file(LineFile& file);

// True when both line files are open on the same regular file, whatever
// names reached it: the system's identity of the open files, not their paths.
[[nodiscard]] bool same_file(const LineFile& first, const LineFile& second);

// True when the line file is open on the regular file that standard output
// also writes to.
[[nodiscard]] bool same_file_as_standard_output(const LineFile& file);

// The same for standard error.
[[nodiscard]] bool same_file_as_standard_error(const LineFile& file);

// `path` as bytes for a message, zero-terminated and whole: the path
// itself, or on Windows its UTF-8 form.
[[nodiscard]] const char* path_for_message(const PathChar* path);

}  // namespace velnor
