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

// Every line file of the run, in static storage: the buffers live for the
// whole run and nothing is allocated.
LineFile input_file;
LineFile output_file;
LineFile table_file;
LineFile console;
LinePiece record;
LinePiece table_piece;

// The outcome: what was held back for standard error first, then the
// message on standard output.
template <std::size_t N>
int say(const char (&message)[N], int exit_status) {
  finish_diagnostics();
  open_standard_output(console);
  write_text(console, message, N - 1);
  close_file(console);
  return exit_status;
}

// Opens OutputHexFile without changing it, and checks it against the input
// and against standard output by what the system knows the open files by.
// False, with the reason reported and the files closed, when it is refused.
bool open_output(const PathChar* output_path) {
  if (!open_for_writing_unchanged(output_file, output_path)) {
    report_file_error(output_path, "cannot open", output_file.error);
    return false;
  }
  const char* refused = nullptr;
  if (same_file(output_file, input_file)) {
    refused = "is the same file as InputHexFile";
    // Reached the input, which existed before: never remove it.
    output_file.created = false;
  } else if (same_file_as_standard_output(output_file)) {
    refused = "is the same file as standard output";
  } else if (same_file_as_standard_error(output_file)) {
    // The reasons and warnings would land in the HEX file.
    refused = "is the same file as standard error";
  }
  if (refused == nullptr) return true;
  report_file_problem(output_path, refused);
  close_and_remove_if_created(output_file, output_path);
  return false;
}

// Reports why the copy stopped, for every result but *complete*.
void report_copy_failure(const CopyOutcome& outcome, const PathChar* input_path, const PathChar* output_path,
                         const PathChar* table_path) {
  switch (outcome.result) {
    case CopyResult::complete:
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
    case CopyResult::write_failed:
      report_file_error(output_path, "cannot write", output_file.error);
      break;
  }
}

}  // namespace

int run_conversion(int argc, PathChar** argv) {
  if (argc != 4) return say(kUsage, kExitFailure);
  const PathChar* input_path = argv[1];
  const PathChar* output_path = argv[2];
  const PathChar* table_path = argv[3];
  report_refused_writes_as_errors();

  if (!open_for_reading(input_file, input_path)) {
    report_file_error(input_path, "cannot open", input_file.error);
    return say("Can't open InputHexFile\n", kExitFailure);
  }
  // OutputHexFile is truncated only once every check has passed, so a
  // refused run leaves an existing one as it was.
  if (!open_output(output_path)) {
    close_file(input_file);
    return say("Can't open OutputHexFile\n", kExitFailure);
  }
  if (!open_for_reading(table_file, table_path)) {
    report_file_error(table_path, "cannot open", table_file.error);
    // As ever, a missing table leaves OutputHexFile empty.
    truncate_to_empty(output_file);
    close_file(input_file);
    close_file(output_file);
    return say("Can't open ConvertInformationFile\n", kExitFailure);
  }
  // The table must not be OutputHexFile, by whatever path: the same path
  // twice, a link (a dangling one leads to it once it is created), or its
  // open descriptor.
  if (same_file(table_file, output_file)) {
    report_file_problem(output_path, "is the same file as ConvertInformationFile");
    close_file(input_file);
    // Windows removes no file that is still open as the table.
    close_file(table_file);
    close_and_remove_if_created(output_file, output_path);
    return say("Can't open OutputHexFile\n", kExitFailure);
  }
  if (starts_as_utf16(table_file, table_piece)) {
    report_file_problem(table_path, "is UTF-16 text; save the table as plain text (ASCII or UTF-8)");
    truncate_to_empty(output_file);
    close_file(input_file);
    close_file(output_file);
    close_file(table_file);
    return say("Can't open ConvertInformationFile\n", kExitFailure);
  }
  if (!truncate_to_empty(output_file)) {
    report_file_error(output_path, "cannot truncate", output_file.error);
    close_file(input_file);
    close_file(table_file);
    close_and_remove_if_created(output_file, output_path);
    return say("Can't open OutputHexFile\n", kExitFailure);
  }

  set_finding_paths(input_path, table_path);
  const CopyOutcome outcome =
      convert_hex_file(input_file, output_file, table_file, record, table_piece, report_table_finding);
  report_copy_failure(outcome, input_path, output_path, table_path);
  bool success = outcome.result == CopyResult::complete;
  close_file(input_file);
  // The last buffer goes out, also after a failure that was not the
  // output's own; a refused write was reported already.
  if (!output_file.failed && !flush_file(output_file)) {
    report_file_error(output_path, "cannot write", output_file.error);
    success = false;
  }
  const bool written = !output_file.failed;
  if (!close_file(output_file)) {
    if (written) report_file_error(output_path, "cannot close", output_file.error);
    success = false;
  }
  close_file(table_file);

  if (success) return say("Complete\n", kExitSuccess);
  return say("Illegal End\n", kExitFailure);
}

}  // namespace velnor
