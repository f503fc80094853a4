#include "run_conversion.h"

#include <cerrno>

#include "diagnostics.h"
#include "convert/convert_hex_file.h"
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
    "       VELNOR --help      this text (also VELNOR /? on Windows)\n"
    "       VELNOR --version   the version and the license\n"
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
    "                                     line has no hexadecimal new segment, a\n"
    "                                     damaged record would be rewritten,\n"
    "                                     moved data lands on occupied addresses,\n"
    "                                     or the input is no Intel HEX file (no\n"
    "                                     line is a record, or it is cut short)\n"
    "  the usage lines                    not exactly three arguments\n"
    "Every outcome but Complete exits with -1 (255 in a POSIX shell), and so does a\n"
    "run whose message cannot be written. A run that fails leaves OutputHexFile as\n"
    "it was. OutputHexFile and the messages have CR LF line ends. Warnings about\n"
    "the input come before those about the table, and after 20 one line counts\n"
    "the rest; more than three table lines that move nothing are summed up in one\n"
    "line, but one a digit away from an unmoved segment of the input is shown.\n"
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

// Standard output is the input's or the table's file: nothing goes there.
bool console_refused = false;

// The outcome: what was held back for standard error first, then the
// message on standard output. A message that never reached standard output
// ends the run with failure and the reason on standard error: a script must
// not take silence for success.
template <std::size_t N>
int say(const char (&message)[N], int exit_status) {
  finish_diagnostics();
  if (console_refused) return exit_status;
  open_standard_output(console);
  const bool written = write_text(console, message, N - 1);
  if (!close_file(console) || !written) {
    report_standard_output_error(console.error);
    return kExitFailure;
  }
  return exit_status;
}

// True when `argument` is exactly `option`, an ASCII text.
bool is_option(const PathChar* argument, const char* option) {
  for (; *option != '\0'; ++argument, ++option) {
    if (*argument != static_cast<PathChar>(*option)) return false;
  }
  return *argument == 0;
}

// A standard stream redirected into InputHexFile or the table (`1<>in.hex`,
// `2>>table.dat`) would write over the file the run reads: such a stream
// takes nothing more, and the reason goes to the other one. False when
// either is the file open as `file`.
bool standard_streams_spare(const LineFile& file, const PathChar* path) {
  const bool to_output = same_file_as_standard_output(file);
  const bool to_error = same_file_as_standard_error(file);
  if (to_error) refuse_standard_error();
  if (to_output) {
    console_refused = true;
    report_file_problem(path, "is the same file as standard output");
  }
  return !to_output && !to_error;
}

// Finds OutputHexFile and checks it against the input and the standard
// streams by what the system knows the files by. False, with the reason
// reported and the output closed, when it is refused.
bool find_checked_output(const PathChar* output_path) {
  if (!find_output(output_file, output_path)) {
    report_file_error(output_path, "cannot open", output_file.error);
    return false;
  }
  const char* refused = nullptr;
  if (output_is_same_file(output_file, input_file)) {
    refused = "is the same file as InputHexFile";
  } else if (output_is_standard_output(output_file)) {
    refused = "is the same file as standard output";
  } else if (output_is_standard_error(output_file)) {
    // The reasons and warnings would land in the HEX file.
    refused = "is the same file as standard error";
  }
  if (refused == nullptr) return true;
  report_file_problem(output_path, refused);
  discard_output(output_file);
  return false;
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
    case CopyResult::no_new_segment: {
      char segment[kSegmentValueLength];
      record_segment(record, segment);
      report_no_new_segment(table_path, outcome.decision.line, segment);
      break;
    }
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
  }
  return false;
}

}  // namespace

int run_conversion(int argc, PathChar** argv) {
  fill_closed_standard_streams();
  // Every message, the usage text too, is checked as it is written.
  report_refused_writes_as_errors();
  // An option only as the one argument: three arguments are always three
  // file names, whatever they are called.
  if (argc == 2) {
    if (is_option(argv[1], "--help")) return say(kHelp, kExitSuccess);
#ifdef _WIN32
    if (is_option(argv[1], "/?")) return say(kHelp, kExitSuccess);
#endif
    if (is_option(argv[1], "--version")) return say(kVersion, kExitSuccess);
  }
  if (argc != 4) return say(kUsage, kExitFailure);
  const PathChar* input_path = argv[1];
  const PathChar* output_path = argv[2];
  const PathChar* table_path = argv[3];
  remove_new_output_on_signals();

  if (!open_for_reading(input_file, input_path)) {
    report_file_error(input_path, "cannot open", input_file.error);
    return say("Can't open InputHexFile\n", kExitFailure);
  }
  if (!standard_streams_spare(input_file, input_path)) {
    close_file(input_file);
    return say("Can't open InputHexFile\n", kExitFailure);
  }
  // Nothing is created before the table is open: a missing table, or one
  // whose writer has not come yet, leaves OutputHexFile as it was.
  if (!find_checked_output(output_path)) {
    close_file(input_file);
    return say("Can't open OutputHexFile\n", kExitFailure);
  }
  const char* table_refused = nullptr;
  if (!open_for_reading(table_file, table_path)) {
    report_file_error(table_path, "cannot open", table_file.error);
    table_refused = "";
  } else if (!standard_streams_spare(table_file, table_path)) {
    table_refused = "";
  } else if (starts_as_utf16(table_file, table_piece)) {
    table_refused = "is UTF-16 text; save the table as plain text (ASCII or UTF-8)";
  }
  // The table must not be OutputHexFile, by whatever path: the same path
  // twice, or a link.
  if (table_refused == nullptr && output_is_same_file(output_file, table_file)) {
    report_file_problem(output_path, "is the same file as ConvertInformationFile");
    close_file(input_file);
    discard_output(output_file);
    close_file(table_file);
    return say("Can't open OutputHexFile\n", kExitFailure);
  }
  if (table_refused != nullptr) {
    if (*table_refused != '\0') report_file_problem(table_path, table_refused);
    close_file(input_file);
    discard_output(output_file);
    close_file(table_file);
    return say("Can't open ConvertInformationFile\n", kExitFailure);
  }
  // A folder that takes no new file refuses the run, even where the old
  // file itself could be written: it is never written in place.
  if (!create_output(output_file)) {
    report_file_error(output_path, "cannot create a new file in its folder", output_file.error);
    close_file(input_file);
    close_file(table_file);
    return say("Can't open OutputHexFile\n", kExitFailure);
  }

  set_finding_paths(input_path, table_path);
  const CopyOutcome outcome = convert_hex_file(input_file, output_file, table_file, record, table_piece,
                                               report_table_finding, &input_check);
  // What the check found in the lines it saw, then why the run stopped.
  report_input_findings(input_path, input_check, outcome.result == CopyResult::complete);
  if (outcome.result == CopyResult::complete) {
    // The table, read to its end once a record needed it, tells what
    // followed a Ctrl-Z in it.
    count_after_ctrl_z(table_file);
    report_table_after_ctrl_z(table_path, table_file);
  }
  report_copy_failure(outcome, input_path, table_path);
  const bool complete = outcome.result == CopyResult::complete;
  close_file(input_file);
  const bool written = end_output(complete, output_path);
  close_file(table_file);

  if (complete && written) return say("Complete\n", kExitSuccess);
  // An input saved as UTF-16 is refused as a UTF-16 table is.
  if (outcome.result == CopyResult::input_refused && input_check.error.note == InputNote::utf16) {
    return say("Can't open InputHexFile\n", kExitFailure);
  }
  return say("Illegal End\n", kExitFailure);
}

}  // namespace velnor
