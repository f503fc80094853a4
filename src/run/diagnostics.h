// Reasons and warnings on standard error, the one place that formats them,
// in the forms compilers use so that editors can jump to a table line:
//
//   table.dat:3: error: new segment ' 300' is not four hexadecimal digits
//   table.dat:5: warning: ...
//   in.hex:3:10: warning: character 'G' is not a hexadecimal digit (1 line in all)
//   VELNOR: out.hex: cannot write: No space left on device
//
// Paths are shown whole, as given on the command line, with control
// characters, DEL and bytes that are no UTF-8 as \xNN. Lines are held back
// and written, with a count of the warnings past the first 20, by
// finish_diagnostics, before the outcome message on standard output.
//
// Errors are always shown. Of the warnings, those about the image come
// first, then those about the table, and the cap of 20 cuts from the end:
// what is cut never depends on the order in which findings came. Table
// lines that move nothing are summed up: a line whose old segment is one
// digit away from a segment of the input that nothing moved is always shown
// (a likely typo); of the others up to three are shown, and more become one
// line with their count and the first of them (a table for several files).
#pragma once

#include <cstddef>
#include <cstdint>

#include "options.h"
#include "convert/convert_hex_file.h"
#include "image/input_check.h"
#include "image/move_figures.h"
#include "segment/conversion_table.h"
#include "segment/segment_record.h"
#include "textfile/line_file.h"

namespace velnor {

// "VELNOR: path: what: the system's reason for `error`".
void report_file_error(const PathChar* path, const char* what, int error);

// The argument at fault on a wrong command line, as `options` tells it:
//   VELNOR: unknown option '--strcit'; did you mean '--strict'?
// Nothing when no argument is at fault (a wrong number of files).
void report_command_line_fault(const RunOptions& options);

// InputHexFile, which could not be opened, is named like an option: three
// arguments are always the three files, so a file was left out.
void report_missing_file(const PathChar* argument);

// "VELNOR: path: reason", for a reason of the tool's own.
void report_file_problem(const PathChar* path, const char* reason);

// The deciding table line's new segment, the four characters at
// `new_segment`, is no hexadecimal number.
void report_invalid_new_segment(const PathChar* table_path, std::uint64_t line, const char* new_segment);

// A table line writes its segments in a notation the table does not take,
// with what to write instead.
void report_table_notation(const PathChar* table_path, const TableNotation& found);

// --list without --linear of an input whose type 04 record of window
// `window` table line `line` names: the hint to list with --linear.
void report_windows_without_linear(const PathChar* table_path, std::uint64_t line, std::uint16_t window);

// The table's lines end with a carriage return alone, which joins line
// `line` to the one before.
void report_table_line_ends(const PathChar* table_path, std::uint64_t line);

// The deciding table line ends before the new segment of `segment`.
void report_no_new_segment(const PathChar* table_path, std::uint64_t line, const char* segment);

// A segment record that a table line would rewrite is damaged: its digits
// or its checksum, as `check` says.
void report_damaged_record(const PathChar* input_path, std::uint64_t line, const LinePiece& record,
                           const SegmentRecordCheck& check);

// A finding of the copy loop as a warning; the table code reports each
// once. Held, and shown after the findings of the input check (or by
// finish_diagnostics). Needs set_finding_paths first.
// A damaged record at input line `line` that a move by address cannot
// move without hiding the damage (*damaged_data*, *damaged_address*) or at
// all (*unreadable_data*).
void report_damaged_data(const PathChar* input_path, std::uint64_t line, CopyResult result);

void report_table_finding(const TableFinding& finding);
void set_finding_paths(const PathChar* input_path, const PathChar* table_path);

// The warnings of the input check, one for each kind of finding at its
// first line with the number of lines that had it, in line order, then the
// held table findings. The findings of the input's end (no end-of-file
// record, data after a Ctrl-Z) only when `input_complete`. `check` must
// outlive the diagnostics: the table findings' hints read it.
void report_input_findings(const PathChar* input_path, const InputCheck& check, bool input_complete);

// The error that stopped the input check: a data record on occupied
// addresses where a move is involved, or an input that is no Intel HEX file.
void report_input_error(const PathChar* input_path, const InputFinding& error);

// A table line that moves nothing and is no likely typo, in a table shared
// by several files (--shared-table): counted, never warned of.
void count_line_for_other_files();

// "VELNOR: 500 table lines moved nothing here (--shared-table)", with the
// count of count_line_for_other_files, for --verbose.
void report_lines_for_other_files();

// A warning when a Ctrl-Z ended the table and more than padding (CR, LF, blanks,
// Ctrl-Z, NUL) followed it, with the number of bytes not read.
void report_table_after_ctrl_z(const PathChar* table_path, const LineFile& table);

// What each table line moved, after a complete run: one line for each
// old segment moved, in the order of the table's lines,
//   table.dat:1: 1000 -> 3000: 2 records, 0x10000-0x1FFFF -> 0x30000-0x3FFFF
// then the totals. No warnings, and never cut.
void report_moves(const PathChar* table_path, const MoveFigures& figures);

// Writes the held lines to standard error, which stays open.
void finish_diagnostics();

// "VELNOR: standard output: cannot write: the system's reason for `error`",
// written at once: the outcome message itself was lost. After
// finish_diagnostics.
void report_standard_output_error(int error);

// Standard error is a file of the run: nothing more is written to it.
void refuse_standard_error();

// The table names type 04 values: messages speak of windows and linear
// address records instead of segments and segment records.
void describe_linear_records();

// From here on every warning is shown as an error ("file:line: error: ..."),
// for a run in which a warning fails as an error does.
void treat_warnings_as_errors();

// True when a warning has been reported (shown or only counted).
[[nodiscard]] bool warnings_reported();

}  // namespace velnor
