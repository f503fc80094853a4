#include "line_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "line_scan.h"
#include "plain_lines.h"
#include "platform.h"

namespace velnor {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCtrlZ = 0x1A;

// Raw bytes that can hold a piece of 126 characters plus CR LF.
constexpr std::size_t kRawLineWindow = kMaxPieceLength + 1;

void start_line_file(LineFile& file, int descriptor, FileDirection direction) {
  file.descriptor = descriptor;
  file.direction = direction;
  file.end_of_data = false;
  file.failed = false;
  file.error = 0;
  file.replaces = false;
  file.start = 0;
  file.fill = 0;
  file.holds_file_start = true;
  file.rewound_before = false;
  file.after_carriage_return = false;
  file.lone_carriage_returns = 0;
  file.record_after_lone_carriage_return = false;
  file.value_after_lone_carriage_return = false;
  file.ctrl_z_seen = false;
  file.record_after_ctrl_z = false;
  file.line_feeds_before_record = 0;
  file.after_ctrl_z_line_start = true;
  file.after_ctrl_z = 0;
  file.after_ctrl_z_not_padding = false;
  file.after_ctrl_z_counted = false;
  file.after_ctrl_z_cut = false;
  file.bytes_read = 0;
  file.bytes_written = 0;
  file.read_limit = 0;
}

bool is_padding(unsigned char byte) {
  return byte == kCarriageReturn || byte == kLineFeed || byte == kCtrlZ || byte == 0 || byte == ' ' || byte == '\t';
}

// Counts `length` bytes after the Ctrl-Z, and finds the first line among
// them that begins with ':'.
void count_after(LineFile& file, const unsigned char* bytes, std::size_t length) {
  file.after_ctrl_z += length;
  for (std::size_t i = 0; i < length && !file.record_after_ctrl_z; ++i) {
    const unsigned char c = bytes[i];
    if (!is_padding(c)) file.after_ctrl_z_not_padding = true;
    if (c == ':' && file.after_ctrl_z_line_start) file.record_after_ctrl_z = true;
    if (c == kLineFeed) ++file.line_feeds_before_record;
    file.after_ctrl_z_line_start = c == kLineFeed || c == kCarriageReturn;
  }
  for (std::size_t i = 0; i < length && !file.after_ctrl_z_not_padding; ++i) {
    if (!is_padding(bytes[i])) file.after_ctrl_z_not_padding = true;
  }
}

// Reads more bytes behind those in the buffer, cutting the data at the first
// Ctrl-Z. Returns false when the platform refused the read.
bool fill_read_buffer(LineFile& file) {
  // Delivered bytes are kept while there is room behind them, so that a file
  // that fits in the buffer can be rewound without reading it again.
  if (sizeof file.buffer - file.fill < kRawLineWindow) {
    const std::size_t pending = file.fill - file.start;
    std::memmove(file.buffer, file.buffer + file.start, pending);
    file.start = 0;
    file.fill = pending;
    file.holds_file_start = false;
  }
  unsigned char* fresh = file.buffer + file.fill;
  const long got = platform::read_bytes(file.descriptor, fresh, sizeof file.buffer - file.fill);
  if (got < 0) {
    file.failed = true;
    file.error = errno;
    return false;
  }
  if (got == 0) {
    file.end_of_data = true;
    return true;
  }
  file.bytes_read += static_cast<std::uint64_t>(got);
  if (file.read_limit != 0 && file.bytes_read > file.read_limit) {
    file.failed = true;
    file.error = EFBIG;
    return false;
  }
  std::size_t kept = static_cast<std::size_t>(got);
  if (const void* ctrl_z = std::memchr(fresh, kCtrlZ, kept)) {
    kept = static_cast<std::size_t>(static_cast<const unsigned char*>(ctrl_z) - fresh);
    file.end_of_data = true;
    // Read again after a rewind, the same Ctrl-Z counts once.
    if (!file.ctrl_z_seen) {
      file.ctrl_z_seen = true;
      count_after(file, fresh + kept + 1, static_cast<std::size_t>(got) - kept - 1);
    }
  }
  file.fill += kept;
  return true;
}

// Offset of the first carriage return or line feed in bytes[0, window), or
// `window` when there is none. Reads up to kRawLineWindow bytes from `bytes`,
// whatever the window: the caller guarantees they lie inside its buffer.
std::size_t find_cr_or_lf(const unsigned char* bytes, std::size_t window) {
  static_assert(kRawLineWindow % 64 == 0);
  for (std::size_t at = 0; at < window; at += 64) {
    if (const std::uint64_t ends = line_end_mask(bytes + at)) {
      const std::size_t found = at + static_cast<std::size_t>(std::countr_zero(ends));
      return found < window ? found : window;
    }
  }
  return window;
}

// The common case: a whole line of fewer than 127 characters at the front of
// `raw`, ending in LF or CR LF, with no other carriage return in it. Sets how
// many characters come before the line end and where the line feed stands.
// Reads up to kRawLineWindow bytes, as find_cr_or_lf does.
bool find_plain_line(const unsigned char* raw, std::size_t window, std::size_t& content,
                     std::size_t& line_feed) {
  content = find_cr_or_lf(raw, window);
  line_feed = content;
  if (content < window && raw[content] == kCarriageReturn) ++line_feed;
  return line_feed < window && raw[line_feed] == kLineFeed && content < kMaxPieceLength;
}

// Stores a plain line at the front of the buffer as one piece.
bool take_whole_line(LineFile& file, LinePiece& piece) {
  if (file.start + kRawLineWindow > sizeof file.buffer) return false;
  const unsigned char* raw = file.buffer + file.start;
  const std::size_t available = file.fill - file.start;
  const std::size_t window = available < kRawLineWindow ? available : kRawLineWindow;
  std::size_t content;
  std::size_t line_feed;
  if (!find_plain_line(raw, window, content, line_feed)) return false;
  // std::copy, not memcpy: with the length known to be short, compilers turn
  // memcpy into a `rep movs` that costs more than the line.
  std::copy(raw, raw + content, piece.text);
  piece.text[content] = '\n';
  piece.text[content + 1] = '\0';
  piece.length = content + 1;
  file.start += line_feed + 1;
  return true;
}

// Hands buffer[0, fill) to the platform, continuing short writes.
bool flush_write_buffer(LineFile& file) {
  std::size_t done = 0;
  while (done < file.fill) {
    const long put = platform::write_bytes(file.descriptor, file.buffer + done, file.fill - done);
    if (put <= 0) {
      file.failed = true;
      file.error = put < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  file.bytes_written += file.fill;
  file.fill = 0;
  return true;
}

bool put_bytes(LineFile& file, const char* bytes, std::size_t length) {
  while (length > 0) {
    if (file.fill == sizeof file.buffer && !flush_write_buffer(file)) return false;
    const std::size_t room = sizeof file.buffer - file.fill;
    const std::size_t part = length < room ? length : room;
    std::memcpy(file.buffer + file.fill, bytes, part);
    file.fill += part;
    bytes += part;
    length -= part;
  }
  return true;
}

}  // namespace

// A line file that failed to open: no descriptor, and the system's reason.
bool refuse_open(LineFile& file, FileDirection direction) {
  const int reason = errno;
  start_line_file(file, -1, direction);
  file.failed = true;
  file.error = reason;
  return false;
}

bool open_for_reading(LineFile& file, const PathChar* path) {
  const int descriptor = platform::open_existing_for_reading(path);
  if (descriptor < 0) return refuse_open(file, FileDirection::reading);
  start_line_file(file, descriptor, FileDirection::reading);
  return true;
}

bool open_for_writing(LineFile& file, const PathChar* path) {
  const int descriptor = platform::open_for_writing(path);
  if (descriptor < 0) return refuse_open(file, FileDirection::writing);
  start_line_file(file, descriptor, FileDirection::writing);
  return true;
}

OutputFound find_output(LineFile& file, const PathChar* path) {
  platform::OutputPlace place;
  int descriptor;
  switch (platform::find_output(path, place, descriptor)) {
    case platform::OutputFound::found:
      start_line_file(file, descriptor, FileDirection::writing);
      file.replaces = place == platform::OutputPlace::replaced;
      return OutputFound::found;
    case platform::OutputFound::refused:
      static_cast<void>(refuse_open(file, FileDirection::writing));  // always false
      return OutputFound::refused;
    case platform::OutputFound::changed:
      break;
  }
  start_line_file(file, -1, FileDirection::writing);
  file.failed = true;
  return OutputFound::changed;
}

namespace {

bool output_is_open_file(const LineFile& output, int descriptor) {
  if (output.replaces) return platform::output_is_open_file(descriptor);
  return platform::same_open_file(output.descriptor, descriptor);
}

}  // namespace

bool output_is_same_file(const LineFile& output, const LineFile& other) {
  return output_is_open_file(output, other.descriptor);
}

namespace {

// A direct output, a pipe or a terminal too, that the stream's bytes reach.
bool output_is_stream(const LineFile& output, int stream) {
  if (output.replaces) return platform::output_is_open_file(stream);
  return platform::same_stream(output.descriptor, stream);
}

}  // namespace

bool output_is_standard_output(const LineFile& output) {
  return output_is_stream(output, platform::standard_output());
}

bool output_is_standard_error(const LineFile& output) {
  return output_is_stream(output, platform::standard_error());
}

bool create_output(LineFile& file) {
  if (!file.replaces) return true;
  file.descriptor = platform::create_new_output();
  if (file.descriptor >= 0) return true;
  file.failed = true;
  file.error = errno;
  return false;
}

OutputEnd finish_output(LineFile& file) {
  if (file.failed || !flush_write_buffer(file)) {
    discard_output(file);
    return OutputEnd::write_failed;
  }
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  OutputEnd end = OutputEnd::done;
  if (!file.replaces) {
    if (!platform::close_descriptor(descriptor)) end = OutputEnd::close_failed;
  } else {
    switch (platform::publish_new_output(descriptor)) {
      case platform::Published::done:
        break;
      case platform::Published::close_failed:
        end = OutputEnd::close_failed;
        break;
      case platform::Published::replace_failed:
        end = OutputEnd::replace_failed;
        break;
      case platform::Published::changed:
        end = OutputEnd::changed;
        break;
      case platform::Published::copy_failed:
        end = OutputEnd::copy_failed;
        break;
    }
  }
  if (end == OutputEnd::done) return end;
  file.failed = true;
  file.error = end == OutputEnd::changed ? 0 : errno;
  return end;
}

void discard_output(LineFile& file) {
  if (file.descriptor < 0) return;
  if (file.replaces) {
    platform::discard_new_output(file.descriptor);
  } else {
    // A direct output that is given up: its last bytes do not matter.
    static_cast<void>(platform::close_descriptor(file.descriptor));
  }
  file.descriptor = -1;
}

void open_standard_input(LineFile& file) {
  start_line_file(file, platform::standard_input(), FileDirection::reading);
}

void use_standard_output(LineFile& file) {
  start_line_file(file, platform::standard_output(), FileDirection::writing);
  file.replaces = false;
}

void open_standard_output(LineFile& file) {
  start_line_file(file, platform::standard_output(), FileDirection::writing);
}

void open_standard_error(LineFile& file) {
  start_line_file(file, platform::standard_error(), FileDirection::writing);
}

namespace {

bool is_hex_digit(unsigned char c) {
  const unsigned char lower = static_cast<unsigned char>(c | 0x20);
  return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

}  // namespace

// A carriage return not followed by a line feed, before the `count` bytes
// at `next`: kept out of the character loop, which seldom meets one.
[[gnu::noinline]] void count_lone_carriage_return(LineFile& file, const unsigned char* next, std::size_t count) {
  ++file.lone_carriage_returns;
  if (next[0] == ':') file.record_after_lone_carriage_return = true;
  if (count >= 4 && is_hex_digit(next[0]) && is_hex_digit(next[1]) && is_hex_digit(next[2]) &&
      is_hex_digit(next[3])) {
    file.value_after_lone_carriage_return = true;
  }
}

ReadResult read_piece(LineFile& file, LinePiece& piece) {
  std::size_t length = 0;
  for (;;) {
    if (file.failed) return ReadResult::error;
    // Keep a whole piece's worth of bytes at hand, or all that is left.
    if (file.fill - file.start < kRawLineWindow && !file.end_of_data && !fill_read_buffer(file)) {
      return ReadResult::error;
    }
    if (length == 0 && !file.after_carriage_return && take_whole_line(file, piece)) return ReadResult::piece;
    // Anything else goes a character at a time, possibly across refills.
    const unsigned char* raw = file.buffer + file.start;
    const std::size_t available = file.fill - file.start;
    std::size_t used = 0;
    bool line_ended = false;
    while (used < available && length < kMaxPieceLength && !line_ended) {
      const unsigned char c = raw[used++];
      if (c == kCarriageReturn) {
        file.after_carriage_return = true;
        continue;
      }
      if (file.after_carriage_return && c != kLineFeed) [[unlikely]] {
        count_lone_carriage_return(file, raw + used - 1, available - used + 1);
      }
      file.after_carriage_return = false;
      piece.text[length++] = static_cast<char>(c);
      line_ended = c == kLineFeed;
    }
    file.start += used;
    const bool complete = line_ended || length == kMaxPieceLength;
    if (complete || (file.end_of_data && file.start == file.fill)) {
      if (length == 0) return ReadResult::end;
      piece.text[length] = '\0';
      piece.length = length;
      return ReadResult::piece;
    }
  }
}

bool write_bytes(LineFile& file, const char* text, std::size_t length) {
  return !file.failed && put_bytes(file, text, length);
}

bool write_text(LineFile& file, const char* text, std::size_t length) {
  if (file.failed) return false;
  while (length > 0) {
    const void* line_feed = std::memchr(text, kLineFeed, length);
    const std::size_t run = line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - text) : length;
    if (!put_bytes(file, text, run)) return false;
    if (line_feed == nullptr) break;
    if (!put_bytes(file, "\r\n", 2)) return false;
    text += run + 1;
    length -= run + 1;
  }
  return true;
}

std::size_t copy_plain_lines(LineFile& from, LineFile& to, const char* stop_prefix, const char* other_stop_prefix,
                             std::size_t stop_length) {
  std::size_t lines = 0;
  static_cast<void>(copy_plain_lines(from, to, stop_prefix, other_stop_prefix, stop_length,
                                     [&lines](const char*, std::size_t) {
                                       ++lines;
                                       return true;
                                     },
                                     [](const char*, std::size_t) { return false; }));
  return lines;
}

bool write_text(LineFile& file, const LinePiece& piece) {
  const bool ends_line = piece.length > 0 && piece.text[piece.length - 1] == kLineFeed;
  const std::size_t content = piece.length - (ends_line ? 1 : 0);
  if (file.failed || sizeof file.buffer - file.fill < content + 2) {
    return write_text(file, piece.text, piece.length);
  }
  std::memcpy(file.buffer + file.fill, piece.text, content);
  file.fill += content;
  if (ends_line) {
    file.buffer[file.fill++] = kCarriageReturn;
    file.buffer[file.fill++] = kLineFeed;
  }
  return true;
}

namespace {

// The rest of the file after a Ctrl-Z, counted. Out of line, so that the
// stack of a run without a Ctrl-Z never reaches this far (every page of a
// large frame is touched on entry).
[[gnu::noinline]] void count_rest(LineFile& file) {
  unsigned char bytes[16 * 1024];
  while (file.after_ctrl_z < kCountedAfterCtrlZ) {
    const long got = platform::read_bytes(file.descriptor, bytes, sizeof bytes);
    if (got <= 0) return;
    count_after(file, bytes, static_cast<std::size_t>(got));
  }
  file.after_ctrl_z_cut = true;
}

}  // namespace

void count_after_ctrl_z(LineFile& file) {
  if (!file.ctrl_z_seen || !file.end_of_data || file.after_ctrl_z_counted || file.failed) return;
  file.after_ctrl_z_counted = true;
  count_rest(file);
}

bool rewind_file(LineFile& file) {
  // Everything read since the last rewind is still in the buffer, and the
  // file is known to be repositionable: deliver it again from the buffer and
  // go on reading where the platform's position already is.
  if (file.rewound_before && file.holds_file_start && !file.failed) {
    file.start = 0;
    file.after_carriage_return = false;
    file.lone_carriage_returns = 0;
    file.record_after_lone_carriage_return = false;
    file.value_after_lone_carriage_return = false;
    return true;
  }
  if (!platform::seek_to_start(file.descriptor)) return false;
  file.bytes_read = 0;
  file.rewound_before = true;
  file.holds_file_start = true;
  file.start = 0;
  file.fill = 0;
  file.end_of_data = false;
  file.after_carriage_return = false;
  file.lone_carriage_returns = 0;
  file.record_after_lone_carriage_return = false;
  file.value_after_lone_carriage_return = false;
  return true;
}

bool flush_file(LineFile& file) { return !file.failed && flush_write_buffer(file); }

bool rewrite_at(LineFile& file, std::uint64_t position, const char* bytes, std::size_t length) {
  if (file.failed || !file.replaces || position + length > output_position(file)) return false;
  // The part handed over already, then the part still in the buffer.
  while (length > 0 && position < file.bytes_written) {
    const std::uint64_t before = file.bytes_written - position;
    const std::size_t part = before < length ? static_cast<std::size_t>(before) : length;
    const long put = platform::write_bytes_at(file.descriptor, position, bytes, part);
    if (put <= 0) {
      file.failed = true;
      file.error = put < 0 ? errno : EIO;
      return false;
    }
    position += static_cast<std::uint64_t>(put);
    bytes += put;
    length -= static_cast<std::size_t>(put);
  }
  if (length > 0) std::memcpy(file.buffer + (position - file.bytes_written), bytes, length);
  return true;
}

bool close_file(LineFile& file) {
  if (file.descriptor < 0) return true;
  bool written = !file.failed;
  if (file.direction == FileDirection::writing && written) written = flush_write_buffer(file);
  const bool closed = platform::close_descriptor(file.descriptor);
  if (file.direction == FileDirection::writing && written && !closed) {
    written = false;
    file.failed = true;
    file.error = errno;
  }
  file.descriptor = -1;
  return written;
}

bool same_file(const LineFile& first, const LineFile& second) {
  return platform::same_open_file(first.descriptor, second.descriptor);
}

bool same_file_as_standard_output(const LineFile& file) {
  return platform::same_open_file(file.descriptor, platform::standard_output());
}

bool same_file_as_standard_error(const LineFile& file) {
  return platform::same_open_file(file.descriptor, platform::standard_error());
}

const char* path_for_message(const PathChar* path) { return platform::path_for_message(path); }

}  // namespace velnor
