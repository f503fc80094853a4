#include "conversion_table.h"

#include <cstring>

#include "moves/address_moves.h"
#include "record/hex_digits.h"

namespace velnor {
namespace {

constexpr std::size_t kSegments = 65536;

// One word per old segment: the deciding line in the low bits, 0 while no
// line names the segment, and what is known of it in the high bits. A table
// of at most kMaxTableBytes characters has fewer lines than the low
// bits can count.
using Word = std::uint32_t;
constexpr Word kNoNewSegment = Word{1} << 31;  // fewer than 9 characters
constexpr Word kNotLineStart = Word{1} << 30;  // from character 128 on
constexpr Word kUsed = Word{1} << 29;          // decided a segment record
constexpr Word kStartWarned = Word{1} << 28;   // start address reported
constexpr Word kOtherNotation = Word{1} << 27;  // the line is in another notation
constexpr Word kLineBits = (Word{1} << 27) - 1;
static_assert(kMaxTableBytes + 1 <= kLineBits);

// Where a value's entries lie in the arrays below indexed by value: its
// top digit last, so that segments 4,096 paragraphs apart (0x1000, 0x2000
// ... as HEX writers use them) share a page, and so do windows that follow
// one another (0x0800, 0x0801 ... of a linear image), 16 slots apart.
std::size_t segment_slot(std::size_t segment) { return (segment & 0x0FFF) << 4 | segment >> 12; }

// Static, and touched only where the table names a segment or the input has
// one: a table of a few lines costs a few pages, a table naming every
// segment 640 KiB.
Word deciding[kSegments];
char new_segments[kSegments][kSegmentValueLength];
// The named segments in the order of their deciding lines, to report and to
// forget them again.
std::uint16_t named[kSegments];
std::size_t named_count = 0;
// Old segments that are not four hexadecimal digits (free text, or a
// segment with a typo), each with its first line, for the records whose
// segment is no hexadecimal number: kept in the order they come, chained
// from 65,536 heads by their hash, so that a table from a pipe gives the
// same decision as a file and no record searches the table again. Up to
// kMaxOtherSegments of them; past that, the old segments that did not fit
// are kept only as bits of a hash, where a clear bit rules a segment out,
// and a segment whose bit is set is searched for in the file again (a pipe
// cannot be: its record is refused).
constexpr std::size_t kMaxOtherSegments = std::size_t{1} << 20;
struct OtherSegment {
  std::uint32_t key;   // the four characters, upper-cased, as one word
  std::uint32_t line;  // the first line that begins with them
  std::uint32_t next;  // the next one of the same hash, plus 1; 0 for none
};
OtherSegment other_entries[kMaxOtherSegments];
std::uint32_t other_heads[kSegments];  // the first one of each hash, plus 1
std::size_t other_count = 0;
bool others_overflowed = false;
std::uint64_t other_segments[kSegments / 64];
// Segments of the input's segment records that no line moved: the input
// line of the first record of each (0 for none), and the segments in the
// order they came, to forget them again. Static, touched only where the
// input has such segments, and kept at their slot.
std::uint32_t unmoved_line[kSegments];
std::uint16_t unmoved[kSegments];
std::size_t unmoved_count = 0;
// The table can be repositioned, so a search from its first line is possible.
bool searchable = false;

std::size_t length_before_line_end(const LinePiece& piece) {
  if (piece.length > 0 && piece.text[piece.length - 1] == '\n') return piece.length - 1;
  return piece.length;
}

// Upper-cases a-z in the characters a table line is read by (old segment,
// separator, new segment); the free text after them is never looked at.
void to_upper_case(LinePiece& piece) {
  const std::size_t end = piece.length < kConversionLineLength ? piece.length : kConversionLineLength;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = piece.text[i];
    if (c >= 'a' && c <= 'z') piece.text[i] = static_cast<char>(c - 'a' + 'A');
  }
}

std::size_t other_segment_hash(std::uint32_t key) {
  return static_cast<std::size_t>((key * std::uint32_t{2654435761u}) >> 16);
}

// Reads the table piece by piece, with each piece's line number and a UTF-8
// byte order mark at the start of the table dropped.
struct TableCursor {
  std::uint64_t next_line;  // line of the next piece
  std::uint64_t line;       // line of the piece just read
  bool line_start;          // the piece just read starts its line
};

void start_cursor(TableCursor& cursor) {
  cursor.next_line = 1;
  cursor.line = 0;
  cursor.line_start = true;
}

bool starts_as_utf16(const LinePiece& piece) {
  return piece.length >= 2 &&
         (std::memcmp(piece.text, "\xFF\xFE", 2) == 0 || std::memcmp(piece.text, "\xFE\xFF", 2) == 0);
}

ReadResult next_table_piece(LineFile& table, LinePiece& piece, TableCursor& cursor) {
  const ReadResult read = read_piece(table, piece);
  if (read != ReadResult::piece) return read;
  if (cursor.line == 0 && piece.length >= 3 && std::memcmp(piece.text, "\xEF\xBB\xBF", 3) == 0) {
    std::memmove(piece.text, piece.text + 3, piece.length - 3 + 1);
    piece.length -= 3;
  }
  cursor.line_start = cursor.line == 0 || cursor.line != cursor.next_line;
  cursor.line = cursor.next_line;
  if (piece.length > 0 && piece.text[piece.length - 1] == '\n') ++cursor.next_line;
  return read;
}

bool names_a_segment(const LinePiece& piece) {
  return piece.length >= kSegmentValueLength && are_hex_digits(piece.text + kOldSegmentPosition);
}

// The lines in another notation that may decide a record, in table order:
// each is an error only when it does. Past kHeldNotations the rest are
// flagged without their text.
constexpr std::size_t kHeldNotations = 64;
TableNotation held_notations[kHeldNotations];
std::size_t held_notation_count = 0;

void forget_table() {
  held_notation_count = 0;
  for (std::size_t i = 0; i < named_count; ++i) deciding[segment_slot(named[i])] = 0;
  named_count = 0;
  for (std::size_t i = 0; i < unmoved_count; ++i) unmoved_line[segment_slot(unmoved[i])] = 0;
  unmoved_count = 0;
  for (std::size_t i = 0; i < other_count; ++i) other_heads[other_segment_hash(other_entries[i].key)] = 0;
  other_count = 0;
  if (others_overflowed) std::memset(other_segments, 0, sizeof other_segments);
  others_overflowed = false;
}

std::uint32_t other_key(const char* segment) {
  std::uint32_t key;
  std::memcpy(&key, segment, sizeof key);
  return key;
}

// The entry of `key`, or null.
const OtherSegment* find_other(std::uint32_t key) {
  for (std::uint32_t at = other_heads[other_segment_hash(key)]; at != 0; at = other_entries[at - 1].next) {
    if (other_entries[at - 1].key == key) return &other_entries[at - 1];
  }
  return nullptr;
}

// Keeps the old segment of a piece that is no hexadecimal number, at its
// first line.
void keep_other_segment(const char* segment, std::uint64_t line) {
  const std::uint32_t key = other_key(segment);
  if (find_other(key) != nullptr) return;
  if (other_count == kMaxOtherSegments) {
    others_overflowed = true;
    const std::size_t bit = other_segment_hash(key);
    other_segments[bit / 64] |= std::uint64_t{1} << (bit % 64);
    return;
  }
  const std::size_t hash = other_segment_hash(key);
  other_entries[other_count] = OtherSegment{key, static_cast<std::uint32_t>(line), other_heads[hash]};
  other_heads[hash] = static_cast<std::uint32_t>(++other_count);
}

void report_line(FindingReport report, TableNote note, std::uint64_t line, const char* segment,
                 const char* new_segment);

// A line whose old segment is not four hexadecimal digits, yet that reads
// as a conversion with a mistake in it: a new segment of four hexadecimal
// digits in columns 5-8 ("2OOO 4000"), or blanks before a whole conversion
// (" 2000 4000").
bool reads_as_conversion(const LinePiece& piece) {
  const std::size_t length = length_before_line_end(piece);
  if (length >= kConversionLineLength && are_hex_digits(piece.text + kNewSegmentPosition)) return true;
  std::size_t at = 0;
  while (at < length && (piece.text[at] == ' ' || piece.text[at] == '\t')) ++at;
  if (at == 0 || at + kConversionLineLength > length) return false;
  // Past column 8 the text is not upper-cased.
  char conversion[kConversionLineLength];
  for (std::size_t i = 0; i < kConversionLineLength; ++i) {
    const char c = piece.text[at + i];
    conversion[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return are_hex_digits(conversion + kOldSegmentPosition) && are_hex_digits(conversion + kNewSegmentPosition);
}

TableNotation notation_found;
std::uint64_t joined_line = 0;

bool is_hex_digit_any_case(char c) { return hex_value_of(static_cast<unsigned char>(c)) >= 0; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether a piece may be in another notation: a digit or a colon right
// after the new segment, a colon as separator, or a fifth digit in the old
// value. Most lines have blanks there, which settles them before anything
// is measured.
bool may_be_other_notation(const LinePiece& piece) {
  if (piece.length <= kConversionLineLength) return false;
  const char next = piece.text[kConversionLineLength];
  const char separator = piece.text[kNewSegmentPosition - 1];
  return (next >= '0' && next <= '9') || is_hex_digit_any_case(next) || next == ':' || separator == ':' ||
         is_hex_digit_any_case(separator);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The run of hexadecimal digits from `at` (either case): how many, and
// their value (while it fits).
std::size_t hex_run(const char* text, std::size_t length, std::size_t at, std::uint64_t& value) {
  std::size_t digits = 0;
  value = 0;
  for (; at + digits < length && is_hex_digit_any_case(text[at + digits]); ++digits) {
    if (digits < 16) value = value << 4 | static_cast<std::uint64_t>(hex_value_of(static_cast<unsigned char>(text[at + digits])));
  }
  return digits;
}

// True when a run of digits that ends at `at` ends as a number does: at a
// blank, ';', '#' or the line end.
bool ends_a_number(const char* text, std::size_t length, std::size_t at) {
  return at == length || is_blank(text[at]) || text[at] == ';' || text[at] == '#';
}

// After a colon as separator ("1000:0000 ..."): the new side written as a
// segment, alone or with its offset, after blanks and an arrow ("->", "=>",
// "to"), as "5000", "0x5000" or "5000:0000"; a word of letters is text.
bool new_side_as_address(const char* text, std::size_t length, std::uint64_t& value, std::size_t& digits) {
  std::size_t at = kConversionLineLength;
  while (at < length && (is_blank(text[at]) || text[at] == '-' || text[at] == '=' || text[at] == '>')) ++at;
  if (at + 2 < length && upper(text[at]) == 'T' && upper(text[at + 1]) == 'O' && is_blank(text[at + 2])) {
    at += 2;
    while (at < length && is_blank(text[at])) ++at;
  }
  if (at + 1 < length && text[at] == '0' && upper(text[at + 1]) == 'X') at += 2;
  digits = hex_run(text, length, at, value);
  if (digits != kSegmentValueLength) return false;
  bool decimal = false;
  for (std::size_t i = 0; i < digits; ++i) decimal = decimal || (text[at + i] >= '0' && text[at + i] <= '9');
  if (!decimal) return false;
  at += digits;
  if (at < length && text[at] == ':') {
    std::uint64_t offset;
    if (hex_run(text, length, at + 1, offset) != kSegmentValueLength) return false;
    at += 1 + kSegmentValueLength;
  }
  return at == length || is_blank(text[at]);
}

// A piece that starts its line and names an old segment (`text` as typed),
// checked for the notations that columns would misread: the ones of
// Notation, and nothing else. Where lone carriage returns have joined lines
// (`joined`), digits after the new segment are the next line's, which that
// finding tells of. Fills `found` when the line is in another notation.
bool finds_other_notation(const char* text, std::size_t length, std::uint64_t line, bool joined,
                          TableNotation& found) {
  if (length <= kConversionLineLength) return false;
  found = TableNotation{};
  found.line = line;
  found.length = length < sizeof found.text ? length : sizeof found.text;
  found.cut = length > sizeof found.text;
  std::memcpy(found.text, text, found.length);
  std::uint64_t value;
  const std::size_t old_digits = hex_run(text, length, kOldSegmentPosition, value);
  if (old_digits > kSegmentValueLength && ends_a_number(text, length, old_digits)) {
    // "10000 30000": addresses, or a window's address under --linear.
    found.notation = Notation::long_old_segment;
    found.old_value = value;
    found.old_digits = old_digits;
    std::size_t at = old_digits;
    while (at < length && is_blank(text[at])) ++at;
    found.new_digits = hex_run(text, length, at, found.new_value);
    if (!ends_a_number(text, length, at + found.new_digits)) found.new_digits = 0;
    return true;
  }
  if (old_digits != kSegmentValueLength) return false;
  found.old_value = value;
  found.old_digits = old_digits;
  const std::size_t new_digits = hex_run(text, length, kNewSegmentPosition, value);
  if (new_digits > kSegmentValueLength && ends_a_number(text, length, kNewSegmentPosition + new_digits)) {
    if (joined) return false;
    found.notation = Notation::long_new_segment;
    found.new_value = value;
    found.new_digits = new_digits;
    return true;
  }
  if (new_digits != kSegmentValueLength) return false;
  found.new_value = value;
  found.new_digits = new_digits;
  found.notation = Notation::segment_offset;
  // An offset after the new segment: a colon, four digits, and no more.
  std::uint64_t offset;
  if (text[kConversionLineLength] == ':' &&
      hex_run(text, length, kConversionLineLength + 1, offset) == kSegmentValueLength &&
      (kConversionLineLength + 5 == length || is_blank(text[kConversionLineLength + 5]))) {
    return true;
  }
  // A colon as separator, and the new side written as an address.
  const char after = text[kConversionLineLength];
  if (text[kNewSegmentPosition - 1] == ':' && (is_blank(after) || after == '-' || after == '=')) {
    std::size_t digits;
    if (new_side_as_address(text, length, value, digits)) {
      found.new_value = value;
      found.new_digits = digits;
      return true;
    }
  }
  return false;
}

// A line of two addresses, eight hexadecimal digits each, either with 0x
// or without, apart by blanks, a comma or an arrow, then the line end or a
// comment: "08008000 08044000", "0x08008000, 0x08044000 ; slot B"; blanks
// before the first are no matter.
bool reads_as_address_line(const char* text, std::size_t length, std::uint32_t& old_address,
                           std::uint32_t& new_address) {
  std::size_t at = 0;
  // Numbers, not columns: blanks before the first are no matter.
  while (at < length && is_blank(text[at])) ++at;
  const auto address = [text, length, &at](std::uint32_t& value) {
    if (at + 1 < length && text[at] == '0' && upper(text[at + 1]) == 'X') at += 2;
    std::uint64_t digits_value;
    if (hex_run(text, length, at, digits_value) != 8) return false;
    at += 8;
    value = static_cast<std::uint32_t>(digits_value);
    return true;
  };
  if (!address(old_address)) return false;
  const std::size_t separator = at;
  while (at < length && (is_blank(text[at]) || text[at] == ',' || text[at] == '-' || text[at] == '=' ||
                         text[at] == '>')) {
    ++at;
  }
  return at > separator && address(new_address) && ends_a_number(text, length, at);
}

// The window lines of a linear table, for the moves by address: each names
// its window's first address and moves it by whole windows.
void add_window_lines() {
  for (std::size_t i = 0; i < named_count; ++i) {
    const std::size_t window = named[i];
    const Word word = deciding[segment_slot(window)];
    const char* new_window = new_segments[segment_slot(window)];
    std::uint32_t shift = 0;
    if ((word & (kNoNewSegment | kOtherNotation)) == 0 && are_hex_digits(new_window)) {
      shift = static_cast<std::uint32_t>((segment_value(new_window) - window) << 16);
    }
    add_window_line(static_cast<std::uint16_t>(window), shift, word & kLineBits);
  }
}

// A finding of `note` at table line `line`, with nothing else said yet.
TableFinding table_finding(TableNote note, std::uint64_t line) {
  TableFinding finding{};
  finding.note = note;
  finding.line = line;
  return finding;
}

FindingReport repeat_report = nullptr;

void report_repeated_address(std::uint64_t line, std::uint64_t earlier_line, std::uint32_t address) {
  TableFinding finding = table_finding(TableNote::repeated_address, line);
  finding.earlier_line = earlier_line;
  finding.address = address;
  repeat_report(finding);
}

// The last repeated segment reported, so that the pieces of one long line
// that repeat it are reported once.
struct RepeatNote {
  std::uint64_t line;
  std::size_t segment;
};

// A line that writes both values with 0x ("0x1000 0x3000", "0x0800,
// 0x0804"): their digits, upper-cased, into `values`.
bool has_hex_prefixes(const LinePiece& piece, char* values) {
  const char* text = piece.text;
  const std::size_t length = length_before_line_end(piece);
  std::size_t at = 0;
  for (std::size_t value = 0; value < 2; ++value) {
    if (value == 1) {
      const std::size_t separator = at;
      while (at < length && (is_blank(text[at]) || text[at] == ',' || text[at] == '-' || text[at] == '=' ||
                             text[at] == '>' || text[at] == ':')) {
        ++at;
      }
      if (at == separator) return false;
    }
    std::uint64_t number;
    if (at + 2 > length || text[at] != '0' || upper(text[at + 1]) != 'X' ||
        hex_run(text, length, at + 2, number) != kSegmentValueLength) {
      return false;
    }
    for (std::size_t i = 0; i < kSegmentValueLength; ++i) values[value * 4 + i] = upper(text[at + 2 + i]);
    at += 2 + kSegmentValueLength;
  }
  return at == length || is_blank(text[at]) || text[at] == ';' || text[at] == '#';
}

// Takes one upper-cased piece into the index; `notation` when its line is
// in another notation (`found` says how).
void index_piece(const LinePiece& piece, const TableCursor& cursor, RepeatNote& last_repeat,
                 FindingReport report, bool notation, const TableNotation& found) {
  if (piece.length < kSegmentValueLength) return;
  if (!names_a_segment(piece)) {
    keep_other_segment(piece.text, cursor.line);
    char values[2 * kSegmentValueLength];
    if (report != nullptr && cursor.line_start && has_hex_prefixes(piece, values)) {
      report_line(report, TableNote::hex_prefixes, cursor.line, values, values + kSegmentValueLength);
    } else if (report != nullptr && cursor.line_start && reads_as_conversion(piece)) {
      report_line(report, TableNote::invalid_old_segment, cursor.line, piece.text, nullptr);
    }
    return;
  }
  const std::size_t segment = segment_value(piece.text);
  Word& word = deciding[segment_slot(segment)];
  if (word == 0) {
    word = static_cast<Word>(cursor.line);
    if (length_before_line_end(piece) < kConversionLineLength) word |= kNoNewSegment;
    if (!cursor.line_start) word |= kNotLineStart;
    if (notation) {
      word |= kOtherNotation;
      if (held_notation_count < kHeldNotations) held_notations[held_notation_count++] = found;
    }
    std::memcpy(new_segments[segment_slot(segment)], piece.text + kNewSegmentPosition, kSegmentValueLength);
    named[named_count++] = static_cast<std::uint16_t>(segment);
    return;
  }
  // The pieces of one long line share its number: a line never repeats itself.
  const std::uint64_t earlier = word & kLineBits;
  if (report == nullptr || earlier == cursor.line) return;
  if (last_repeat.line == cursor.line && last_repeat.segment == segment) return;
  last_repeat = RepeatNote{cursor.line, segment};
  TableFinding finding = table_finding(TableNote::repeated_segment, cursor.line);
  finding.earlier_line = earlier;
  std::memcpy(finding.segment, piece.text, kSegmentValueLength);
  report(finding);
}

TableDecision decision_of(std::size_t segment) {
  const Word word = deciding[segment_slot(segment)];
  TableDecision decision{word & kLineBits, (word & kNoNewSegment) == 0, {}, (word & kOtherNotation) != 0};
  std::memcpy(decision.new_segment, new_segments[segment_slot(segment)], kSegmentValueLength);
  return decision;
}

void report_line(FindingReport report, TableNote note, std::uint64_t line, const char* segment,
                 const char* new_segment) {
  TableFinding finding = table_finding(note, line);
  if (segment != nullptr) std::memcpy(finding.segment, segment, kSegmentValueLength);
  if (new_segment != nullptr) std::memcpy(finding.new_segment, new_segment, kSegmentValueLength);
  report(finding);
}

// The first line of a regular-file table that names a segment, 0 when none
// does or the table cannot be read again.
std::uint64_t first_named_line(LineFile& table, LinePiece& piece) {
  if (!rewind_file(table)) return 0;
  table.read_limit = kMaxTableBytes;
  TableCursor cursor;
  start_cursor(cursor);
  while (next_table_piece(table, piece, cursor) == ReadResult::piece) {
    to_upper_case(piece);
    if (names_a_segment(piece)) return cursor.line;
  }
  return 0;
}

// A round value: one significant digit at most (2000, F000, 0800, 0000), as
// segments and windows are chosen, not typed by accident.
bool is_round(std::size_t value) {
  std::size_t digits = 0;
  for (std::size_t shift = 0; shift < 16; shift += 4) digits += ((value >> shift) & 0xF) != 0 ? 1u : 0u;
  return digits <= 1;
}

// The segment of an unmoved segment record that `segment` is a likely typo
// of, the lowest of them; kSegments when there is none. Likely: one digit
// changed, unless both are round (2000 for F000 is another board's line,
// 2100 for 2000 a typo), or two neighbouring digits swapped (1243 for 1234).
std::size_t near_unmoved_segment(std::size_t segment) {
  std::size_t found = kSegments;
  if (unmoved_count == 0) return found;
  const auto consider = [&found, segment](std::size_t other) {
    if (other != segment && unmoved_line[segment_slot(other)] != 0 && other < found) found = other;
  };
  const bool round = is_round(segment);
  for (std::size_t shift = 0; shift < 16; shift += 4) {
    for (std::size_t digit = 0; digit < 16; ++digit) {
      const std::size_t other = (segment & ~(std::size_t{0xF} << shift)) | digit << shift;
      if (!round || !is_round(other)) consider(other);
    }
  }
  for (std::size_t shift = 0; shift < 12; shift += 4) {
    const std::size_t low = (segment >> shift) & 0xF;
    const std::size_t high = (segment >> (shift + 4)) & 0xF;
    const std::size_t other = (segment & ~(std::size_t{0xFF} << shift)) | low << (shift + 4) | high << shift;
    if (!round || !is_round(other)) consider(other);
  }
  return found;
}

}  // namespace

TableLoad load_conversion_table(LineFile& table, LinePiece& piece, FindingReport report, bool linear) {
  forget_table();
  forget_address_moves();
  searchable = rewind_file(table);
  TableCursor cursor;
  start_cursor(cursor);
  table.read_limit = kMaxTableBytes;
  bool lone_carriage_returns_reported = false;
  RepeatNote last_repeat{0, 0};
  for (;;) {
    const bool first = cursor.line == 0;
    const std::uint64_t lone_before = table.lone_carriage_returns;
    const ReadResult read = read_piece(table, piece);
    if (read == ReadResult::end) break;
    if (read == ReadResult::error) {
      return table.bytes_read > kMaxTableBytes ? TableLoad::too_long : TableLoad::read_failed;
    }
    // A table that cannot be repositioned was not checked for UTF-16 before.
    if (first && starts_as_utf16(piece)) return TableLoad::utf16;
    if (first && piece.length >= 3 && std::memcmp(piece.text, "\xEF\xBB\xBF", 3) == 0) {
      std::memmove(piece.text, piece.text + 3, piece.length - 3 + 1);
      piece.length -= 3;
    }
    cursor.line_start = first || cursor.line != cursor.next_line;
    cursor.line = cursor.next_line;
    if (piece.length > 0 && piece.text[piece.length - 1] == '\n') ++cursor.next_line;
    if (table.value_after_lone_carriage_return) {
      joined_line = cursor.line;
      return TableLoad::joined_lines;
    }
    if (!lone_carriage_returns_reported && table.lone_carriage_returns > 0 && report != nullptr) {
      report_line(report, TableNote::lone_carriage_returns, cursor.line, nullptr, nullptr);
      lone_carriage_returns_reported = true;
    }
    // Lone carriage returns in this piece joined its lines: digits after the
    // new segment are then the next line's. The notation is judged as typed.
    const bool joined = table.lone_carriage_returns > lone_before;
    if (linear && cursor.line_start) {
      std::uint32_t old_address;
      std::uint32_t new_address;
      if (reads_as_address_line(piece.text, length_before_line_end(piece), old_address, new_address)) {
        std::uint64_t earlier = 0;
        const AddressLineAdded added = add_address_line(old_address, new_address, cursor.line, earlier);
        if (added == AddressLineAdded::full) return TableLoad::too_many_addresses;
        if (added == AddressLineAdded::repeated && report != nullptr) {
          TableFinding finding = table_finding(TableNote::repeated_address, cursor.line);
          finding.earlier_line = earlier;
          finding.address = old_address;
          report(finding);
        }
        continue;
      }
    }
    TableNotation found;
    const bool notation = cursor.line_start && may_be_other_notation(piece) &&
                          finds_other_notation(piece.text, length_before_line_end(piece), cursor.line, joined, found);
    to_upper_case(piece);
    index_piece(piece, cursor, last_repeat, report, notation, found);
  }
  if (linear && address_line_count() > 0) {
    add_window_lines();
    // A window line and an address line that name one old address: the
    // later never decides. (Two address lines were told of as read.)
    repeat_report = report;
    settle_address_moves(report != nullptr ? report_repeated_address : nullptr);
  } else {
    forget_address_moves();
  }
  return TableLoad::loaded;
}

const TableNotation& table_notation() { return notation_found; }

std::uint64_t joined_table_line() { return joined_line; }

TableDecision use_segment(const char* segment, FindingReport report) {
  const std::size_t key = segment_value(segment);
  const Word word = deciding[segment_slot(key)];
  if (word != 0 && (word & kUsed) == 0) {
    deciding[segment_slot(key)] = word | kUsed;
    if ((word & kNotLineStart) != 0 && (word & kNoNewSegment) == 0 && report != nullptr) {
      report_line(report, TableNote::line_not_at_start, word & kLineBits, segment,
                  new_segments[segment_slot(key)]);
    }
  }
  const TableDecision decision = decision_of(key);
  if (decision.other_notation) {
    // What the line says, as kept; past the lines kept, its number alone.
    notation_found = TableNotation{};
    notation_found.line = decision.line;
    for (std::size_t i = 0; i < held_notation_count; ++i) {
      if (held_notations[i].line == decision.line) notation_found = held_notations[i];
    }
  }
  return decision;
}

TableDecision look_up_segment(std::uint16_t segment) { return decision_of(segment); }

OtherLookup look_up_other_segment(LineFile& table, LinePiece& piece, const char* segment,
                                  TableDecision& decision) {
  decision = TableDecision{0, false, {}, false};
  if (const OtherSegment* kept = find_other(other_key(segment))) {
    decision.line = kept->line;
    return OtherLookup::decided;
  }
  const std::size_t bit = other_segment_hash(other_key(segment));
  if (!others_overflowed || (other_segments[bit / 64] & std::uint64_t{1} << (bit % 64)) == 0) {
    return OtherLookup::decided;
  }
  if (!searchable) return OtherLookup::damaged;
  if (!rewind_file(table)) return OtherLookup::rewind_failed;
  TableCursor cursor;
  start_cursor(cursor);
  for (;;) {
    const ReadResult read = next_table_piece(table, piece, cursor);
    if (read == ReadResult::end) return OtherLookup::decided;
    if (read == ReadResult::error) return OtherLookup::read_failed;
    to_upper_case(piece);
    if (piece.length >= kSegmentValueLength &&
        std::memcmp(piece.text + kOldSegmentPosition, segment, kSegmentValueLength) == 0) {
      decision.line = cursor.line;
      decision.complete = length_before_line_end(piece) >= kConversionLineLength;
      std::memcpy(decision.new_segment, piece.text + kNewSegmentPosition, kSegmentValueLength);
      return OtherLookup::decided;
    }
  }
}

void check_start_address(const LinePiece& record, FindingReport report) {
  if (length_before_line_end(record) < kStartAddressLength || report == nullptr) return;
  char segment[kSegmentValueLength];
  record_segment(record, segment);
  if (!are_hex_digits(segment)) return;
  const std::size_t key = segment_value(segment);
  const Word word = deciding[segment_slot(key)];
  if (word == 0 || (word & (kNoNewSegment | kStartWarned | kOtherNotation)) != 0) return;
  const char* new_segment = new_segments[segment_slot(key)];
  if (!are_hex_digits(new_segment) || std::memcmp(new_segment, segment, kSegmentValueLength) == 0) return;
  deciding[segment_slot(key)] = word | kStartWarned;
  report_line(report, TableNote::start_address_kept, word & kLineBits, segment, new_segment);
}

void report_table_at_end(bool table_loaded, bool input_has_segment_records, LineFile& table, LinePiece& piece,
                         FindingReport report) {
  if (report == nullptr) return;
  if (address_line_count() > 0) {
    // Moves by address: the lines of either form whose range held no data.
    std::size_t index = 0;
    std::uint64_t line;
    std::uint32_t old_address;
    while (unused_address_line(index, line, old_address)) {
      TableFinding finding = table_finding(TableNote::unused_address, line);
      finding.address = old_address;
      report(finding);
    }
    return;
  }
  if (!table_loaded) {
    // No segment or start address record at all: a table that names
    // segments was meant for another file, or for one of type 04 records.
    const std::uint64_t line = first_named_line(table, piece);
    if (line != 0) report_line(report, TableNote::no_segment_records, line, nullptr, nullptr);
    return;
  }
  if (!input_has_segment_records) {
    if (named_count > 0) {
      report_line(report, TableNote::no_segment_records, deciding[segment_slot(named[0])] & kLineBits, nullptr,
                  nullptr);
    }
    return;
  }
  if (named_count == 0) {
    report_line(report, TableNote::no_old_segments, 0, nullptr, nullptr);
    return;
  }
  for (std::size_t i = 0; i < named_count; ++i) {
    const Word word = deciding[segment_slot(named[i])];
    if ((word & kUsed) != 0) continue;
    TableFinding finding = table_finding(TableNote::unused_line, word & kLineBits);
    byte_to_hex_pair(static_cast<std::uint8_t>(named[i] >> 8), finding.segment);
    byte_to_hex_pair(static_cast<std::uint8_t>(named[i] & 0xFF), finding.segment + 2);
    const std::size_t near = near_unmoved_segment(named[i]);
    if (near < kSegments) {
      byte_to_hex_pair(static_cast<std::uint8_t>(near >> 8), finding.near_segment);
      byte_to_hex_pair(static_cast<std::uint8_t>(near & 0xFF), finding.near_segment + 2);
      finding.near_line = unmoved_line[segment_slot(near)];
    }
    report(finding);
  }
}

void note_unmoved_record(const LinePiece& record, std::uint64_t input_line) {
  if (length_before_line_end(record) < kSegmentRecordLength) return;
  char segment[kSegmentValueLength];
  record_segment(record, segment);
  if (!are_hex_digits(segment)) return;
  const std::size_t key = segment_value(segment);
  std::uint32_t& line = unmoved_line[segment_slot(key)];
  if (line != 0) return;
  line = input_line <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(input_line) : 0xFFFFFFFFu;
  unmoved[unmoved_count++] = static_cast<std::uint16_t>(key);
}

bool starts_as_utf16(LineFile& table, LinePiece& table_piece) {
  if (!rewind_file(table) || read_piece(table, table_piece) != ReadResult::piece) return false;
  return starts_as_utf16(table_piece);
}

}  // namespace velnor
