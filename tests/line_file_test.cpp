#include "textfile/line_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "test_files.h"
#include "textfile/plain_lines.h"

namespace {

// Closes a file the test read: what closing reports is not under test.
void close_read(velnor::LineFile& read) { static_cast<void>(velnor::close_file(read)); }

using velnor::LineFile;
using velnor::LinePiece;
using velnor::ReadResult;
using velnor_test::read_file;
using velnor_test::TempDir;
using velnor_test::write_file;

LineFile file;  // large: kept out of the test's stack frame
LinePiece piece;

// Every piece the file delivers until *end*; "<error>" marks a refused read.
std::vector<std::string> read_all(LineFile& from) {
  std::vector<std::string> pieces;
  for (;;) {
    const ReadResult result = velnor::read_piece(from, piece);
    if (result == ReadResult::end) return pieces;
    if (result == ReadResult::error) {
      pieces.push_back("<error>");
      return pieces;
    }
    EXPECT_EQ(piece.text[piece.length], '\0');
    pieces.emplace_back(piece.text, piece.length);
  }
}

std::vector<std::string> pieces_of(const std::string& bytes) {
  TempDir dir;
  write_file(dir.path("in"), bytes);
  EXPECT_TRUE(velnor::open_for_reading(file, dir.path("in").c_str()));
  std::vector<std::string> pieces = read_all(file);
  close_read(file);
  return pieces;
}

// The reading conventions, one byte at a time: carriage returns dropped, the
// data ending at the first Ctrl-Z, pieces cut after a line feed or at 127.
std::vector<std::string> reference_pieces(const std::string& bytes) {
  std::vector<std::string> pieces;
  std::string current;
  for (const char c : bytes) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    current += c;
    if (c == '\n' || current.size() == velnor::kMaxPieceLength) {
      pieces.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) pieces.push_back(current);
  return pieces;
}

// Table lines of 20 bytes each, with CR LF.
std::string table_lines(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += std::to_string(1000000 + i) + " table line\r\n";
  return bytes;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> pieces;
};

TEST(ReadPiece, AppliesTheReadingConventions) {
  const std::string a127(127, 'a');
  const std::vector<ReadCase> cases = {
      {"CR LF line end", ":020000021000EC\r\n", {":020000021000EC\n"}},
      {"LF line end", ":020000021000EC\n", {":020000021000EC\n"}},
      {"CR inside a line", "ab\rcd\r\r\n", {"abcd\n"}},
      {"only CRs", "\r\r\r\r", {}},
      {"only LFs", "\n\n", {"\n", "\n"}},
      {"300 characters", std::string(300, 'x') + "\n",
       {std::string(127, 'x'), std::string(127, 'x'), std::string(46, 'x') + "\n"}},
      {"exactly 127 characters", a127 + "\n", {a127, "\n"}},
      {"CRs do not count towards 127", std::string(127 * 2, '\r') + a127 + "\r\n", {a127, "\n"}},
      {"last line without LF", "one\ntwo", {"one\n", "two"}},
      {"empty file", "", {}},
      {"starts with Ctrl-Z", "\x1A:00000001FF\n", {}},
      {"Ctrl-Z inside a line", "one\ntw\x1Ao\nthree\n", {"one\n", "tw"}},
      {"Ctrl-Z after a CR", "one\r\x1A\n", {"one"}},
      {"NUL is data", std::string("a\0b\n\0", 5), {std::string("a\0b\n", 4), std::string("\0", 1)}},
      {"bytes 0x80-0xFF", "\x97\xE1\xFF\n", {"\x97\xE1\xFF\n"}},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(pieces_of(c.bytes), c.pieces) << c.name;
    EXPECT_EQ(reference_pieces(c.bytes), c.pieces) << c.name << " (the reference itself)";
  }
}

// Data that ends at a Ctrl-Z after the first buffer, or where the buffer's
// last bytes are: nothing from the Ctrl-Z on may come through.
TEST(ReadPiece, CtrlZBeyondTheFirstBuffer) {
  const std::size_t buffer = velnor::kLineFileBufferSize;
  for (const std::size_t at : {buffer + buffer / 2, buffer - 6, buffer - 127, buffer + 1}) {
    std::string bytes = table_lines(at / 20 + 1).substr(0, at);
    bytes += "\x1A" ":020000021000EC\r\n" + table_lines(100);
    EXPECT_EQ(pieces_of(bytes), reference_pieces(bytes)) << "Ctrl-Z at " << at;
  }
}

// Random lines, CRs and line ends, far larger than the line file's buffer:
// the pieces must join up to the input without its CRs, end where the rules
// say, and survive every buffer boundary.
TEST(ReadPiece, LargeFileJoinsUpToTheInputWithoutCRs) {
  std::mt19937 random(12345);
  std::string bytes;
  std::string expected;
  while (bytes.size() < 3 * velnor::kLineFileBufferSize) {
    const int length = static_cast<int>(random() % 300);
    for (int i = 0; i < length; ++i) {
      const char c = (random() % 10 == 0) ? '\r' : static_cast<char>('0' + random() % 43);
      bytes += c;
      if (c != '\r') expected += c;
    }
    bytes += (random() % 2) ? "\r\n" : "\n";
    expected += '\n';
  }
  const std::vector<std::string> pieces = pieces_of(bytes);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& p = pieces[i];
    ASSERT_FALSE(p.empty());
    ASSERT_LE(p.size(), velnor::kMaxPieceLength);
    ASSERT_EQ(p.find('\n'), p.back() == '\n' ? p.size() - 1 : std::string::npos);
    if (p.back() != '\n') {
      ASSERT_EQ(p.size(), velnor::kMaxPieceLength) << "piece " << i;
    }
    joined += p;
  }
  EXPECT_EQ(joined, expected);
}

TEST(ReadPiece, EndIsStickyUntilRewindWhichStartsAfresh) {
  TempDir dir;
  write_file(dir.path("table"), "1000 2000\r\n\x1Atrailing\n");
  ASSERT_TRUE(velnor::open_for_reading(file, dir.path("table").c_str()));
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(read_all(file), std::vector<std::string>{"1000 2000\n"});
    EXPECT_EQ(velnor::read_piece(file, piece), ReadResult::end);
    ASSERT_TRUE(velnor::rewind_file(file));
  }
  close_read(file);
}

// Rewinding after any number of pieces starts over, whether the file fits in
// the line file's buffer (and is delivered again from it) or not.
TEST(RewindFile, StartsOverFromAnyPoint) {
  TempDir dir;
  const std::size_t big = 3 * velnor::kLineFileBufferSize / 20;
  const std::pair<std::size_t, std::size_t> tables[] = {
      // lines, and where a Ctrl-Z stands (0: none)
      {3, 0}, {3, 30}, {big, 0}, {big, 1000}, {big, 100000}};
  for (const auto& [lines, ctrl_z] : tables) {
    std::string bytes = table_lines(lines) + "last line, no line feed";
    if (ctrl_z != 0) bytes = bytes.substr(0, ctrl_z) + "\x1A" + bytes.substr(ctrl_z);
    write_file(dir.path("table"), bytes);
    const std::vector<std::string> all = reference_pieces(bytes);
    ASSERT_TRUE(velnor::open_for_reading(file, dir.path("table").c_str()));
    for (const std::size_t stop : {std::size_t{0}, std::size_t{1}, lines / 2, lines + 1, lines + 5}) {
      ASSERT_TRUE(velnor::rewind_file(file));
      for (std::size_t i = 0; i < stop; ++i) static_cast<void>(velnor::read_piece(file, piece));  // skipped
      ASSERT_TRUE(velnor::rewind_file(file));
      EXPECT_EQ(read_all(file), all) << lines << " lines, Ctrl-Z at " << ctrl_z << ", rewound after " << stop;
    }
    close_read(file);
  }
}

// Bytes that arrive a few at a time, as from a pipe, splitting lines and
// CR LF pairs between reads.
TEST(ReadPiece, ShortReadsFromAPipe) {
  std::string bytes = table_lines(2000) + std::string(300, 'x') + "\r\r\n" + table_lines(10);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&bytes, ends] {
    std::mt19937 random(7);
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t chunk = std::min<std::size_t>(1 + random() % 7, bytes.size() - at);
      if (::write(ends[1], bytes.data() + at, chunk) != static_cast<ssize_t>(chunk)) break;
      at += chunk;
      if (random() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::close(ends[1]);
  });
  ASSERT_TRUE(velnor::open_for_reading(file, ("/dev/fd/" + std::to_string(ends[0])).c_str()));
  EXPECT_EQ(read_all(file), reference_pieces(bytes));
  close_read(file);
  writer.join();
  ::close(ends[0]);
}
// The platform behind a line file is its descriptor: putting another open
// file under the same descriptor number makes the platform refuse, or
// succeed again, without the line file knowing.
void replace_descriptor(const LineFile& line_file, const std::string& path, int flags) {
  const int other = ::open(path.c_str(), flags);
  ASSERT_GE(other, 0) << path;
  ASSERT_EQ(::dup2(other, line_file.descriptor), line_file.descriptor);
  ::close(other);
}

TEST(ReadPiece, RefusedReadIsAnErrorNotTheEnd) {
  // The kernel refuses a read of this process's memory at address 0.
  ASSERT_TRUE(velnor::open_for_reading(file, "/proc/self/mem"));
  EXPECT_EQ(velnor::read_piece(file, piece), ReadResult::error);
  EXPECT_EQ(velnor::read_piece(file, piece), ReadResult::error);
  close_read(file);
}

// Once a read has been refused the data may have a hole: every later read
// reports the error, even when the platform would deliver again, and so does
// every read after a rewind.
TEST(ReadPiece, RefusedReadStaysRefusedWhenThePlatformRecovers) {
  TempDir dir;
  write_file(dir.path("in"), "1000 2000\r\n2000 3000\r\n");
  ASSERT_TRUE(velnor::open_for_reading(file, dir.path("in").c_str()));
  ASSERT_NO_FATAL_FAILURE(replace_descriptor(file, "/proc/self/mem", O_RDONLY));
  EXPECT_EQ(velnor::read_piece(file, piece), ReadResult::error);
  ASSERT_NO_FATAL_FAILURE(replace_descriptor(file, dir.path("in"), O_RDONLY));
  EXPECT_EQ(velnor::read_piece(file, piece), ReadResult::error);
  EXPECT_TRUE(velnor::rewind_file(file));
  EXPECT_EQ(velnor::read_piece(file, piece), ReadResult::error);
  close_read(file);
}

TEST(RewindFile, FailsOnAPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "1000 2000\n", 10), 10);
  ::close(ends[1]);
  ASSERT_TRUE(velnor::open_for_reading(file, ("/dev/fd/" + std::to_string(ends[0])).c_str()));
  EXPECT_EQ(read_all(file), std::vector<std::string>{"1000 2000\n"});
  EXPECT_FALSE(velnor::rewind_file(file));
  close_read(file);
  ::close(ends[0]);
}

TEST(OpenFile, ReadingNeedsAnExistingFileThatIsNoFolder) {
  TempDir dir;
  EXPECT_FALSE(velnor::open_for_reading(file, dir.path("missing").c_str()));
  EXPECT_FALSE(velnor::open_for_reading(file, dir.path("").c_str()));
}

TEST(OpenFile, WritingTruncatesAtOnce) {
  TempDir dir;
  write_file(dir.path("out"), "old contents\n");
  ASSERT_TRUE(velnor::open_for_writing(file, dir.path("out").c_str()));
  EXPECT_EQ(read_file(dir.path("out")), "");
  EXPECT_TRUE(velnor::close_file(file));
  EXPECT_EQ(read_file(dir.path("out")), "");
  EXPECT_FALSE(velnor::open_for_writing(file, dir.path("no/such/folder").c_str()));
}

TEST(WriteText, WritesEachLineFeedAsCRLF) {
  TempDir dir;
  ASSERT_TRUE(velnor::open_for_writing(file, dir.path("out").c_str()));
  std::string expected;
  EXPECT_TRUE(velnor::write_text(file, "", 0));
  EXPECT_TRUE(velnor::write_text(file, ":020000022000DC\n", 16));
  expected += ":020000022000DC\r\n";
  EXPECT_TRUE(velnor::write_text(file, "\n\n", 2));
  expected += "\r\n\r\n";
  EXPECT_TRUE(velnor::write_text(file, "a\0\x97", 3));
  expected += std::string("a\0\x97", 3);
  // 129 bytes so far: each line below puts its CR at offset 126 modulo 128,
  // so the buffer's end falls between a CR and its LF.
  const std::string filler(105, 'y');
  EXPECT_TRUE(velnor::write_text(file, filler.data(), filler.size()));
  expected += filler;
  const std::string line = std::string(126, 'z') + "\n";
  for (std::size_t i = 0; i < 3 * velnor::kLineFileBufferSize / line.size(); ++i) {
    ASSERT_TRUE(velnor::write_text(file, line.data(), line.size()));
    expected += std::string(126, 'z') + "\r\n";
  }
  EXPECT_TRUE(velnor::close_file(file));
  EXPECT_EQ(read_file(dir.path("out")), expected);
}

// Pieces as read_piece delivers them, of every length, over many buffers.
TEST(WriteText, WritesPiecesAcrossManyBuffers) {
  TempDir dir;
  ASSERT_TRUE(velnor::open_for_writing(file, dir.path("out").c_str()));
  std::mt19937 random(99);
  std::string expected;
  while (expected.size() < 4 * velnor::kLineFileBufferSize) {
    const std::size_t length = 1 + random() % velnor::kMaxPieceLength;
    const bool ends_line = length < velnor::kMaxPieceLength || random() % 2 == 0;
    std::string text(length, static_cast<char>('A' + random() % 26));
    if (ends_line) text.back() = '\n';
    std::memcpy(piece.text, text.data(), length);
    piece.text[length] = '\0';
    piece.length = length;
    ASSERT_TRUE(velnor::write_text(file, piece));
    expected += ends_line ? text.substr(0, length - 1) + "\r\n" : text;
  }
  EXPECT_TRUE(velnor::close_file(file));
  EXPECT_EQ(read_file(dir.path("out")), expected);
}

// Plain lines moved straight from buffer to buffer, with read_piece and
// write_text taking whatever copy_plain_lines leaves, as the copy loop does:
// the same bytes as moving every piece, over every kind of line and buffer
// boundary, and lines beginning with the stop prefix always left. Most
// lines have one length, as in HEX files, so that lines are tried at the
// length of the line before: taken whole by a check that takes letters and
// digits only, and when it does not take them, or no line end comes there,
// found the common way.
TEST(CopyPlainLines, WritesWhatPiecesWouldAndStopsAtThePrefix) {
  std::mt19937 random(2026);
  std::string bytes;
  while (bytes.size() < 5 * velnor::kLineFileBufferSize) {
    const int kind = static_cast<int>(random() % 8);
    std::string line = kind == 0 ? ":02000002" : kind == 3 ? ":04000003" : ":10000000";
    const std::size_t length = random() % 4 != 0 ? 32 : random() % (kind == 1 ? 300 : 130);
    line += std::string(length, static_cast<char>('A' + random() % 26));
    if (kind == 4) line[random() % line.size()] = '\n';  // a shorter line, and one more
    if (kind == 2) {
      const std::size_t at = random() % line.size();
      line = line.substr(0, at) + "\r" + line.substr(at);
    }
    bytes += line + (random() % 2 ? "\r\n" : "\n");
  }
  bytes += "\x1A" "after the end\r\n";
  std::string expected;
  std::size_t prefixed = 0;
  for (const std::string& p : reference_pieces(bytes)) {
    expected += p.back() == '\n' ? p.substr(0, p.size() - 1) + "\r\n" : p;
    if (p.rfind(":02000002", 0) == 0 || p.rfind(":04000003", 0) == 0) ++prefixed;
  }
  TempDir dir;
  write_file(dir.path("in"), bytes);
  // Letters and digits after a colon, not beginning as a stop prefix does.
  const auto plain = [](const char* text, std::size_t length) {
    if (text[0] != ':' || std::memcmp(text, ":0", 2) == 0) return false;
    return std::all_of(text + 1, text + length, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  };
  // From a disk file the buffer fills whole; from a pipe written in random
  // chunks it holds partial lines at every refill.
  for (const int way : {0, 1, 2, 3}) {
    const bool from_pipe = (way & 1) != 0;
    const bool taking = (way & 2) != 0;
    SCOPED_TRACE(from_pipe ? "from a pipe" : "from a file");
    SCOPED_TRACE(taking ? "lines taken at the length before" : "every line searched");
    int ends[2] = {-1, -1};
    std::thread writer;
    std::string in_path = dir.path("in");
    if (from_pipe) {
      ASSERT_EQ(::pipe(ends), 0);
      in_path = "/dev/fd/" + std::to_string(ends[0]);
      writer = std::thread([&bytes, ends] {
        std::mt19937 chunks(5);
        for (std::size_t at = 0; at < bytes.size();) {
          const std::size_t chunk = std::min<std::size_t>(1 + chunks() % 3000, bytes.size() - at);
          if (::write(ends[1], bytes.data() + at, chunk) != static_cast<ssize_t>(chunk)) break;
          at += chunk;
        }
        ::close(ends[1]);
      });
    }
    static LineFile output;
    ASSERT_TRUE(velnor::open_for_reading(file, in_path.c_str()));
    ASSERT_TRUE(velnor::open_for_writing(output, dir.path("out").c_str()));
    std::size_t stopped_at_prefix = 0;
    std::size_t taken = 0;
    for (;;) {
      if (taking) {
        static_cast<void>(velnor::copy_plain_lines(
            file, output, ":02000002", ":04000003", 9, [](const char*, std::size_t) { return true; },
            [&](const char* text, std::size_t length) { return plain(text, length) && ++taken != 0; }));
      } else {
        static_cast<void>(velnor::copy_plain_lines(file, output, ":02000002", ":04000003", 9));  // any number
      }
      if (velnor::read_piece(file, piece) != ReadResult::piece) break;
      const std::string text(piece.text, piece.length);
      if (text.rfind(":02000002", 0) == 0 || text.rfind(":04000003", 0) == 0) ++stopped_at_prefix;
      ASSERT_TRUE(velnor::write_text(output, piece));
    }
    EXPECT_TRUE(velnor::close_file(output));
    close_read(file);
    if (from_pipe) {
      // The reader stops at the Ctrl-Z: let the writer finish into the void.
      std::thread drain([ends] {
        char sink[4096];
        while (::read(ends[0], sink, sizeof sink) > 0) {
        }
      });
      writer.join();
      drain.join();
      ::close(ends[0]);
    }
    EXPECT_EQ(read_file(dir.path("out")), expected);
    EXPECT_EQ(stopped_at_prefix, prefixed);
    if (taking) {
      EXPECT_GT(taken, 500u);
    }
  }
}

TEST(WriteText, RefusedWriteFailsWhenTheBufferIsHandedOver) {
  ASSERT_TRUE(velnor::open_for_writing(file, "/dev/full"));
  EXPECT_TRUE(velnor::write_text(file, "buffered\n", 9));
  EXPECT_FALSE(velnor::close_file(file)) << "the last buffer is refused at close";

  ASSERT_TRUE(velnor::open_for_writing(file, "/dev/full"));
  const std::string line = std::string(126, 'z') + "\n";
  bool refused = false;
  for (std::size_t i = 0; i < 2 * velnor::kLineFileBufferSize / line.size() && !refused; ++i) {
    refused = !velnor::write_text(file, line.data(), line.size());
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(velnor::write_text(file, "x", 1)) << "a failed file stays failed";
  EXPECT_FALSE(velnor::close_file(file));
}

// After a refused write nothing more is taken, whatever the platform would
// now accept: not a piece, not a text, not even an empty one, and closing
// reports the failure.
TEST(WriteText, RefusedWriteStaysRefusedWhenThePlatformRecovers) {
  TempDir dir;
  ASSERT_TRUE(velnor::open_for_writing(file, dir.path("out").c_str()));
  ASSERT_NO_FATAL_FAILURE(replace_descriptor(file, "/dev/full", O_WRONLY));
  const std::string line = std::string(126, 'z') + "\n";
  bool refused = false;
  for (std::size_t i = 0; i < 2 * velnor::kLineFileBufferSize / line.size() && !refused; ++i) {
    refused = !velnor::write_text(file, line.data(), line.size());
  }
  ASSERT_TRUE(refused);
  ASSERT_NO_FATAL_FAILURE(replace_descriptor(file, dir.path("out"), O_WRONLY));
  EXPECT_FALSE(velnor::write_text(file, "", 0));
  EXPECT_FALSE(velnor::write_text(file, "x\n", 2));
  std::memcpy(piece.text, "y\n", 3);
  piece.length = 2;
  EXPECT_FALSE(velnor::write_text(file, piece));
  EXPECT_FALSE(velnor::close_file(file));
  EXPECT_EQ(read_file(dir.path("out")), "");
}

// Files are told apart by what the system knows the open files by, whatever
// names reached them; devices and pipes are never the same file.
TEST(SameFile, SeesThroughLinksAndOnlyTakesRegularFiles) {
  TempDir dir;
  write_file(dir.path("a"), "a");
  write_file(dir.path("b"), "b");
  ASSERT_EQ(::link(dir.path("a").c_str(), dir.path("hard").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("a").c_str(), dir.path("soft").c_str()), 0);
  const struct {
    std::string first;
    std::string second;
    bool same;
  } cases[] = {
      {dir.path("a"), dir.path("a"), true},
      {dir.path("hard"), dir.path("a"), true},
      {dir.path("soft"), dir.path("a"), true},
      {dir.path("a"), dir.path("b"), false},
      {"/dev/null", "/dev/null", false},
  };
  static LineFile other;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " and " + c.second);
    ASSERT_TRUE(velnor::open_for_reading(file, c.first.c_str()));
    ASSERT_TRUE(velnor::open_for_reading(other, c.second.c_str()));
    EXPECT_EQ(velnor::same_file(file, other), c.same);
    close_read(file);
    close_read(other);
  }
}

// OutputHexFile keeps its bytes until the new file is complete and put in
// its place; a dropped new file leaves the folder as it was.
TEST(OpenFile, OutputReplacedOnlyWhenFinished) {
  TempDir dir;
  const std::string old_path = dir.path("old");
  write_file(old_path, "old contents\n");
  const LinePiece piece = {"new\n", 4};

  ASSERT_EQ(velnor::OutputFound::found, velnor::find_output(file, old_path.c_str()));
  EXPECT_TRUE(file.replaces);
  ASSERT_TRUE(velnor::create_output(file));
  ASSERT_TRUE(velnor::write_text(file, piece));
  velnor::discard_output(file);
  EXPECT_EQ(read_file(old_path), "old contents\n");
  EXPECT_EQ(velnor_test::folder_names(dir.path("")), std::vector<std::string>{"old"});

  ASSERT_EQ(velnor::OutputFound::found, velnor::find_output(file, old_path.c_str()));
  ASSERT_TRUE(velnor::create_output(file));
  ASSERT_TRUE(velnor::write_text(file, piece));
  ASSERT_TRUE(velnor::flush_file(file));
  EXPECT_EQ(read_file(old_path), "old contents\n");
  EXPECT_EQ(velnor::finish_output(file), velnor::OutputEnd::done);
  EXPECT_EQ(read_file(old_path), "new\r\n");
  EXPECT_EQ(velnor_test::folder_names(dir.path("")), std::vector<std::string>{"old"});

  ASSERT_EQ(velnor::OutputFound::found, velnor::find_output(file, dir.path("new").c_str()));
  ASSERT_TRUE(velnor::create_output(file));
  velnor::discard_output(file);
  EXPECT_FALSE(read_file(dir.path("new")));
  EXPECT_EQ(velnor_test::folder_names(dir.path("")), std::vector<std::string>{"old"});

  EXPECT_EQ(velnor::find_output(file, dir.path("no/such/folder").c_str()), velnor::OutputFound::refused);
  EXPECT_EQ(file.error, ENOENT);
}

}  // namespace
