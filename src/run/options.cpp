#include "options.h"

namespace velnor {
namespace {

// True when `argument` is exactly `option`, an ASCII text.
bool is_option(const PathChar* argument, const char* option) {
  for (; *option != '\0'; ++argument, ++option) {
    if (*argument != static_cast<PathChar>(*option)) return false;
  }
  return *argument == 0;
}

// Sets the switch `argument` names. False when it names none.
bool take_option(const PathChar* argument, RunOptions& options) {
  if (is_option(argument, "--strict")) {
    options.strict = true;
  } else if (is_option(argument, "--verbose")) {
    options.verbose = true;
  } else if (is_option(argument, "--move-start")) {
    options.move_start = true;
  } else if (is_option(argument, "--linear")) {
    options.linear = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

CommandLine read_command_line(int argc, PathChar** argv, RunOptions& options) {
  options = RunOptions{false, false, false, false, nullptr, nullptr, nullptr};
  if (argc == 2) {
    if (is_option(argv[1], "--help")) return CommandLine::help;
#ifdef _WIN32
    if (is_option(argv[1], "/?")) return CommandLine::help;
#endif
    if (is_option(argv[1], "--version")) return CommandLine::version;
  }
  int first_file = 1;
  // Three arguments are three file names, as they always were.
  if (argc != 4) {
    for (; first_file < argc && argv[first_file][0] == '-'; ++first_file) {
      if (is_option(argv[first_file], "--")) {
        ++first_file;
        break;
      }
      if (!take_option(argv[first_file], options)) return CommandLine::wrong;
    }
  }
  if (argc - first_file != 3) return CommandLine::wrong;
  options.input_path = argv[first_file];
  options.output_path = argv[first_file + 1];
  options.table_path = argv[first_file + 2];
  return CommandLine::files;
}

}  // namespace velnor
