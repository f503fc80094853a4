// What both fuzz targets share: files in memory that the line files open by
// path, a check that stops the fuzzer with a message, a small model of the
// reading conventions, and shadow poisoning around line pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textfile/line_file.h"

// Stops the run; libFuzzer saves the input that got here as a crash.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace velnor_fuzz {

// A file in memory, opened by the line files through its /proc/self/fd path:
// every open is a fresh file description at offset 0, as with a real file.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : descriptor_(::memfd_create(name, 0)) {
    FUZZ_CHECK(descriptor_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
  }
  const char* path() const { return path_.c_str(); }

  void set(const std::string& bytes) const {
    FUZZ_CHECK(::ftruncate(descriptor_, 0) == 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done, done);
      FUZZ_CHECK(put > 0);
      done += static_cast<std::size_t>(put);
    }
  }

  std::string get() const {
    struct stat status;
    FUZZ_CHECK(::fstat(descriptor_, &status) == 0);
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::pread(descriptor_, bytes.data() + done, bytes.size() - done, done);
      FUZZ_CHECK(got > 0);
      done += static_cast<std::size_t>(got);
    }
    return bytes;
  }

 private:
  int descriptor_;
  std::string path_;
};

// Line pieces, joined, with where each ends: cheaper than a string each when
// a file holds tens of thousands of them.
struct Pieces {
  std::string text;
  std::vector<std::size_t> ends;

  void clear() {
    text.clear();
    ends.clear();
  }
  void add(const char* characters, std::size_t length) {
    text.append(characters, length);
    ends.push_back(text.size());
  }
  std::size_t count() const { return ends.size(); }
  std::string operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return text.substr(begin, ends[i] - begin);
  }
  bool operator==(const Pieces&) const = default;
  // True when these are the first pieces of `all`.
  bool begin(const Pieces& all) const {
    return count() <= all.count() && std::equal(ends.begin(), ends.end(), all.ends.begin()) &&
           all.text.compare(0, text.size(), text) == 0;
  }
};

// The line pieces a DOS text file's bytes hold: everything before the first
// Ctrl-Z, without carriage returns, cut after each line feed and after every
// 127 characters of a line.
inline void expected_pieces(const std::string& raw, Pieces& pieces) {
  pieces.clear();
  std::size_t length = 0;  // of the piece being gathered
  for (const char c : raw) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    pieces.text += c;
    if (c == '\n' || ++length == 127) {
      pieces.ends.push_back(pieces.text.size());
      length = 0;
    }
  }
  if (length > 0) pieces.ends.push_back(pieces.text.size());
}

// Written form: every line feed as CR LF.
inline std::string with_crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Fills the piece with a marker before a read, so that the read can be shown
// to have written its characters and their closing NUL and nothing beyond.
constexpr char kUnwritten = '\xA5';
inline void mark_unwritten(velnor::LinePiece& piece) {
  std::memset(piece.text, kUnwritten, sizeof piece.text);
  piece.length = 0;
}

// A piece as read: 1-127 characters, NUL after them, nothing written beyond,
// and a line feed only as its last character.
inline void check_piece_as_read(const velnor::LinePiece& piece) {
  FUZZ_CHECK(piece.length >= 1 && piece.length <= 127);
  FUZZ_CHECK(piece.text[piece.length] == '\0');
  for (std::size_t i = piece.length + 1; i < sizeof piece.text; ++i) FUZZ_CHECK(piece.text[i] == kUnwritten);
  const void* line_feed = std::memchr(piece.text, '\n', piece.length);
  FUZZ_CHECK(line_feed == nullptr || line_feed == piece.text + piece.length - 1);
}

// Makes the bytes of the piece's buffer after its characters unaddressable,
// NUL included, so that ASan reports any code that reads or writes past the
// piece. Without ASan these do nothing.
inline void fence_piece(velnor::LinePiece& piece) {
  ASAN_POISON_MEMORY_REGION(piece.text + piece.length, sizeof piece.text - piece.length);
}
inline void unfence_piece(velnor::LinePiece& piece) {
  ASAN_UNPOISON_MEMORY_REGION(piece.text, sizeof piece.text);
}

}  // namespace velnor_fuzz
