#include "run_conversion.h"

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

template <std::size_t N>
int say(const char (&message)[N], int exit_status) {
  open_standard_output(console);
  write_text(console, message, N - 1);
  close_file(console);
  return exit_status;
}

}  // namespace

int run_conversion(int argc, PathChar** argv) {
  if (argc != 4) return say(kUsage, kExitFailure);
  const PathChar* input_path = argv[1];
  const PathChar* output_path = argv[2];
  const PathChar* table_path = argv[3];

  if (!open_for_reading(input_file, input_path)) {
    return say("Can't open InputHexFile\n", kExitFailure);
  }
  // Opening OutputHexFile truncates it: never do that to the file being read
  // or to the table.
  const bool output_is_new = !file_exists(output_path);
  if (names_same_regular_file(output_path, input_path) ||
      names_same_regular_file(output_path, table_path) ||
      !open_for_writing(output_file, output_path)) {
    close_file(input_file);
    return say("Can't open OutputHexFile\n", kExitFailure);
  }
  if (!open_for_reading(table_file, table_path)) {
    close_file(input_file);
    close_file(output_file);
    return say("Can't open ConvertInformationFile\n", kExitFailure);
  }
  // A table path can name OutputHexFile only once it exists: the same new
  // path twice, or a dangling link to it. Never read the output as the table,
  // and take back the file just created (not a link that led to it).
  if (same_file(output_file, table_file)) {
    close_file(input_file);
    close_file(output_file);
    close_file(table_file);
    if (output_is_new) remove_file(output_path);
    return say("Can't open OutputHexFile\n", kExitFailure);
  }

  bool success =
      convert_hex_file(input_file, output_file, table_file, record, table_piece) == CopyResult::complete;
  close_file(input_file);
  if (!close_file(output_file)) success = false;
  close_file(table_file);

  if (success) return say("Complete\n", kExitSuccess);
  return say("Illegal End\n", kExitFailure);
}

}  // namespace velnor
