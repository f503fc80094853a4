// `VELNOR --list InputHexFile [ConvertInformationFile]`: the input's memory
// map on standard output, and with a table where each range goes.
#pragma once

#include "options.h"

namespace velnor {

// Lists the input's address records and their data; writes no file.
// Returns 0 when the input (and the table) could be read and the listing
// written, -1 otherwise, with the reason on standard error. Needs the
// process set up.
int run_listing(const RunOptions& options);

}  // namespace velnor
