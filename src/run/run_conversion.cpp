#include "run_conversion.h"

#include <cerrno>

#include "diagnostics.h"
#include "convert/convert_hex_file.h"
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

// Every line file of the run, in static storage: the buffers live for the
// whole run and nothing is allocated.
LineFile input_file;
LineFile output_file;
LineFile table_file;
LineFile console;
LinePiece record;
LinePiece table_piece;

// Standard output is the input's or the table's file: nothing goes there.
bool console_refused = false;

// The outcome: what was held back for standard error first, then the
// message on standard output.
template <std::size_t N>
int say(const char (&message)[N], int exit_status) {
  finish_diagnostics();
  if (console_refused) return exit_status;
  open_standard_output(console);
  write_text(console, message, N - 1);
  close_file(console);
  return exit_status;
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
    case CopyResult::invalid_new_segment:
      report_invalid_new_segment(table_path, outcome.table_line, table_piece);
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
  if (argc != 4) return say(kUsage, kExitFailure);
  const PathChar* input_path = argv[1];
  const PathChar* output_path = argv[2];
  const PathChar* table_path = argv[3];
  report_refused_writes_as_errors();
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

  set_table_path(table_path);
  const CopyOutcome outcome =
      convert_hex_file(input_file, output_file, table_file, record, table_piece, report_table_finding);
  report_copy_failure(outcome, input_path, table_path);
  const bool complete = outcome.result == CopyResult::complete;
  close_file(input_file);
  const bool written = end_output(complete, output_path);
  close_file(table_file);

  if (complete && written) return say("Complete\n", kExitSuccess);
  return say("Illegal End\n", kExitFailure);
}

}  // namespace velnor
