#include "options.h"

#include <cstddef>

namespace velnor {
namespace {

// True when `argument` is exactly `option`, an ASCII text.
bool is_option(const PathChar* argument, const char* option) {
  for (; *option != '\0'; ++argument, ++option) {
    if (*argument != static_cast<PathChar>(*option)) return false;
  }
  return *argument == 0;
}

// Every option, for the one a mistyped argument was meant to be.
constexpr const char* kOptions[] = {"--strict", "--verbose", "--move-start", "--linear", "--shared-table",
                                    "--quiet",  "--list",    "--help",       "--version",  "--slot"};

// True when `argument` from `at` on and `option` from `option_at` on are
// the same text.
bool same_rest(const PathChar* argument, std::size_t at, const char* option, std::size_t option_at) {
  for (;; ++at, ++option_at) {
    if (argument[at] != static_cast<PathChar>(option[option_at])) return false;
    if (option[option_at] == '\0') return true;
  }
}

// True when one edit turns `argument` into `option`: a character added,
// dropped or changed, or two neighbours swapped ("--strcit").
bool one_edit_away(const PathChar* argument, const char* option) {
  std::size_t at = 0;
  while (option[at] != '\0' && argument[at] == static_cast<PathChar>(option[at])) ++at;
  if (option[at] == '\0' && argument[at] == 0) return false;  // the same
  if (argument[at] != 0 && same_rest(argument, at + 1, option, at)) return true;  // one added
  if (option[at] != '\0' && same_rest(argument, at, option, at + 1)) return true;  // one dropped
  if (argument[at] != 0 && option[at] != '\0') {
    if (same_rest(argument, at + 1, option, at + 1)) return true;  // one changed
    if (argument[at + 1] == static_cast<PathChar>(option[at]) && option[at + 1] != '\0' &&
        argument[at] == static_cast<PathChar>(option[at + 1]) && same_rest(argument, at + 2, option, at + 2)) {
      return true;  // two swapped
    }
  }
  return false;
}

// The one option one edit away from `argument`, or null when none or more
// than one is.
const char* suggest_option(const PathChar* argument) {
  const char* found = nullptr;
  for (const char* option : kOptions) {
    if (!one_edit_away(argument, option)) continue;
    if (found != nullptr) return nullptr;
    found = option;
  }
  return found;
}

// True when `argument` is --help or --version, which stand alone.
bool is_lone_option(const PathChar* argument) {
  return is_option(argument, "--help") || is_option(argument, "--version");
}

// A wrong command line, with the argument at fault.
CommandLine wrong(RunOptions& options, OptionFault fault, const PathChar* argument,
                  const char* suggestion = nullptr) {
  options.fault = fault;
  options.fault_argument = argument;
  options.suggestion = suggestion;
  return CommandLine::wrong;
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
  } else if (is_option(argument, "--shared-table")) {
    options.shared_table = true;
  } else if (is_option(argument, "--quiet")) {
    options.quiet = true;
  } else {
    return false;
  }
  return true;
}

// One address of a slot, hexadecimal with 0x or without, from `at` to
// the character that is no digit; false when it is not 1 to 8 digits.
bool read_slot_address(const PathChar* text, std::size_t& at, std::uint32_t& value) {
  if (text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) at += 2;
  std::size_t digits = 0;
  value = 0;
  for (;; ++at, ++digits) {
    const PathChar c = text[at];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    value = value << 4 | digit;
  }
  return digits >= 1 && digits <= 8;
}

// A slot written START-END, both ends hexadecimal and inclusive.
bool read_slot(const PathChar* text, Slot& slot) {
  std::size_t at = 0;
  if (!read_slot_address(text, at, slot.first) || text[at] != '-') return false;
  ++at;
  return read_slot_address(text, at, slot.last) && text[at] == 0 && slot.first <= slot.last;
}

// --slot and its value at argv[at + 1]: kept, and the arguments taken (2),
// or 0 and the command line made a wrong one.
int take_slot(int argc, PathChar** argv, int at, RunOptions& options) {
  if (at + 1 >= argc) {
    static_cast<void>(wrong(options, OptionFault::bad_slot, argv[at]));
    return 0;
  }
  Slot slot;
  if (!read_slot(argv[at + 1], slot) || options.slot_count == kMaxSlots) {
    static_cast<void>(wrong(options, OptionFault::bad_slot, argv[at + 1]));
    return 0;
  }
  options.slots[options.slot_count++] = slot;
  return 2;
}

}  // namespace

bool names_an_option(const PathChar* argument) {
  for (const char* option : kOptions) {
    if (is_option(argument, option)) return true;
  }
  return false;
}

CommandLine read_command_line(int argc, PathChar** argv, RunOptions& options) {
  options = RunOptions{false, false, false, false,  false, false, nullptr, nullptr, nullptr,
                       false, false, false, OptionFault::none, nullptr, nullptr, {}, 0};
  if (argc == 2) {
    if (is_option(argv[1], "--help")) return CommandLine::help;
#ifdef _WIN32
    if (is_option(argv[1], "/?")) return CommandLine::help;
#endif
    if (is_option(argv[1], "--version")) return CommandLine::version;
  }
  // --list first, perhaps --linear, then InputHexFile and perhaps a table.
  if (argc >= 2 && is_option(argv[1], "--list")) {
    int at = 2;
    if (argc >= 3 && is_option(argv[at], "--linear")) {
      options.linear = true;
      ++at;
    }
    // An option among or after the files came too late, as in a run.
    RunOptions ignored{};
    for (int later = at; later < argc; ++later) {
      if (take_option(argv[later], ignored) || is_lone_option(argv[later]) || is_option(argv[later], "--list")) {
        return wrong(options, OptionFault::after_files, argv[later]);
      }
    }
    if (argc - at != 1 && argc - at != 2) return CommandLine::wrong;
    options.input_path = argv[at];
    options.input_standard = is_option(argv[at], "-");
    if (argc - at == 2) {
      options.table_path = argv[at + 1];
      options.table_standard = is_option(argv[at + 1], "-");
    }
    return CommandLine::list;
  }
  int first_file = 1;
  bool ended = false;
  // Three arguments are three file names, as they always were.
  if (argc != 4) {
    // A lone "-" is a file name: standard input or output.
    for (; first_file < argc && argv[first_file][0] == '-' && argv[first_file][1] != 0; ++first_file) {
      if (is_option(argv[first_file], "--")) {
        ++first_file;
        ended = true;
        break;
      }
      if (take_option(argv[first_file], options)) continue;
      if (is_option(argv[first_file], "--slot")) {
        const int taken = take_slot(argc, argv, first_file, options);
        if (taken == 0) return CommandLine::wrong;
        first_file += taken - 1;
        continue;
      }
      if (is_lone_option(argv[first_file])) return wrong(options, OptionFault::not_alone, argv[first_file]);
      if (is_option(argv[first_file], "--list")) return wrong(options, OptionFault::not_first, argv[first_file]);
      return wrong(options, OptionFault::unknown, argv[first_file], suggest_option(argv[first_file]));
    }
  }
  if (argc - first_file != 3) {
    // An option among the files was meant as one, but came too late.
    RunOptions ignored{};
    for (int at = first_file; at < argc; ++at) {
      if (is_lone_option(argv[at])) return wrong(options, OptionFault::not_alone, argv[at]);
      if (is_option(argv[at], "--list")) return wrong(options, OptionFault::not_first, argv[at]);
      if (take_option(argv[at], ignored) || is_option(argv[at], "--slot")) {
        return wrong(options, ended ? OptionFault::after_end : OptionFault::after_files, argv[at]);
      }
    }
    return CommandLine::wrong;
  }
  options.input_path = argv[first_file];
  options.output_path = argv[first_file + 1];
  options.table_path = argv[first_file + 2];
  options.input_standard = is_option(options.input_path, "-");
  options.output_standard = is_option(options.output_path, "-");
  options.table_standard = is_option(options.table_path, "-");
  return CommandLine::files;
}

}  // namespace velnor
