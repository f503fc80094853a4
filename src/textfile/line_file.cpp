#include "line_file.h"

#include <cstring>

#include "platform.h"

namespace velnor {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCtrlZ = 0x1A;

void start_line_file(LineFile& file, int descriptor, FileDirection direction) {
  file.descriptor = descriptor;
  file.direction = direction;
  file.end_of_data = false;
  file.failed = false;
  file.start = 0;
  file.fill = 0;
}

// Applies the reading conventions to `length` raw bytes at `bytes`, in place:
// cuts them at the first Ctrl-Z (setting the end of data) and squeezes out
// every carriage return. Returns how many characters remain.
std::size_t convert_read_bytes(LineFile& file, unsigned char* bytes, std::size_t length) {
  if (const void* ctrl_z = std::memchr(bytes, kCtrlZ, length)) {
    length = static_cast<const unsigned char*>(ctrl_z) - bytes;
    file.end_of_data = true;
  }
  unsigned char* cr = static_cast<unsigned char*>(std::memchr(bytes, kCarriageReturn, length));
  if (cr == nullptr) return length;
  unsigned char* kept_end = cr;
  const unsigned char* end = bytes + length;
  const unsigned char* run = cr + 1;
  while (run < end) {
    const void* next = std::memchr(run, kCarriageReturn, end - run);
    const unsigned char* run_end = next ? static_cast<const unsigned char*>(next) : end;
    std::memmove(kept_end, run, run_end - run);
    kept_end += run_end - run;
    run = run_end + 1;
  }
  return kept_end - bytes;
}

// Moves the undelivered characters to the front of the buffer and reads more
// behind them. Returns false when the platform refused the read.
bool fill_read_buffer(LineFile& file) {
  const std::size_t pending = file.fill - file.start;
  if (file.start > 0) {
    std::memmove(file.buffer, file.buffer + file.start, pending);
    file.start = 0;
    file.fill = pending;
  }
  const long got = platform::read_bytes(file.descriptor, file.buffer + file.fill, sizeof file.buffer - file.fill);
  if (got < 0) {
    file.failed = true;
    return false;
  }
  if (got == 0) {
    file.end_of_data = true;
    return true;
  }
  file.fill += convert_read_bytes(file, file.buffer + file.fill, static_cast<std::size_t>(got));
  return true;
}

// Hands buffer[0, fill) to the platform, continuing short writes.
bool flush_write_buffer(LineFile& file) {
  std::size_t done = 0;
  while (done < file.fill) {
    const long put = platform::write_bytes(file.descriptor, file.buffer + done, file.fill - done);
    if (put <= 0) {
      file.failed = true;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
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

bool open_for_reading(LineFile& file, const PathChar* path) {
  const int descriptor = platform::open_existing_for_reading(path);
  if (descriptor < 0) return false;
  start_line_file(file, descriptor, FileDirection::reading);
  return true;
}

bool open_for_writing(LineFile& file, const PathChar* path) {
  const int descriptor = platform::create_for_writing(path);
  if (descriptor < 0) return false;
  start_line_file(file, descriptor, FileDirection::writing);
  return true;
}

void open_standard_output(LineFile& file) {
  start_line_file(file, platform::standard_output(), FileDirection::writing);
}

ReadResult read_piece(LineFile& file, LinePiece& piece) {
  for (;;) {
    const std::size_t available = file.fill - file.start;
    const std::size_t window = available < kMaxPieceLength ? available : kMaxPieceLength;
    const unsigned char* begin = file.buffer + file.start;
    const void* line_feed = std::memchr(begin, kLineFeed, window);
    if (line_feed != nullptr || available >= kMaxPieceLength || (file.end_of_data && available > 0)) {
      const std::size_t length =
          line_feed ? static_cast<const unsigned char*>(line_feed) - begin + 1 : window;
      std::memcpy(piece.text, begin, length);
      piece.text[length] = '\0';
      piece.length = length;
      file.start += length;
      return ReadResult::piece;
    }
    if (file.failed) return ReadResult::error;
    if (file.end_of_data) return ReadResult::end;
    if (!fill_read_buffer(file)) return ReadResult::error;
  }
}

bool write_text(LineFile& file, const char* text, std::size_t length) {
  if (file.failed) return false;
  while (length > 0) {
    const void* line_feed = std::memchr(text, kLineFeed, length);
    const std::size_t run = line_feed ? static_cast<const char*>(line_feed) - text : length;
    if (!put_bytes(file, text, run)) return false;
    if (line_feed == nullptr) break;
    if (!put_bytes(file, "\r\n", 2)) return false;
    text += run + 1;
    length -= run + 1;
  }
  return true;
}

bool rewind_file(LineFile& file) {
  if (!platform::seek_to_start(file.descriptor)) return false;
  file.start = 0;
  file.fill = 0;
  file.end_of_data = false;
  return true;
}

bool close_file(LineFile& file) {
  if (file.descriptor < 0) return true;
  bool written = !file.failed;
  if (file.direction == FileDirection::writing && written) written = flush_write_buffer(file);
  const bool closed = platform::close_descriptor(file.descriptor);
  if (file.direction == FileDirection::writing && !closed) written = false;
  file.descriptor = -1;
  return written;
}

bool names_same_regular_file(const PathChar* first, const PathChar* second) {
  return platform::same_regular_file(first, second);
}

}  // namespace velnor
