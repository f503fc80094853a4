#include "run_conversion.h"

#include <cerrno>

#include "diagnostics.h"
#include "options.h"
#include "process.h"
#include "run_listing.h"
#include "convert/convert_hex_file.h"
#include "image/line_finder.h"
#include "segment/conversion_table.h"
#include "segment/segment_record.h"

namespace velnor {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = -1;

// The second usage line starts with the Shift_JIS bytes of the character for
// "example"; they are written raw.
constexpr char kUsage[] =
    "VELNOR InputHexFile OutputHexFile ConvertInformationFile\n"
    "\x97\xE1>VELNOR TEST.HEX _TEST.HEX VELNOR.DAT\n";

// `VELNOR --help` (and `VELNOR /?` on Windows): plain ASCII, at most 79
// columns.
constexpr char kHelp[] =
    "VELNOR moves a program image in an Intel HEX file to other segments: it copies\n"
    "the file and rewrites each segment record (type 02) that the table names.\n"
    "\n"
    "Usage: VELNOR InputHexFile OutputHexFile ConvertInformationFile\n"
    "       VELNOR options [--] InputHexFile OutputHexFile ConvertInformationFile\n"
    "       VELNOR --list [--linear] InputHexFile [ConvertInformationFile]\n"
    "                          the file's address records and their data's\n"
    "                          ranges, with a table where each range goes\n"
    "       VELNOR --help      this text (also VELNOR /? on Windows)\n"
    "       VELNOR --version   the version and the license\n"
    "\n"
    "A - as InputHexFile (or as the table) reads standard input, as OutputHexFile\n"
    "writes standard output, and the message then goes to standard error:\n"
    "  srec_cat app.srec -o - -intel | VELNOR - - VELNOR.DAT > app.hex\n"
    "\n"
    "Options, in any order before the three files; -- ends them:\n"
    "  --strict        every warning is an error: Illegal End, OutputHexFile as it\n"
    "                  was\n"
    "  --verbose       after a complete run, for each table line that moved\n"
    "                  records: their number and their data's addresses before\n"
    "                  and after\n"
    "  --move-start    a start address record (type 03) follows the code it points\n"
    "                  to: its CS moves with that code (or, pointing into no data,\n"
    "                  by the line naming it); without it, a warning\n"
    "  --linear        the table moves linear address records (type 04) instead:\n"
    "                  '0800 0804' moves the 64 KiB at 0x08000000 to 0x08040000;\n"
    "                  --move-start then moves a start linear address (type 05);\n"
    "                  a line of two addresses, '08008000 08044000', moves the\n"
    "                  data from 0x08008000 up to the next line's old address by\n"
    "                  any amount: data records get new offsets, and are split\n"
    "                  where they would cross 64 KiB\n"
    "  --slot START-END  moved data must land inside START-END (hexadecimal, both\n"
    "                  ends included; repeatable): --slot 0x08044000-0x08083FFF\n"
    "  --quiet         no Complete after a complete run; every failure still says\n"
    "                  why\n"
    "  --shared-table  a table for several files: its lines that move nothing are\n"
    "                  not warned of (--verbose counts them), but one a digit away\n"
    "                  from an unmoved segment of the input is (a likely typo)\n"
    "\n"
    "ConvertInformationFile holds one conversion per line: the old segment in\n"
    "columns 0-3, any one separator, the new segment in columns 5-8 (hexadecimal\n"
    "digits), then free text. The first line naming a record's segment decides:\n"
    "  1000 3000 code segment\n"
    "  2000 4000 data segment\n"
    "\n"
    "Messages on standard output, the reasons and warnings on standard error:\n"
    "  Complete                           all converted and written (exit status 0)\n"
    "  Can't open InputHexFile            the input cannot be opened or is UTF-16\n"
    "  Can't open OutputHexFile           the output cannot be written, or is the\n"
    "                                     input, the table or standard output/error\n"
    "  Can't open ConvertInformationFile  the table cannot be opened or is UTF-16\n"
    "  Illegal End                        a read or write failed, a deciding table\n"
    "                                     line is in another notation (1000:0000\n"
    "                                     5000:0000, 1000 3000:0100, 1000 50000)\n"
    "                                     or has no hexadecimal new segment, the\n"
    "                                     table has CR-only line ends, a\n"
    "                                     damaged record would be rewritten,\n"
    "                                     moved data lands on occupied addresses,\n"
    "                                     outside every --slot or past 4 GiB,\n"
    "                                     the input is no Intel HEX file (no\n"
    "                                     line is a record, or it is cut short)\n"
    "                                     or would lose records (after a Ctrl-Z,\n"
    "                                     CR-only line ends), or, with --strict,\n"
    "                                     anything warned of\n"
    "  the usage lines                    not three files, or an unknown option;\n"
    "                                     standard error names a mistyped option\n"
    "                                     (did you mean ...?) or a misplaced one\n"
    "Every outcome but Complete exits with -1 (255 in a POSIX shell), and so does a\n"
    "run whose message cannot be written. A run that fails leaves OutputHexFile as\n"
    "it was; a converted one whose Complete cannot be written keeps the new output.\n"
    "OutputHexFile and the messages have CR LF line ends. Warnings about the input\n"
    "come before those about the table, and after 20 one line counts the rest;\n"
    "more than three table lines that move nothing are summed up in one line, but\n"
    "one a digit away from an unmoved segment of the input is shown.\n"
    "\n"
    "The manual: man VELNOR, or VELNOR.txt beside VELNOR.exe on Windows.\n";

// `VELNOR --version`: the build's version, set by the build description.
constexpr char kVersion[] = "VELNOR " VELNOR_VERSION " (MIT License)\n";

// Every line file of the run, in static storage: the buffers live for the
// whole run and nothing is allocated.
LineFile input_file;
LineFile output_file;
LineFile table_file;
LineFile console;
LinePiece record;
LinePiece table_piece;
InputCheck input_check;
MoveFigures move_figures;

// A finding that names the line of other data reads InputHexFile again
// from its start, on a file of its own: a regular file named by its path
// (null for standard input, which cannot be read again). A few passes a
// run at most; past them a line is not known.
LineFile input_again;
LinePiece piece_again;
const PathChar* input_again_path = nullptr;
int passes_left = 16;

std::uint64_t find_line_again(const InputCheck& check, std::uint64_t address, std::uint64_t before) {
  if (input_again_path == nullptr || passes_left == 0) return 0;
  --passes_left;
  if (!open_for_reading(input_again, input_again_path)) return 0;
  // Only the very file the run reads, and only a regular one.
  const std::uint64_t line =
      same_file(input_again, input_file) ? find_placing_line(check, input_again, piece_again, address, before) : 0;
  static_cast<void>(close_file(input_again));  // read only: nothing to lose
  return line;
}

// The outcome: what was held back for standard error first, then the
// message on standard output. A message that never reached standard output
// ends the run with failure and the reason on standard error: a script must
// not take silence for success.
template <std::size_t N>
int say(const char (&message)[N], int exit_status) {
  finish_diagnostics();
  if (outcome_on_standard_error()) {
    // Standard output carries OutputHexFile; a message lost here has no
    // place left to be reported.
    if (!standard_error_taken()) return exit_status;
    open_standard_error(console);
    if (!write_text(console, message, N - 1) || !flush_file(console)) return kExitFailure;
    return exit_status;
  }
  if (!standard_output_taken()) return exit_status;
  open_standard_output(console);
  const bool written = write_text(console, message, N - 1);
  if (!close_file(console) || !written) {
    report_standard_output_error(console.error);
    return kExitFailure;
  }
  return exit_status;
}

// A file the run only reads: what closing it reports decides nothing.
void close_read_file(LineFile& file) { static_cast<void>(close_file(file)); }

// How far the opening of the three files got, in their fixed order.
enum class Opened { input, output, table };

// Ends a run refused before the copy: the files opened so far are closed,
// in their order, a new output is dropped, then the message.
template <std::size_t N>
int refuse(const char (&message)[N], Opened opened) {
  close_read_file(input_file);
  if (opened >= Opened::output) discard_output(output_file);
  if (opened >= Opened::table) close_read_file(table_file);
  return say(message, kExitFailure);
}

// A standard stream redirected into InputHexFile or the table (`1<>in.hex`,
// `2>>table.dat`) would write over the file the run reads: such a stream
// takes nothing more, and the reason goes to the other one. False when
// either is the file open as `file`.
bool standard_streams_spare(const LineFile& file, const PathChar* path) {
  const bool to_output = same_file_as_standard_output(file);
  const bool to_error = same_file_as_standard_error(file);
  refuse_standard_streams(to_output, to_error);
  if (to_output) {
    report_file_problem(path, "is the same file as standard output");
  } else if (to_error) {
    report_file_problem(path, "is the same file as standard error");
  }
  return !to_output && !to_error;
}

// Finds OutputHexFile and checks it against the input and the standard
// streams by what the system knows the files by. False, with the reason
// reported, when it is refused. A standard stream that is the output, or
// leads to it, takes nothing: not even the refusal.
bool find_checked_output(const PathChar* output_path, bool standard) {
  if (standard) {
    // "-": standard output, already checked against the input and the
    // table as a standard stream. Standard error in the same file would
    // write its lines into the HEX file.
    use_standard_output(output_file);
    if (standard_output_was_closed()) {
      // As cat does: bytes written to a closed stream go nowhere.
      report_file_problem(output_path, "is standard output, which is closed");
      return false;
    }
    if (!same_file_as_standard_error(output_file)) return true;
    refuse_standard_streams(false, true);
    report_file_problem(output_path, "is standard output, which is the same file as standard error");
    return false;
  }
  switch (find_output(output_file, output_path)) {
    case OutputFound::found:
      break;
    case OutputFound::refused:
      report_file_error(output_path, "cannot open", output_file.error);
      return false;
    case OutputFound::changed:
      report_file_problem(output_path, "is not the file its name leads to (deleted, or replaced meanwhile)");
      return false;
  }
  const bool to_output = output_is_standard_output(output_file);
  const bool to_error = output_is_standard_error(output_file);
  refuse_standard_streams(to_output, to_error);
  const char* refused = nullptr;
  if (output_is_same_file(output_file, input_file)) {
    refused = "is the same file as InputHexFile";
  } else if (to_output) {
    refused = "is the same file as standard output";
  } else if (to_error) {
    // The reasons and warnings would land in the HEX file.
    refused = "is the same file as standard error";
  }
  if (refused == nullptr) return true;
  report_file_problem(output_path, refused);
  return false;
}

// With --shared-table, a table line that moves nothing is one meant for
// other files: counted, not warned of. One a digit away from a segment of
// the input that stays unmoved is a likely typo all the same.
bool shared_table = false;

void take_table_finding(const TableFinding& finding) {
  if (shared_table && ((finding.note == TableNote::unused_line && finding.near_line == 0) ||
                       finding.note == TableNote::unused_address)) {
    count_line_for_other_files();
    return;
  }
  report_table_finding(finding);
}

// Reports why the copy stopped, for every result but *complete*.
void report_copy_failure(const CopyOutcome& outcome, const PathChar* input_path, const PathChar* table_path) {
  switch (outcome.result) {
    case CopyResult::complete:
    case CopyResult::write_failed:  // reported with the end of the output
      break;
    case CopyResult::input_read_failed:
      report_file_error(input_path, "cannot read", input_file.error);
      break;
    case CopyResult::table_read_failed:
      report_file_error(table_path, "cannot read", table_file.error);
      break;
    case CopyResult::rewind_failed:
      report_file_problem(table_path, "cannot be read again from its start (not a regular file)");
      break;
    case CopyResult::table_utf16:
      report_file_problem(table_path, "is UTF-16 text; save the table as plain text (ASCII or UTF-8)");
      break;
    case CopyResult::table_too_long:
      report_file_problem(table_path, "is longer than 64 MiB; it is not read as a table");
      break;
    case CopyResult::table_too_many_addresses:
      report_file_problem(table_path, "has more than 4096 lines of addresses; it is not read as a table");
      break;
    case CopyResult::damaged_data:
    case CopyResult::unreadable_data:
    case CopyResult::damaged_address:
      report_damaged_data(input_path, outcome.input_line, outcome.result);
      break;
    case CopyResult::table_notation:
      report_table_notation(table_path, table_notation());
      break;
    case CopyResult::table_joined_lines:
      report_table_line_ends(table_path, joined_table_line());
      break;
    case CopyResult::no_new_segment:
      report_no_new_segment(table_path, outcome.decision.line, outcome.decision.segment);
      break;
    case CopyResult::invalid_new_segment:
      report_invalid_new_segment(table_path, outcome.decision.line, outcome.decision.new_segment);
      break;
    case CopyResult::damaged_record:
      report_damaged_record(input_path, outcome.input_line, record, outcome.decision.check);
      break;
    case CopyResult::input_refused:
      report_input_error(input_path, input_check.error);
      break;
  }
}

// Ends OutputHexFile: a complete run's output takes its place, a failed
// run's new file is dropped. A direct output gets its last buffer also
// after a failure that was not its own. False when the output failed.
bool end_output(bool complete, const PathChar* output_path) {
  if (!complete && output_file.replaces) {
    const bool refused = output_file.failed;
    const int error = output_file.error;
    discard_output(output_file);
    if (refused) report_file_error(output_path, "cannot write", error);
    return false;
  }
  switch (finish_output(output_file)) {
    case OutputEnd::done:
      return true;
    case OutputEnd::write_failed:
      report_file_error(output_path, "cannot write", output_file.error);
      return false;
    case OutputEnd::close_failed:
      report_file_error(output_path, "cannot close", output_file.error);
      return false;
    case OutputEnd::replace_failed:
      report_file_error(output_path, "cannot put the new file in its place", output_file.error);
      return false;
    case OutputEnd::changed:
      report_file_problem(output_path, "was replaced by another file during the run; not written");
      return false;
    case OutputEnd::copy_failed:
      report_file_error(output_path, "cannot write over the old file, which may be left partly written",
                        output_file.error);
      return false;
  }
  return false;
}

}  // namespace

int run_conversion(int argc, PathChar** argv) {
  set_up_process();
  RunOptions options;
  switch (read_command_line(argc, argv, options)) {
    case CommandLine::files:
      break;
    case CommandLine::help:
      return say(kHelp, kExitSuccess);
    case CommandLine::version:
      return say(kVersion, kExitSuccess);
    case CommandLine::list:
      return run_listing(options);
    case CommandLine::wrong:
      report_command_line_fault(options);
      return say(kUsage, kExitFailure);
  }
  const PathChar* input_path = options.input_path;
  const PathChar* output_path = options.output_path;
  const PathChar* table_path = options.table_path;

  if (options.output_standard) give_standard_output_to_output();
  if (options.input_standard) {
    open_standard_input(input_file);
  } else if (!open_for_reading(input_file, input_path)) {
    report_file_error(input_path, "cannot open", input_file.error);
    // Three arguments are always the three files: an option among them
    // means a file was left out.
    if (names_an_option(input_path)) report_missing_file(input_path);
    return say("Can't open InputHexFile\n", kExitFailure);
  }
  if (!standard_streams_spare(input_file, input_path)) return refuse("Can't open InputHexFile\n", Opened::input);
  // Nothing is created before the table is open: a missing table, or one
  // whose writer has not come yet, leaves OutputHexFile as it was.
  if (!find_checked_output(output_path, options.output_standard)) {
    return refuse("Can't open OutputHexFile\n", Opened::output);
  }
  if (options.table_standard && options.input_standard) {
    report_file_problem(table_path, "is standard input, which InputHexFile reads already");
    return refuse("Can't open ConvertInformationFile\n", Opened::output);
  }
  if (options.table_standard) {
    open_standard_input(table_file);
  } else if (!open_for_reading(table_file, table_path)) {
    report_file_error(table_path, "cannot open", table_file.error);
    return refuse("Can't open ConvertInformationFile\n", Opened::table);
  }
  if (!standard_streams_spare(table_file, table_path)) {
    return refuse("Can't open ConvertInformationFile\n", Opened::table);
  }
  if (starts_as_utf16(table_file, table_piece)) {
    report_file_problem(table_path, "is UTF-16 text; save the table as plain text (ASCII or UTF-8)");
    return refuse("Can't open ConvertInformationFile\n", Opened::table);
  }
  // The table must not be OutputHexFile, by whatever path: the same path
  // twice, or a link.
  if (output_is_same_file(output_file, table_file)) {
    report_file_problem(output_path, "is the same file as ConvertInformationFile");
    return refuse("Can't open OutputHexFile\n", Opened::table);
  }
  // A folder that takes no new file refuses the run, even where the old
  // file itself could be written: it is never written before the new
  // output is whole.
  if (!create_output(output_file)) {
    report_file_error(output_path, "cannot create a new file in its folder", output_file.error);
    return refuse("Can't open OutputHexFile\n", Opened::table);
  }

  set_finding_paths(input_path, table_path);
  if (options.strict) treat_warnings_as_errors();
  if (options.verbose) input_check.figures = &move_figures;
  if (!options.input_standard) input_again_path = input_path;
  input_check.find_line = find_line_again;
  input_check.slots = options.slots;
  input_check.slot_count = options.slot_count;
  shared_table = options.shared_table;
  if (options.linear) {
    input_check.linear_mode = true;
    describe_linear_records();
  }
  const CopyOutcome outcome = convert_hex_file(input_file, output_file, table_file, record, table_piece,
                                               take_table_finding, &input_check, options.move_start,
                                               options.linear);
  // What the check found in the lines it saw, then why the run stopped.
  report_input_findings(input_path, input_check, outcome.result == CopyResult::complete);
  if (outcome.result == CopyResult::complete) {
    // The table, read to its end once a record needed it, tells what
    // followed a Ctrl-Z in it.
    count_after_ctrl_z(table_file);
    report_table_after_ctrl_z(table_path, table_file);
  }
  report_copy_failure(outcome, input_path, table_path);
  // A strict run is sound in every respect checked, or writes nothing.
  const bool complete = outcome.result == CopyResult::complete && !(options.strict && warnings_reported());
  close_read_file(input_file);
  const bool written = end_output(complete, output_path);
  close_read_file(table_file);

  if (complete && written) {
    if (options.verbose) report_moves(table_path, move_figures);
    if (options.verbose && options.shared_table) report_lines_for_other_files();
    if (options.quiet) {
      finish_diagnostics();
      return kExitSuccess;
    }
    return say("Complete\n", kExitSuccess);
  }
  // An input saved as UTF-16 is refused as a UTF-16 table is.
  if (outcome.result == CopyResult::input_refused && input_check.error.note == InputNote::utf16) {
    return say("Can't open InputHexFile\n", kExitFailure);
  }
  return say("Illegal End\n", kExitFailure);
}

}  // namespace velnor
