// The conversion information file, read once into an index.
//
// At the first segment or start address record the table is read from its
// start to its end, once, and never again: what each of the 65,536 old
// segments of four hexadecimal digits resolves to is kept in fixed memory,
// so that a record costs the same whatever the table's size, and a table
// from a pipe works as a file does. For each old segment the index holds
// the first deciding line, as a search from the first line would find it:
//
//   - lines are counted from 1 by their line feeds, as an editor counts them;
//   - a UTF-8 byte order mark at the very start of the table is skipped;
//   - a line longer than 127 characters is read as pieces of 127, and each
//     piece counts as a line of its own (with the number of the line it
//     belongs to);
//   - a-z in columns 0-8 are upper-cased before anything is compared.
//
// The memory is static and only the pages of the old segments that the
// table names are ever touched. Old segments that are not four hexadecimal
// digits are kept apart, for the records whose segment is damaged: see
// look_up_other_segment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment/segment_record.h"
#include "textfile/line_file.h"

namespace velnor {

// Longer tables are refused, so that an endless one (/dev/zero, or endless
// carriage returns, which are dropped) ends: every byte read counts.
inline constexpr std::uint64_t kMaxTableBytes = std::uint64_t{64} << 20;

enum class TableLoad {
  loaded,          // the whole table was read
  read_failed,     // the platform refused a read; the file's error says why
  utf16,           // the table starts with a UTF-16 byte order mark
  too_long,        // more than kMaxTableBytes bytes
  too_many_addresses,  // more than kMaxAddressLines lines name addresses
                       // (a linear table)
  joined_lines,    // a carriage return alone ends a line before another that
                   // names a segment (classic Mac OS line ends): dropped, it
                   // would join the two (joined_table_line says where)
};

// The table line where load_conversion_table found *joined_lines*.
std::uint64_t joined_table_line();

// A line whose old segment is four hexadecimal digits but that writes the
// move in a notation the table does not take, so that it cannot be read as
// the table means it: by columns it would move the segment somewhere else
// than its writer meant. Everything else after the new segment is free
// text ("1000:3000 added by me", "1000 3000: code segment").
enum class Notation : std::uint8_t {
  long_new_segment,  // a new value of five or more hexadecimal digits that
                     // ends at a blank, ';', '#' or the line end: "1000 50000"
  long_old_segment,  // the same on the old side: "10000 30000", "08000000 08040000"
  segment_offset,    // an offset after the new segment ("1000 3000:0100"), or
                     // segment:offset on both sides ("1000:0000 5000:0000",
                     // "1000:0000 -> 5000")
};

struct TableNotation {
  Notation notation;
  std::uint64_t line;
  // The line's start as typed, at most 24 characters, how many, and
  // whether the line goes on past them.
  char text[24];
  std::size_t length;
  bool cut;
  // The line's own numbers: the old and the new value as written (in
  // `*_digits` hexadecimal digits, 0 when there is none), to say what to
  // write instead; the table's mode decides how they read.
  std::uint64_t old_value;
  std::size_t old_digits;
  std::uint64_t new_value;
  std::size_t new_digits;
};

// The line in another notation that decided a record and stopped the copy.
// Such a line is an error only where it decides a record of the input: a
// line meant for other files is never refused for its notation.
const TableNotation& table_notation();

// Reads the whole table into the index, from its start when it can be
// repositioned, else from where it stands (nothing has read it before).
// Reports, with `report` (which may be null), lines that repeat an earlier
// line's old segment (once per line and segment) and the first run of
// carriage returns that no line feed ends. Forgets any table read before.
//
// For a linear image (`linear`), a line of two addresses of eight
// hexadecimal digits ("08008000 08044000") is a move by address
// (moves/address_moves.h), not a line of the window its first four digits
// spell; once the table is read, its address lines and window lines are the
// moves by address when it has any address line, else there are none.
[[nodiscard]] TableLoad load_conversion_table(LineFile& table, LinePiece& table_piece, FindingReport report,
                                              bool linear = false);

// What a line decides for one old segment.
struct TableDecision {
  std::uint64_t line;   // the deciding line, 0 when no line names the segment
  bool complete;        // the line holds the four characters of a new segment
  char new_segment[4];  // complete: columns 5-8, upper-cased, as read
  bool other_notation;  // the line writes the move in another notation
                        // (use_segment makes it table_notation())
};

// The decision for `segment`, four upper-case hexadecimal digits, for a
// segment record: marks the line as used and reports, the first time, a
// deciding piece that is not the start of its line.
TableDecision use_segment(const char* segment, FindingReport report);

// The decision for `segment` as use_segment gives it, without marking the
// line as used or reporting anything.
TableDecision look_up_segment(std::uint16_t segment);

enum class OtherLookup {
  decided,        // `decision` says what the table decides
  damaged,        // the table cannot be searched again (not a regular file)
                  // and may name the segment: the record is to be refused
  rewind_failed,  // the table cannot be read again from its start
  read_failed,    // the platform refused a read of the table
};

// The decision for a segment that is not four hexadecimal digits, as a
// segment record with damaged digits has: the first line that begins with
// it, kept as the table was read, for a file and a pipe alike. Only a table
// with more than a million such distinct line starts keeps the rest as a
// 65,536-bit filter: when the filter cannot rule the segment out, a regular
// file is searched from its first line (exact), and any other table, which
// cannot be read again, gives *damaged*. A record whose segment is no
// hexadecimal number is never rewritten: when a line names it, the record
// is refused as damaged, whatever the line holds.
OtherLookup look_up_other_segment(LineFile& table, LinePiece& table_piece, const char* segment,
                                  TableDecision& decision);

// A segment record of input line `input_line` that no table line moves:
// kept, the first line for each segment, to tell a typo in the table from a
// line meant for another file. Records shorter than 15 characters and
// segments that are not four hexadecimal digits are left out.
void note_unmoved_record(const LinePiece& record, std::uint64_t input_line);

// Reports a start address record whose CS a table line moves to another
// valid segment, once per segment. Whatever the table does, the record
// stays as it is.
void check_start_address(const LinePiece& record, FindingReport report);

// The findings of a complete run: the lines that decided no segment record
// (each with the unmoved segment of the input one digit away, if any),
// a table without an old segment of four hexadecimal digits, and an input
// without segment records though the table names segments. When the table
// was not loaded in this run (no segment or start address record), a
// regular file is read to its first named segment to tell; any other table
// is left unread.
void report_table_at_end(bool table_loaded, bool input_has_segment_records, LineFile& table,
                         LinePiece& table_piece, FindingReport report);

// True when the table starts with a UTF-16 byte order mark (FF FE or FE FF),
// as a table saved as "Unicode" does: its lines can never match. Reads the
// table's first piece into `table_piece`. A table that cannot be read again
// from its start is not looked at, and counts as no UTF-16.
bool starts_as_utf16(LineFile& table, LinePiece& table_piece);

}  // namespace velnor
