// The conversion run: command line, the three files, the copy loop and the
// outcome message.
#pragma once

#include "textfile/line_file.h"

namespace velnor {

// Runs `VELNOR InputHexFile OutputHexFile ConvertInformationFile` and returns
// the exit status: 0 after "Complete", -1 after any other message.
int run_conversion(int argc, PathChar** argv);

}  // namespace velnor
