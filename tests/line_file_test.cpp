#include "textfile/line_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "test_files.h"

namespace {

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
  velnor::close_file(file);
  return pieces;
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
  velnor::close_file(file);
}

// Rewinding after any number of pieces starts over, whether the file fits in
// the line file's buffer (and is delivered again from it) or not.
TEST(RewindFile, StartsOverFromAnyPoint) {
  TempDir dir;
  for (const std::size_t lines : {std::size_t{3}, 3 * velnor::kLineFileBufferSize / 20}) {
    std::string bytes;
    for (std::size_t i = 0; i < lines; ++i) bytes += std::to_string(1000000 + i) + " table line\r\n";
    bytes += "last line, no line feed";
    write_file(dir.path("table"), bytes);
    const std::vector<std::string> all = pieces_of(bytes);
    ASSERT_TRUE(velnor::open_for_reading(file, dir.path("table").c_str()));
    for (const std::size_t stop : {std::size_t{0}, std::size_t{1}, lines / 2, lines + 1, lines + 5}) {
      ASSERT_TRUE(velnor::rewind_file(file));
      for (std::size_t i = 0; i < stop; ++i) velnor::read_piece(file, piece);
      ASSERT_TRUE(velnor::rewind_file(file));
      EXPECT_EQ(read_all(file), all) << lines << " lines, rewound after " << stop;
    }
    velnor::close_file(file);
  }
}

TEST(ReadPiece, RefusedReadIsAnErrorNotTheEnd) {
  // The kernel refuses a read of this process's memory at address 0.
  ASSERT_TRUE(velnor::open_for_reading(file, "/proc/self/mem"));
  EXPECT_EQ(velnor::read_piece(file, piece), ReadResult::error);
  EXPECT_EQ(velnor::read_piece(file, piece), ReadResult::error);
  velnor::close_file(file);
}

TEST(RewindFile, FailsOnAPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "1000 2000\n", 10), 10);
  ::close(ends[1]);
  ASSERT_TRUE(velnor::open_for_reading(file, ("/dev/fd/" + std::to_string(ends[0])).c_str()));
  EXPECT_EQ(read_all(file), std::vector<std::string>{"1000 2000\n"});
  EXPECT_FALSE(velnor::rewind_file(file));
  velnor::close_file(file);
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
  // Enough to pass the buffer several times, with a CR LF across its end.
  const std::string line = std::string(126, 'z') + "\n";
  for (std::size_t i = 0; i < 3 * velnor::kLineFileBufferSize / line.size(); ++i) {
    ASSERT_TRUE(velnor::write_text(file, line.data(), line.size()));
    expected += std::string(126, 'z') + "\r\n";
  }
  EXPECT_TRUE(velnor::close_file(file));
  EXPECT_EQ(read_file(dir.path("out")), expected);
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

TEST(NamesSameRegularFile, SeesThroughLinks) {
  TempDir dir;
  write_file(dir.path("a"), "a");
  write_file(dir.path("b"), "b");
  ASSERT_EQ(::link(dir.path("a").c_str(), dir.path("hard").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("a").c_str(), dir.path("soft").c_str()), 0);
  EXPECT_TRUE(velnor::names_same_regular_file(dir.path("a").c_str(), dir.path("a").c_str()));
  EXPECT_TRUE(velnor::names_same_regular_file(dir.path("hard").c_str(), dir.path("a").c_str()));
  EXPECT_TRUE(velnor::names_same_regular_file(dir.path("soft").c_str(), dir.path("a").c_str()));
  EXPECT_FALSE(velnor::names_same_regular_file(dir.path("a").c_str(), dir.path("b").c_str()));
  EXPECT_FALSE(velnor::names_same_regular_file(dir.path("missing").c_str(), dir.path("a").c_str()));
  EXPECT_FALSE(velnor::names_same_regular_file("/dev/null", "/dev/null")) << "not a regular file";
}

}  // namespace
