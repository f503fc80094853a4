// The command line: options before the three files.
//
//   VELNOR [--strict] [--verbose] [--move-start] [--linear] [--shared-table] [--quiet]
//          [--slot START-END]... [--] InputHexFile
//          OutputHexFile ConvertInformationFile
//   VELNOR --list InputHexFile [ConvertInformationFile]
//   VELNOR --help | --version   (and VELNOR /? on Windows), each as the one argument
//
// Three arguments are always the three files, whatever they are called,
// unless the first is --list; a
// file named "-" is standard input (InputHexFile, the table) or standard
// output (OutputHexFile), and "./-" a file of that name. With
// more, the leading arguments that begin with '-' are options, up to a "--",
// which ends them; exactly three file names must follow. An option that is
// not known, an option after the files or options without three files make
// the command line a wrong one; where one argument is at fault, it is named.
#pragma once

#include "moves/address_moves.h"
#include "textfile/line_file.h"

namespace velnor {

enum class CommandLine {
  files,    // a run: the options and the three files are in RunOptions
  help,     // --help, or /? on Windows
  version,  // --version
  list,     // --list: InputHexFile and the table, if any, are in RunOptions
  wrong,    // anything else: the usage text
};

// Why a command line is wrong, where an argument tells.
enum class OptionFault {
  none,         // a wrong number of files, or nothing to name
  unknown,      // an argument before the files that names no option
  after_files,  // an option among or after the files
  after_end,    // an option after "--", which ended the options
  not_alone,    // --help or --version with other arguments
  not_first,    // --list anywhere but first
  bad_slot,     // --slot without START-END after it (the argument at fault
                // is the option's value, or --slot itself when none follows)
};

struct RunOptions {
  bool strict;      // every warning stops the run as an error does
  bool verbose;     // what each table line moved, after a complete run
  bool move_start;  // a start segment address record's CS is moved too
  bool linear;      // the table moves type 04 records instead of type 02
  bool shared_table;  // table lines that move nothing are expected, not warned of
  bool quiet;       // no "Complete" after a complete run
  const PathChar* input_path;
  const PathChar* output_path;
  const PathChar* table_path;
  // A file named "-": InputHexFile or the table read from standard input,
  // OutputHexFile written to standard output.
  bool input_standard;
  bool output_standard;
  bool table_standard;
  // CommandLine::wrong: the argument at fault and, for an unknown one, the
  // option one edit away (a character added, dropped, changed, or two
  // neighbours swapped) when exactly one is, else null.
  OptionFault fault;
  const PathChar* fault_argument;
  const char* suggestion;
  // --slot START-END, as many as given up to kMaxSlots: moved data must
  // land inside one of them.
  Slot slots[kMaxSlots];
  std::size_t slot_count;
};

// True when `argument` is the name of an option (which three arguments
// still take as a file).
bool names_an_option(const PathChar* argument);

// Reads the arguments after the program name, argv[1] to argv[argc - 1].
CommandLine read_command_line(int argc, PathChar** argv, RunOptions& options);

}  // namespace velnor
