// Runs the whole conversion, as the tool's copy loop does, on arbitrary input
// bytes against arbitrary table bytes, and checks what was written; and
// checks that the table's index decides every old segment exactly as a
// search from the table's first line does, whether the table was read from
// a file or from a pipe.
//
// Input layout:
//   bytes 0-1  table length n, low byte first (cut to what follows; a
//              missing byte counts as 0, so that even the shortest inputs
//              reach the library)
//   bytes 2-   n bytes of conversion information file, then the InputHexFile
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "convert/convert_hex_file.h"
#include "segment/conversion_table.h"
#include "image/input_check.h"
#include "segment/segment_record.h"
#include "textfile/line_file.h"

namespace {

using velnor::ConvertResult;
using velnor::LineFile;
using velnor::LinePiece;
using velnor::ReadResult;

LineFile input_file;
LineFile output_file;
LineFile table_file;
LinePiece record;
LinePiece table_piece;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

unsigned hex_value(char c) {
  return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10);
}

std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::size_t length_before_line_end(const std::string& piece) {
  return !piece.empty() && piece.back() == '\n' ? piece.size() - 1 : piece.size();
}

bool are_hex_digits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), is_hex_digit);
}

// The table line that decides `segment` (upper case), found by a search
// from the table's first piece: the first piece whose first four
// characters, upper-cased, equal it (a UTF-8 byte order mark at the table's
// start dropped). Lines are counted from 1 by line feeds; `piece` is the
// deciding piece as read. 0 when none decides.
std::uint64_t search(const std::string& segment, const velnor_fuzz::Pieces& table, std::string& piece) {
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < table.count(); ++i) {
    piece = table[i];
    if (i == 0 && piece.compare(0, 3, "\xEF\xBB\xBF") == 0) piece.erase(0, 3);
    if (piece.size() >= 4 && upper_case(piece.substr(0, 4)) == segment) return line;
    if (!piece.empty() && piece.back() == '\n') ++line;
  }
  return 0;
}

struct Decision {
  ConvertResult result;
  std::string new_segment;  // rewritten: the record's new segment
};

// The record's own characters: positions 1-14 hexadecimal digits in either
// case, and a right checksum.
bool sound_record(const std::string& record_text) {
  const std::string digits = upper_case(record_text.substr(1, 14));
  if (!are_hex_digits(digits)) return false;
  unsigned sum = 0;
  for (std::size_t at = 0; at < 14; at += 2) sum += hex_value(digits[at]) * 16 + hex_value(digits[at + 1]);
  return sum % 256 == 0;
}

// What the table does to a segment record: the deciding line's new segment,
// upper-cased, must be four hexadecimal digits, and a record whose segment
// is no hexadecimal number, or whose digits or checksum are wrong, is never
// rewritten.
Decision decide(const std::string& record_text, const velnor_fuzz::Pieces& table) {
  if (length_before_line_end(record_text) < 15) return {ConvertResult::unchanged, ""};
  const std::string segment = upper_case(record_text.substr(9, 4));
  std::string line;
  if (search(segment, table, line) == 0) return {ConvertResult::unchanged, ""};
  if (!are_hex_digits(segment)) return {ConvertResult::damaged_record, ""};
  // Whether the deciding line is in another notation is the index's word,
  // held to what such a line looks like by check_index.
  if (velnor::look_up_segment(static_cast<std::uint16_t>(std::stoul(segment, nullptr, 16))).other_notation) {
    return {ConvertResult::other_notation, ""};
  }
  if (length_before_line_end(line) < 9) return {ConvertResult::no_new_segment, ""};
  const std::string new_segment = upper_case(line.substr(5, 4));
  if (!are_hex_digits(new_segment)) return {ConvertResult::invalid_new_segment, ""};
  if (!sound_record(record_text)) return {ConvertResult::damaged_record, ""};
  return {ConvertResult::rewritten, new_segment};
}

bool stops(ConvertResult result) {
  return result == ConvertResult::no_new_segment || result == ConvertResult::invalid_new_segment ||
         result == ConvertResult::damaged_record || result == ConvertResult::other_notation;
}

velnor::CopyResult copy_result(ConvertResult result) {
  switch (result) {
    case ConvertResult::no_new_segment: return velnor::CopyResult::no_new_segment;
    case ConvertResult::invalid_new_segment: return velnor::CopyResult::invalid_new_segment;
    case ConvertResult::damaged_record: return velnor::CopyResult::damaged_record;
    case ConvertResult::other_notation: return velnor::CopyResult::table_notation;
    default: return velnor::CopyResult::complete;
  }
}

// The old segments worth asking the index about: those of every table piece
// that are four hexadecimal digits, and a few others.
std::vector<std::string> segments_named(const velnor_fuzz::Pieces& table) {
  std::vector<std::string> segments = {"0000", "1000", "FFFF"};
  for (std::size_t i = 0; i < table.count(); ++i) {
    for (std::size_t skip : {0, 3}) {
      const std::string piece = table[i];
      if (piece.size() < skip + 4) continue;
      const std::string segment = upper_case(piece.substr(skip, 4));
      if (are_hex_digits(segment)) segments.push_back(segment);
    }
  }
  return segments;
}

// The index, read from `path`, against the search, for every segment.
void check_index(const char* path, const velnor_fuzz::Pieces& table, const std::string& raw) {
  FUZZ_CHECK(velnor::open_for_reading(table_file, path));
  const velnor::TableLoad load = velnor::load_conversion_table(table_file, table_piece, nullptr);
  static_cast<void>(velnor::close_file(table_file));  // read only: nothing to check
  if (load == velnor::TableLoad::utf16) {
    FUZZ_CHECK(table.count() > 0 && (table[0].compare(0, 2, "\xFF\xFE") == 0 || table[0].compare(0, 2, "\xFE\xFF") == 0));
    return;
  }
  if (load == velnor::TableLoad::joined_lines) {
    // Carriage returns alone before four hexadecimal digits, before any
    // Ctrl-Z.
    const std::string data = raw.substr(0, raw.find('\x1A'));
    bool joined = false;
    for (std::size_t at = data.find('\r'); at != std::string::npos && !joined; at = data.find('\r', at + 1)) {
      std::size_t next = at;
      while (next < data.size() && data[next] == '\r') ++next;
      joined = next + 4 <= data.size() && are_hex_digits(upper_case(data.substr(next, 4)));
    }
    FUZZ_CHECK(joined);
    return;
  }
  FUZZ_CHECK(load == velnor::TableLoad::loaded);
  for (const std::string& segment : segments_named(table)) {
    std::string piece;
    const std::uint64_t line = search(segment, table, piece);
    const velnor::TableDecision decision = velnor::use_segment(segment.c_str(), nullptr);
    FUZZ_CHECK(decision.line == line);
    if (line == 0) continue;
    FUZZ_CHECK(decision.complete == (length_before_line_end(piece) >= 9));
    if (decision.complete) FUZZ_CHECK(std::string(decision.new_segment, 4) == upper_case(piece.substr(5, 4)));
    if (decision.other_notation) {
      // A line that starts its line, with more to it than a conversion: a
      // colon or a fifth digit as separator, or a digit or colon right after
      // the new segment.
      const std::string text = upper_case(piece);
      FUZZ_CHECK(text.size() > 9);
      FUZZ_CHECK(text[4] == ':' || is_hex_digit(text[4]) || text[9] == ':' || is_hex_digit(text[9]) ||
                 text[9] == ' ' || text[9] == '\t' || text[9] == '-' || text[9] == '=');
    }
  }
}

// Reads the next piece of InputHexFile into `record`, checks that the read
// wrote nothing past it, and fences the rest of the buffer so that ASan sees
// any later access past the piece. False at the end; on a memory file a read
// never fails.
bool read_fenced_record() {
  velnor_fuzz::unfence_piece(record);
  velnor_fuzz::mark_unwritten(record);
  const ReadResult read = velnor::read_piece(input_file, record);
  FUZZ_CHECK(read != ReadResult::error);
  if (read == ReadResult::end) return false;
  velnor_fuzz::check_piece_as_read(record);
  velnor_fuzz::fence_piece(record);
  return true;
}

// The table's findings must name a real line, and what they say of it must
// hold; they never change what is written.
void check_finding(const velnor::TableFinding& finding) {
  FUZZ_CHECK(finding.line >= 1 || finding.note == velnor::TableNote::no_old_segments);
  switch (finding.note) {
    case velnor::TableNote::repeated_segment:
      FUZZ_CHECK(finding.earlier_line >= 1 && finding.earlier_line <= finding.line);
      for (const char c : finding.segment) FUZZ_CHECK(is_hex_digit(c));
      break;
    case velnor::TableNote::start_address_kept:
      for (const char c : finding.new_segment) FUZZ_CHECK(is_hex_digit(c));
      FUZZ_CHECK(std::string(finding.new_segment, 4) != std::string(finding.segment, 4));
      break;
    case velnor::TableNote::line_not_at_start:
    case velnor::TableNote::unused_line:
      for (const char c : finding.segment) FUZZ_CHECK(is_hex_digit(c));
      break;
    case velnor::TableNote::invalid_old_segment:
      FUZZ_CHECK(!std::all_of(finding.segment, finding.segment + 4, is_hex_digit));
      break;
    case velnor::TableNote::hex_prefixes:
      for (const char c : finding.segment) FUZZ_CHECK(is_hex_digit(c));
      for (const char c : finding.new_segment) FUZZ_CHECK(is_hex_digit(c));
      break;
    case velnor::TableNote::start_address_in_data:
      for (const char c : finding.segment) FUZZ_CHECK(is_hex_digit(c));
      if (finding.moved && finding.reachable) {
        for (const char c : finding.new_segment) FUZZ_CHECK(is_hex_digit(c));
      }
      break;
    case velnor::TableNote::no_old_segments:
    case velnor::TableNote::no_segment_records:
    case velnor::TableNote::lone_carriage_returns:
      break;
    case velnor::TableNote::unused_address:
    case velnor::TableNote::repeated_address:
      // Lines of addresses are read only for linear images.
      FUZZ_CHECK(false);
      break;
  }
}

// The input check's view of the input, written out apart from it: the
// delivered text (carriage returns dropped, cut at the first Ctrl-Z) split
// at its line feeds; a last line without one is a line too.
std::vector<std::string> input_lines(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\x1A') break;
    if (c != '\r') text += c;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') continue;
    lines.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The kind of record fault a line has, by the rules of the Intel HEX format
// in their order, or kInputNoteCount for a sound record or a blank line;
// `type` is the record type where it can be read.
std::size_t fault_of(const std::string& line, int& type) {
  using velnor::InputNote;
  type = -1;
  if (line.empty()) return velnor::kInputNoteCount;
  if (line[0] != ':') return static_cast<std::size_t>(InputNote::no_start_code);
  for (std::size_t at = 1; at < line.size(); ++at) {
    if (digit_value(line[at]) < 0) return static_cast<std::size_t>(InputNote::not_hexadecimal);
  }
  const std::size_t digits = line.size() - 1;
  const auto byte = [&](std::size_t i) { return digit_value(line[1 + 2 * i]) * 16 + digit_value(line[2 + 2 * i]); };
  if (digits < 10 || digits != 10 + 2 * static_cast<std::size_t>(byte(0))) {
    return static_cast<std::size_t>(InputNote::length_mismatch);
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i < digits / 2; ++i) sum += static_cast<unsigned>(byte(i));
  type = byte(3);
  if (sum % 256 != 0) return static_cast<std::size_t>(InputNote::wrong_checksum);
  if (type > 5) return static_cast<std::size_t>(InputNote::unknown_type);
  const int sizes[] = {-1, 0, 2, 4, 2, 4};
  if (sizes[type] >= 0 && byte(0) != sizes[type]) return static_cast<std::size_t>(InputNote::wrong_size);
  return velnor::kInputNoteCount;
}

// What the check found in a whole run: for every kind of record fault, and
// for records after the end-of-file record and its absence, the first line
// and the number of lines, as the model above counts them.
void check_findings(const velnor::InputCheck& check, const std::string& input_bytes) {
  using velnor::InputNote;
  const std::vector<std::string> lines = input_lines(input_bytes);
  std::uint64_t first[velnor::kInputNoteCount] = {};
  std::uint64_t count[velnor::kInputNoteCount] = {};
  const auto note = [&](std::size_t kind, std::uint64_t line) {
    if (count[kind]++ == 0) first[kind] = line;
  };
  std::uint64_t end_of_file = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int type;
    const std::size_t kind = fault_of(lines[i], type);
    if (kind < velnor::kInputNoteCount) note(kind, i + 1);
    if (end_of_file != 0) {
      if (!lines[i].empty() && lines[i][0] == ':') note(static_cast<std::size_t>(InputNote::records_after_end), i + 1);
    } else if (type == 1 && (kind == velnor::kInputNoteCount ||
                             kind == static_cast<std::size_t>(InputNote::wrong_checksum))) {
      end_of_file = i + 1;
    }
  }
  if (end_of_file == 0) note(static_cast<std::size_t>(InputNote::no_end_of_file), lines.empty() ? 1 : lines.size());
  FUZZ_CHECK(check.line == lines.size());
  for (const InputNote kind : {InputNote::no_start_code, InputNote::not_hexadecimal, InputNote::length_mismatch,
                               InputNote::wrong_checksum, InputNote::unknown_type, InputNote::wrong_size,
                               InputNote::records_after_end, InputNote::no_end_of_file}) {
    const velnor::InputFinding& found = check.findings[static_cast<std::size_t>(kind)];
    FUZZ_CHECK(found.lines == count[static_cast<std::size_t>(kind)]);
    if (found.lines != 0) FUZZ_CHECK(found.line == first[static_cast<std::size_t>(kind)]);
  }
  // Overlaps and moves past the first MiB name a real line and range.
  for (const InputNote kind : {InputNote::overlap, InputNote::past_first_mebibyte}) {
    const velnor::InputFinding& found = check.findings[static_cast<std::size_t>(kind)];
    if (found.lines == 0) continue;
    FUZZ_CHECK(found.line >= 1 && found.line <= lines.size());
    if (kind == InputNote::overlap) FUZZ_CHECK(found.first <= found.last && found.other_line < found.line);
  }
}

struct Written {
  std::string read;     // the piece as read
  std::string written;  // the piece as handed to the output file
  bool segment_record;
  ConvertResult result;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velnor_fuzz::MemoryFile input("velnor-input");
  static const velnor_fuzz::MemoryFile output("velnor-output");
  static const velnor_fuzz::MemoryFile table("velnor-table");
  const auto header = [&](std::size_t at) { return at < size ? data[at] : std::uint8_t{0}; };
  const std::size_t after_header = size < 2 ? size : 2;
  std::size_t table_length = header(0) | static_cast<std::size_t>(header(1)) << 8;
  if (table_length > size - after_header) table_length = size - after_header;
  const char* const bytes = reinterpret_cast<const char*>(data) + after_header;
  const std::string table_bytes(bytes, table_length);
  const std::string input_bytes(bytes + table_length, size - after_header - table_length);
  input.set(input_bytes);
  table.set(table_bytes);
  output.set("left over from the last run\n");

  FUZZ_CHECK(velnor::open_for_reading(input_file, input.path()));
  FUZZ_CHECK(velnor::open_for_writing(output_file, output.path()));
  FUZZ_CHECK(velnor::open_for_reading(table_file, table.path()));
  // The copy loop piece by piece, each piece fenced while the library reads,
  // rewrites and writes it; on memory files nothing may fail. A record that
  // the table would make invalid is not written, and ends the copy.
  std::vector<Written> pieces;
  bool stopped = false;
  bool loaded = false;
  bool utf16 = false;
  bool joined = false;
  ConvertResult last = ConvertResult::unchanged;
  while (!stopped && read_fenced_record()) {
    Written piece{std::string(record.text, record.length), "", false, ConvertResult::unchanged};
    // The table is read at the first segment record, or start address
    // record, as the copy loop does when it checks the table.
    if (!loaded && (velnor::is_segment_record(record) || velnor::is_start_address_record(record))) {
      {
        const velnor::TableLoad load = velnor::load_conversion_table(table_file, table_piece, nullptr);
        FUZZ_CHECK(load == velnor::TableLoad::loaded || load == velnor::TableLoad::utf16 ||
                   load == velnor::TableLoad::joined_lines);
        // A UTF-16 table, or one whose lines a lone carriage return joins,
        // ends the copy before its first segment record.
        if (load != velnor::TableLoad::loaded) {
          stopped = true;
          utf16 = load == velnor::TableLoad::utf16;
          joined = load == velnor::TableLoad::joined_lines;
          break;
        }
        loaded = true;
      }
    }
    if (velnor::is_segment_record(record)) {
      piece.segment_record = true;
      velnor::SegmentDecision decision;
      piece.result = velnor::convert_segment_record(record, table_file, table_piece, decision, nullptr);
      FUZZ_CHECK(piece.result != ConvertResult::rewind_failed && piece.result != ConvertResult::read_failed);
    }
    piece.written = std::string(record.text, record.length);
    stopped = stops(piece.result);
    last = piece.result;
    if (!stopped) FUZZ_CHECK(velnor::write_text(output_file, record));
    pieces.push_back(piece);
  }
  velnor_fuzz::unfence_piece(record);
  FUZZ_CHECK(velnor::close_file(input_file));
  FUZZ_CHECK(velnor::close_file(output_file));
  FUZZ_CHECK(velnor::close_file(table_file));

  // The pieces join up to the input's text, cut as the conventions say.
  velnor_fuzz::Pieces expected;
  velnor_fuzz::expected_pieces(input_bytes, expected);
  FUZZ_CHECK(stopped ? pieces.size() <= expected.count() : pieces.size() == expected.count());
  velnor_fuzz::Pieces table_pieces;
  velnor_fuzz::expected_pieces(table_bytes, table_pieces);
  if (utf16) FUZZ_CHECK(table_pieces[0].compare(0, 2, "\xFF\xFE") == 0 || table_pieces[0].compare(0, 2, "\xFE\xFF") == 0);

  // The index against the search, the table read from a file and from a
  // pipe (whose buffer holds the largest table of this layout).
  check_index(table.path(), table_pieces, table_bytes);
  int ends[2];
  FUZZ_CHECK(::pipe(ends) == 0);
  std::size_t put = 0;
  while (put < table_bytes.size()) {
    const ssize_t done = ::write(ends[1], table_bytes.data() + put, table_bytes.size() - put);
    FUZZ_CHECK(done > 0);
    put += static_cast<std::size_t>(done);
  }
  ::close(ends[1]);
  check_index(("/proc/self/fd/" + std::to_string(ends[0])).c_str(), table_pieces, table_bytes);
  ::close(ends[0]);
  std::string expected_output;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Written& piece = pieces[i];
    FUZZ_CHECK(piece.read == expected[i]);
    const bool segment_record = piece.read.compare(0, 9, ":02000002") == 0;
    FUZZ_CHECK(piece.segment_record == segment_record);
    const Decision decision =
        segment_record ? decide(piece.read, table_pieces) : Decision{ConvertResult::unchanged, ""};
    FUZZ_CHECK(piece.result == decision.result);
    if (decision.result != ConvertResult::rewritten) {
      // Not a segment record, or one the table leaves alone: as read.
      FUZZ_CHECK(piece.written == piece.read);
    } else {
      // Only the segment and the checksum change, to hexadecimal digits only.
      FUZZ_CHECK(piece.written.size() == piece.read.size());
      FUZZ_CHECK(piece.written.compare(0, 9, piece.read, 0, 9) == 0);
      FUZZ_CHECK(piece.written.substr(9, 4) == decision.new_segment);
      FUZZ_CHECK(piece.written.compare(15, std::string::npos, piece.read, 15, std::string::npos) == 0);
      for (std::size_t at = 9; at < 15; ++at) FUZZ_CHECK(is_hex_digit(piece.written[at]));
      // An Intel HEX record's bytes, checksum included, sum to 0 modulo 256.
      unsigned sum = 0;
      for (std::size_t at = 1; at < 15; at += 2) {
        sum += hex_value(piece.written[at]) * 16 + hex_value(piece.written[at + 1]);
      }
      FUZZ_CHECK(sum % 256 == 0);
    }
    if (stops(decision.result)) break;
    expected_output += velnor_fuzz::with_crlf(piece.written);
  }
  // Every piece written once, in order, each line feed as CR LF.
  FUZZ_CHECK(output.get() == expected_output);

  // The tool's own copy loop, which moves plain lines straight from buffer to
  // buffer and writes pieces with the piece form of write_text, and checks
  // the table as it goes: the same bytes.
  static const velnor_fuzz::MemoryFile fast_output("velnor-fast-output");
  fast_output.set("left over from the last run\n");
  FUZZ_CHECK(velnor::open_for_reading(input_file, input.path()));
  FUZZ_CHECK(velnor::open_for_writing(output_file, fast_output.path()));
  FUZZ_CHECK(velnor::open_for_reading(table_file, table.path()));
  const velnor::CopyResult expected_result =
      utf16 ? velnor::CopyResult::table_utf16 : joined ? velnor::CopyResult::table_joined_lines : copy_result(last);
  FUZZ_CHECK(velnor::convert_hex_file(input_file, output_file, table_file, record, table_piece, check_finding)
                 .result == expected_result);
  FUZZ_CHECK(velnor::close_file(input_file));
  FUZZ_CHECK(velnor::close_file(output_file));
  FUZZ_CHECK(velnor::close_file(table_file));
  FUZZ_CHECK(fast_output.get() == expected_output);

  // The same copy with every line of the input checked: the same bytes, or
  // a prefix of them when a moved record lands on occupied addresses; and
  // after a complete copy, the findings of the model.
  static velnor::InputCheck input_check;
  fast_output.set("left over from the last run\n");
  FUZZ_CHECK(velnor::open_for_reading(input_file, input.path()));
  FUZZ_CHECK(velnor::open_for_writing(output_file, fast_output.path()));
  FUZZ_CHECK(velnor::open_for_reading(table_file, table.path()));
  const velnor::CopyResult checked =
      velnor::convert_hex_file(input_file, output_file, table_file, record, table_piece, check_finding, &input_check)
          .result;
  FUZZ_CHECK(velnor::close_file(input_file));
  FUZZ_CHECK(velnor::close_file(output_file));
  FUZZ_CHECK(velnor::close_file(table_file));
  if (checked == velnor::CopyResult::input_refused) {
    const std::string written = fast_output.get();
    FUZZ_CHECK(expected_output.compare(0, written.size(), written) == 0);
    FUZZ_CHECK(input_check.failed && input_check.error.line >= 1);
    FUZZ_CHECK(input_check.error.first <= input_check.error.last);
  } else if (!loaded && !stopped && input_check.segment_zero_line != 0 &&
             (checked == velnor::CopyResult::table_utf16 || checked == velnor::CopyResult::table_joined_lines)) {
    // Data before any address record lies in segment 0000: the table, which
    // no record needed, is read at the end to see whether it moves that
    // segment, and fails there.
    FUZZ_CHECK(fast_output.get() == expected_output);
  } else if (expected_result == velnor::CopyResult::complete && input_check.segment_zero_line != 0 &&
             (checked == velnor::CopyResult::no_new_segment || checked == velnor::CopyResult::invalid_new_segment ||
              checked == velnor::CopyResult::table_notation)) {
    // The same data in segment 0000, and a table line for segment 0000 that
    // holds no valid new segment: the copy, done, ends with that line's
    // error, as a record of segment 0000 would.
    FUZZ_CHECK(fast_output.get() == expected_output);
    const velnor::TableDecision zero = velnor::look_up_segment(0);
    FUZZ_CHECK(zero.line != 0);
    if (checked == velnor::CopyResult::table_notation) {
      FUZZ_CHECK(zero.other_notation);
    } else {
      FUZZ_CHECK(checked == velnor::CopyResult::no_new_segment ? !zero.complete
                                                                : zero.complete && !velnor::are_hex_digits(zero.new_segment));
    }
  } else {
    FUZZ_CHECK(checked == expected_result);
    FUZZ_CHECK(fast_output.get() == expected_output);
    if (!stopped) check_findings(input_check, input_bytes);
  }
  return 0;
}
