// Findings of the table: the errors of a deciding line, and the warnings
// the copy loop reports, held so that they follow those of the input.
#include "diagnostics.h"
#include "message_text.h"

namespace velnor {

using namespace message;

// Emits one error at the table line that decides a row, quoting the new value as written and
// saying it is not four hexadecimal digits; run_listing's report_row_decision calls it once per
// deciding line.
void report_invalid_new_segment(const PathChar* path, std::uint64_t table_line, const char* new_segment) {
  Line line{};
  start_file_line(line, path, table_line, "error");
  add(line, "new ");
  add(line, value_word());
  add_quoted(line, new_segment);
  add(line, " is not four hexadecimal digits");
  emit(line);
}

namespace {

// A number of the line as the table's value it means: four digits as they
// are; five (a segment's address) or up to eight (a window's, under
// --linear) when they give a whole paragraph or window. False when it
// gives none.
bool value_meant(std::uint64_t number, std::size_t digits, std::uint16_t& value) {
  // Four digits are taken as the value itself: '1000' gives 0x1000. Any other length must reach
  // past four digits and name a whole unit, its low bits zero.
  if (digits == kSegmentValueLength) {
    value = static_cast<std::uint16_t>(number);
    return true;
  }
  // Five digits name a segment's address, whose low four bits must be zero (0x12340 gives 0x1234,
  // 0x12345 gives none); under --linear up to eight digits name a window, whose low sixteen bits
  // must be zero (0x08040000 gives 0x0804).
  const unsigned shift = linear_mode ? 16 : 4;
  if (digits < kSegmentValueLength || digits > (linear_mode ? 8u : 5u) ||
      number % (std::uint64_t{1} << shift) != 0) {
    return false;
  }
  value = static_cast<std::uint16_t>(number >> shift);
  return true;
}

// ": write '1000 5000'", from the line's own numbers, when both say one.
void add_suggestion(Line& line, const TableNotation& found) {
  // Both numbers must mean a value; if either does not, nothing is added and the message ends with
  // its explanation alone.
  std::uint16_t old_value;
  std::uint16_t new_value;
  if (!value_meant(found.old_value, found.old_digits, old_value) ||
      !value_meant(found.new_value, found.new_digits, new_value)) {
    return;
  }
  add(line, ": write '");
  add_segment_value(line, old_value);
  add(line, " ");
  add_segment_value(line, new_value);
  add(line, "'");
}

}  // namespace

// Quotes the offending line with trailing blanks and tabs trimmed, marks a quote that holds only
// the start of a longer line, and falls back to 'this line' when nothing is left to quote. Then
// explains the notation found, with a rewrite where the line's numbers allow one.
void report_table_notation(const PathChar* path, const TableNotation& found) {
  Line line{};
  start_file_line(line, path, found.line, "error");
  std::size_t length = found.length;
  while (length > 0 && (found.text[length - 1] == ' ' || found.text[length - 1] == '\t')) --length;
  if (length > 0 || found.cut) {
    add_quoted(line, found.text, length);
    if (found.cut) add(line, " (the start of the line)");
  } else {
    add(line, "this line");
  }
  switch (found.notation) {
    // The suggestion here also shows the new number as an address: old '1000' and new '20000'
    // (five digits) give "for the segment of address 0x20000 write '1000 2000'". No suggestion is
    // added when either number means no value.
    case Notation::long_new_segment: {
      add(line, linear_mode ? ": more digits follow the new window; a window is four hexadecimal digits"
                            : ": more digits follow the new segment; a segment is four hexadecimal digits");
      std::uint16_t new_value;
      std::uint16_t old_value;
      if (value_meant(found.new_value, found.new_digits, new_value) &&
          value_meant(found.old_value, found.old_digits, old_value)) {
        add(line, linear_mode ? ": for the window of address " : ": for the segment of address ");
        add_address(line, static_cast<std::uint32_t>(found.new_value));
        add(line, " write '");
        add_segment_value(line, old_value);
        add(line, " ");
        add_segment_value(line, new_value);
        add(line, "'");
      }
      break;
    }
    // The old value is written as an address; add_suggestion rewrites both sides when each gives a
    // whole segment or window.
    case Notation::long_old_segment:
      add(line, linear_mode ? ": the windows are written as addresses; a window is four hexadecimal digits"
                            : ": the segments are written as addresses; a segment is four hexadecimal digits");
      add_suggestion(line, found);
      break;
    // The line is written as segment:offset; the suggestion is built from the line's numbers in
    // the same way.
    case Notation::segment_offset:
      add(line, linear_mode ? " is written as segment:offset; the table takes the windows alone"
                            : " is written as segment:offset; the table takes the segments alone");
      add_suggestion(line, found);
      break;
  }
  emit(line);
}

// A warning, not an error: without --linear the named type 04 window is left alone, and the hint
// points to a listing with --linear.
void report_windows_without_linear(const PathChar* path, std::uint64_t table_line, std::uint16_t window) {
  Line line{};
  start_file_line(line, path, table_line, "warning");
  add(line, "this line names window ");
  add_segment_value(line, window);
  add(line, " of the input's type 04 records, which only --linear moves: list with --list --linear");
  emit(line);
}

// Carriage returns alone join the whole table into one line, so this error goes with a table that
// is not read at all (TableLoad::joined_lines).
void report_table_line_ends(const PathChar* path, std::uint64_t table_line) {
  Line line{};
  start_file_line(line, path, table_line, "error");
  add(line, "lines end with a carriage return alone (classic Mac OS line ends), which joins the table's lines "
            "into one line; save the table with LF or CR LF line ends");
  emit(line);
}

// The line ends before its 9th character, so no new value follows the old one; the old value is
// quoted as given by the caller.
void report_no_new_segment(const PathChar* path, std::uint64_t table_line, const char* segment) {
  Line line{};
  start_file_line(line, path, table_line, "error");
  add(line, "no new ");
  add(line, value_word());
  add(line, "for ");
  add(line, value_word());
  add_quoted(line, segment);
  add(line, ": the line ends before its 9th character");
  emit(line);
}

namespace {

// Held table findings: shown after those of the input, so that what the
// cap cuts never depends on the order in which they came. Only as many as
// can be shown are kept; the rest are counted.
TableFinding held[kShownWarnings];
// Findings kept in held, filled in arrival order up to the cap.
std::size_t held_count = 0;
// Counted so that show_table_findings can add them to the warnings as cut.
std::size_t held_past = 0;  // not kept: beyond the cap whatever comes first
// Lines that move nothing, though a segment of the input one digit away
// stays unmoved: each is shown, past the cap too.
constexpr std::size_t kHeldNearMisses = 64;
// Unused lines that have a near segment of the input; only the first kHeldNearMisses are kept,
// while near_miss_count keeps counting.
TableFinding near_misses[kHeldNearMisses];
std::size_t near_miss_count = 0;
// Other lines that move nothing: up to three are shown, more are summed up
// in one line with the first of them (a table shared by several files).
constexpr std::size_t kShownUnused = 3;
// Only the first three unused lines are kept; unused_count counts them all, and unused[0] heads
// the summary line.
TableFinding unused[kShownUnused];
std::size_t unused_count = 0;
// Makes show_table_findings print the held findings only once.
bool table_findings_shown = false;

// The hint of no_segment_records: a file of type 04 records below the first
// MiB can be converted to segment records; data past it cannot be
// addressed by them at all.
void add_no_segment_records_hint(Line& line) {
  // Says nothing when no image has been recorded. Under --linear it only points to segment records
  // the run leaves alone; otherwise it can add both the reach past the first MiB and the --linear
  // hint.
  if (image == nullptr) return;
  if (linear_mode) {
    if (image->other_values_seen) add(line, "; the input has segment records (type 02), which the table moves without --linear");
    return;
  }
  if (image->data_past_first_mebibyte) {
    add(line, "; its data reaches ");
    add_address(line, image->past_first_mebibyte);
    add(line, ", past the first MiB, which segment records cannot address");
  }
  if (image->linear_records) {
    add(line, "; its type 04 records are moved with --linear, the table naming their windows ('0800 0804' moves "
              "0x08000000 to 0x08040000)");
  }
}

// "; the input's type 04 records have window 0800: add --linear", where a
// line that moves nothing names a value of the other type of address record.
void add_mode_hint(Line& line, const char* value) {
  // Adds the hint only when the unused value is four hex digits and the other type of address
  // record in the image carries that same value.
  if (image == nullptr || !are_hex_digits(value) ||
      !other_type_has(*image, static_cast<std::uint16_t>(segment_value(value)))) {
    return;
  }
  add(line, linear_mode ? "; the input's segment records (type 02) have segment " : "; the input's type 04 records have window ");
  add_segment(line, value);
  add(line, linear_mode ? ": without --linear the table moves them" : ": add --linear");
}

// Builds one warning for a held finding. Most start at their table line; no_old_segments starts at
// the table file and no_segment_records at the input file, since neither belongs to one line.
void show_table_finding(const TableFinding& finding) {
  Line line{};
  switch (finding.note) {
    case TableNote::repeated_segment:
      start_table_line(line, finding.line, "warning");
      add(line, value_word());
      add_segment(line, finding.segment);
      add(line, " is already taken by line ");
      add_number(line, finding.earlier_line);
      add(line, "; this line is never used");
      break;
    case TableNote::unused_address:
      start_table_line(line, finding.line, "warning");
      add(line, "no data of ");
      add_path(line, input_path);
      add(line, " lies in this line's range from ");
      add_address(line, finding.address);
      add(line, "; this line moves nothing");
      break;
    case TableNote::repeated_address:
      start_table_line(line, finding.line, "warning");
      add(line, "address ");
      add_address(line, finding.address);
      add(line, " is already taken by line ");
      add_number(line, finding.earlier_line);
      add(line, "; this line is never used");
      break;
    case TableNote::start_address_kept:
      start_table_line(line, finding.line, "warning");
      add(line, "the start address record's CS ");
      add_segment(line, finding.segment);
      add(line, " stays as it is, though this line moves segment ");
      add_segment(line, finding.segment);
      add(line, " to ");
      add_segment(line, finding.new_segment);
      add(line, " (--move-start moves it too)");
      break;
    case TableNote::start_address_in_data:
      start_table_line(line, finding.line, "warning");
      add(line, "the start address ");
      add_start_address(line, finding.segment, finding.ip);
      add(line, " points into data of ");
      add_path(line, input_path);
      add(line, ":");
      add_number(line, finding.data_line);
      // Data that no line moves: the start address stays, and the message ends here without the
      // move details below.
      if (!finding.moved) {
        add(line, ", which no table line moves: it stays as it is, though this line moves segment ");
        add_segment(line, finding.segment);
        add(line, " to ");
        add_segment(line, finding.value_segment);
        break;
      }
      add(line, ", which this line moves");
      // Three outcomes: moved with the data, reachable but left for --move-start, or out of reach;
      // the first two show the new start address.
      if (finding.moved_here) {
        add(line, ": moved to ");
      } else if (finding.reachable) {
        add(line, "; it stays as it is (--move-start moves it to ");
      } else {
        add(line, linear_mode ? "; it stays as it is (the data's new place lies past 4 GiB)"
                              : "; it stays as it is (no CS reaches the data's new place with this IP)");
      }
      if (finding.moved_here || finding.reachable) {
        add_start_address(line, finding.new_segment, finding.new_ip);
        if (!finding.moved_here) add(line, ")");
      }
      if (finding.value_line != 0) {
        add(line, "; line ");
        add_number(line, finding.value_line);
        add(line, ", which names its CS, moves segment ");
        add_segment(line, finding.segment);
        add(line, " to ");
        add_segment(line, finding.value_segment);
        // When the data moved the start address, the line that names its CS is overruled;
        // otherwise only the other move is named.
        add(line, finding.moved_here ? ", which the data overrules" : "");
      }
      break;
    case TableNote::line_not_at_start:
      start_table_line(line, finding.line, "warning");
      add(line, value_word());
      add_segment(line, finding.segment);
      add(line, " is moved to ");
      add_segment(line, finding.new_segment);
      add(line, " by text from character 128 on of this line: lines are read 127 characters at a time");
      break;
    case TableNote::unused_line:
      start_table_line(line, finding.line, "warning");
      add(line, "no ");
      add(line, record_word());
      add(line, "has ");
      add(line, value_word());
      add_segment(line, finding.segment);
      add(line, "; this line moves nothing");
      add_mode_hint(line, finding.segment);
      if (finding.near_line != 0) {
        add(line, ", yet ");
        add(line, value_word());
        add_segment(line, finding.near_segment);
        add(line, " of ");
        add_path(line, input_path);
        add(line, ":");
        add_number(line, finding.near_line);
        // Counts the positions at which the two four-digit values differ: exactly one is worded as
        // a one-digit typo, any other count as two swapped digits.
        int differ = 0;
        for (std::size_t i = 0; i < kSegmentValueLength; ++i) differ += finding.segment[i] != finding.near_segment[i];
        add(line, differ == 1 ? ", one digit away, is not moved: a typo?" : ", two digits swapped, is not moved: a typo?");
      }
      break;
    case TableNote::no_old_segments:
      start_file_warning(line, table_path);
      add(line, "no line begins with an old ");
      add(line, value_word());
      add(line, linear_mode ? "of four hexadecimal digits, as in '0800 0804'; nothing was moved"
                            : "of four hexadecimal digits, as in '1000 2000'; nothing was moved");
      break;
    case TableNote::no_segment_records:
      start_file_warning(line, input_path);
      add(line, linear_mode ? "no linear address record (type 04) to move, though line "
                            : "no segment record (type 02) to move, though line ");
      add_number(line, finding.line);
      add(line, " of ");
      add_path(line, table_path);
      add(line, " names a ");
      add(line, linear_mode ? "window" : "segment");
      add_no_segment_records_hint(line);
      break;
    case TableNote::hex_prefixes:
      start_table_line(line, finding.line, "warning");
      add(line, "the values are written with 0x, which the table does not take: write '");
      add_segment(line, finding.segment);
      add(line, " ");
      add_segment(line, finding.new_segment);
      add(line, "'; this line moves nothing");
      break;
    case TableNote::invalid_old_segment:
      start_table_line(line, finding.line, "warning");
      add(line, "old ");
      add(line, value_word());
      add_quoted(line, finding.segment);
      add(line, " is not four hexadecimal digits; this line moves nothing");
      break;
    case TableNote::lone_carriage_returns:
      start_table_line(line, finding.line, "warning");
      add(line, "carriage returns that no line feed follows join lines here (classic Mac OS line ends); "
                "save the table with LF or CR LF line ends");
      break;
  }
  emit(line);
}

// "table.dat:1: warning: no segment record has segment 0000, nor those of
// 198 more lines; these 199 lines move nothing"
void show_unused_summary() {
  // Stands in for more than three unused lines, naming the first: 199 unused lines give "nor those
  // of 198 more lines; these 199 lines move nothing".
  Line line{};
  start_table_line(line, unused[0].line, "warning");
  add(line, "no ");
  add(line, record_word());
  add(line, "has ");
  add(line, value_word());
  add_segment(line, unused[0].segment);
  add(line, ", nor those of ");
  add_number(line, unused_count - 1);
  add(line, " more lines; these ");
  add_number(line, unused_count);
  add(line, " lines move nothing (a table for other files too?)");
  emit(line);
}

}  // namespace

namespace message {

// The held table findings, once: as many as the cap leaves room for, the
// likely typos always.
void show_table_findings() {
  // Runs once. Each held finding counts as a warning but is shown only while the count stays
  // within kShownWarnings; held_past then adds those never kept, so they count as cut.
  if (table_findings_shown) return;
  table_findings_shown = true;
  for (std::size_t i = 0; i < held_count; ++i) {
    if (++warnings <= kShownWarnings) show_table_finding(held[i]);
  }
  warnings += held_past;
  // Shown past the cap too, and then not counted as cut.
  for (std::size_t i = 0; i < near_miss_count && i < kHeldNearMisses; ++i) {
    if (warnings < kShownWarnings) ++warnings;
    show_table_finding(near_misses[i]);
  }
  // Near misses beyond those kept were never stored; they only add to the count.
  if (near_miss_count > kHeldNearMisses) warnings += near_miss_count - kHeldNearMisses;
  // More than three unused lines cost one warning, for the summary; three or fewer are shown one
  // by one, each counted.
  if (unused_count > kShownUnused) {
    if (++warnings <= kShownWarnings) show_unused_summary();
  } else {
    for (std::size_t i = 0; i < unused_count; ++i) {
      if (++warnings <= kShownWarnings) show_table_finding(unused[i]);
    }
  }
}

}  // namespace message

// Sorts a finding into its store: unused lines with a near segment go to near_misses, other unused
// lines to unused, and the rest to held until the cap fills, after which only held_past grows.
// Each store keeps counting past its room.
void report_table_finding(const TableFinding& finding) {
  if (finding.note == TableNote::unused_line && finding.near_line != 0) {
    if (near_miss_count < kHeldNearMisses) near_misses[near_miss_count] = finding;
    ++near_miss_count;
  } else if (finding.note == TableNote::unused_line) {
    if (unused_count < kShownUnused) unused[unused_count] = finding;
    ++unused_count;
  } else if (held_count < kShownWarnings) {
    held[held_count++] = finding;
  } else {
    ++held_past;
  }
}

namespace {
// How many table lines moved nothing in this file; reported by report_lines_for_other_files.
std::uint64_t lines_for_other_files = 0;
}  // namespace

void count_line_for_other_files() { ++lines_for_other_files; }

// One summary line, singular for a count of 1: "VELNOR: 1 table line moved nothing here
// (--shared-table)".
void report_lines_for_other_files() {
  Line line{};
  add(line, "VELNOR: ");
  add_number(line, lines_for_other_files);
  add(line, lines_for_other_files == 1 ? " table line moved" : " table lines moved");
  add(line, " nothing here (--shared-table)");
  emit(line);
}

// Warns only when a Ctrl-Z was seen and bytes after it were more than padding. It counts as a
// warning and is dropped once the count passes kShownWarnings.
void report_table_after_ctrl_z(const PathChar* path, const LineFile& table) {
  if (!table.ctrl_z_seen || !table.after_ctrl_z_not_padding) return;
  if (++warnings > kShownWarnings) return;
  Line line{};
  add_path(line, path);
  add(line, ": ");
  add(line, warning_word("warning"));
  add(line, ": ");
  // A cut count is shown as a lower bound, "more than N bytes"; one uncut byte is written as "1
  // byte".
  if (table.after_ctrl_z_cut) add(line, "more than ");
  add_number(line, table.after_ctrl_z);
  add(line, table.after_ctrl_z == 1 && !table.after_ctrl_z_cut ? " byte" : " bytes");
  add(line, " after the Ctrl-Z were not read");
  emit(line);
}

}  // namespace velnor
