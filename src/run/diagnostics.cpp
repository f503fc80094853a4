// Problems with files, and the life of standard error for the whole run;
// the findings of the table and of the image have files of their own, and
// message_text.h writes every line.
#include "diagnostics.h"

#include <cstring>

#include "message_text.h"

namespace velnor {

using namespace message;

// Names the argument that was taken as InputHexFile, so the user sees which argument was read as a
// file rather than as an option.
void report_missing_file(const PathChar* argument) {
  Line line{};
  add(line, "VELNOR: three arguments are always the three files, so '");
  add_path(line, argument);
  add(line, "' was taken as InputHexFile: is a file missing? (options come before all three files)");
  emit(line);
}

// An error of 0 adds no system reason, so the line ends at `reason`.
void report_file_problem(const PathChar* path, const char* reason) {
  report_file_error(path, reason, 0);
}

void report_file_error(const PathChar* path, const char* what, int error) {
  Line line{};
  add(line, "VELNOR: ");
  add_path(line, path);
  add(line, ": ");
  add(line, what);
  // The system's reason is added only for a nonzero `error`.
  if (error != 0) {
    add(line, ": ");
    add(line, std::strerror(error));
  }
  emit(line);
}

namespace {

// True only for an exact match: the argument must end where `text` ends, so "--slots" or "--slo"
// do not match "--slot". The loop stops at the first differing character, which includes the
// argument's terminating 0, so it never reads past a shorter argument.
bool is_option_text(const PathChar* argument, const char* text) {
  for (; *text != '\0'; ++argument, ++text) {
    if (*argument != static_cast<PathChar>(*text)) return false;
  }
  return *argument == 0;
}

}  // namespace

void report_command_line_fault(const RunOptions& options) {
  if (options.fault == OptionFault::none) return;
  Line line{};
  // A bad_slot fault on an argument other than "--slot" itself is the value given to --slot, so
  // the line does not call it an option: "VELNOR: '1-0' is no slot for --slot: ...".
  const bool slot_value = options.fault == OptionFault::bad_slot && !is_option_text(options.fault_argument, "--slot");
  add(line, options.fault == OptionFault::unknown ? "VELNOR: unknown option '"
            : slot_value                          ? "VELNOR: '"
                                                  : "VELNOR: option '");
  add_path(line, options.fault_argument);
  add(line, "'");
  switch (options.fault) {
    case OptionFault::none:
      break;
    case OptionFault::unknown:
      // With no suggestion the line ends after the quoted argument.
      if (options.suggestion != nullptr) {
        add(line, "; did you mean '");
        add(line, options.suggestion);
        add(line, "'?");
      }
      break;
    case OptionFault::after_files:
      add(line, " must come before the files");
      break;
    case OptionFault::bad_slot:
      add(line, is_option_text(options.fault_argument, "--slot")
                    ? " takes a slot after it: START-END, two hexadecimal addresses, both ends in the slot"
                    : " is no slot for --slot: write START-END, two hexadecimal addresses, START not above END, "
                      "at most 16 slots (0x08044000-0x08083FFF)");
      break;
    case OptionFault::after_end:
      add(line, " follows '--', which ends the options; it must come before it");
      break;
    case OptionFault::not_alone:
      add(line, " must be the only argument");
      break;
    case OptionFault::not_first:
      add(line, " must come first, before InputHexFile and an optional table");
      break;
  }
  emit(line);
}

void set_finding_paths(const PathChar* input, const PathChar* table) {
  input_path = input;
  table_path = table;
}

void finish_diagnostics() {
  show_table_findings();
  // With kShownWarnings at 20, 23 warnings give "3 more … s not shown" and 21 give the singular
  // form.
  if (warnings > kShownWarnings) {
    Line line{};
    add(line, "VELNOR: ");
    add_number(line, warnings - kShownWarnings);
    add(line, " more ");
    add(line, warning_word("warning"));
    add(line, warnings - kShownWarnings == 1 ? " not shown" : "s not shown");
    emit(line);
  }
  // Standard error stays open: a lost outcome message is reported after this.
  flush_lines();
}

void refuse_standard_error() { refuse_lines(); }

void describe_linear_records() { linear_mode = true; }

void treat_warnings_as_errors() { set_warnings_as_errors(); }

// Warnings past the shown cap still count, since the counter is compared with kShownWarnings and
// not reset.
bool warnings_reported() { return warnings > 0; }

void report_standard_output_error(int error) {
  Line line{};
  add(line, "VELNOR: standard output: cannot write");
  if (error != 0) {
    add(line, ": ");
    add(line, std::strerror(error));
  }
  emit(line);
  // Flushed at once rather than left held, since finish_diagnostics has already run.
  flush_lines();
}

}  // namespace velnor
