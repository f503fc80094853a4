// The command line: options before the three files.
//
//   VELNOR [--strict] [--verbose] [--move-start] [--linear] [--] InputHexFile OutputHexFile ConvertInformationFile
//   VELNOR --help | --version   (and VELNOR /? on Windows), each as the one argument
//
// Three arguments are always the three files, whatever they are called. With
// more, the leading arguments that begin with '-' are options, up to a "--",
// which ends them; exactly three file names must follow. An option that is
// not known, an option after the files or options without three files make
// the command line a wrong one.
#pragma once

#include "textfile/line_file.h"

namespace velnor {

enum class CommandLine {
  files,    // a run: the options and the three files are in RunOptions
  help,     // --help, or /? on Windows
  version,  // --version
  wrong,    // anything else: the usage text
};

struct RunOptions {
  bool strict;      // every warning stops the run as an error does
  bool verbose;     // what each table line moved, after a complete run
  bool move_start;  // a start segment address record's CS is moved too
  bool linear;      // the table moves type 04 records instead of type 02
  const PathChar* input_path;
  const PathChar* output_path;
  const PathChar* table_path;
};

// Reads the arguments after the program name, argv[1] to argv[argc - 1].
CommandLine read_command_line(int argc, PathChar** argv, RunOptions& options);

}  // namespace velnor
