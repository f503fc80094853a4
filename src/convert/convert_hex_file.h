// The tool's copy loop: every line of InputHexFile read once, segment
// records rewritten through the conversion information file, every line
// written to OutputHexFile.
#pragma once

#include <cstddef>

#include "segment/segment_record.h"
#include "textfile/line_file.h"

namespace velnor {

enum class CopyResult {
  complete,             // every piece of the input was written
  input_read_failed,    // the platform refused a read of the input
  table_read_failed,    // the platform refused a read of the table
  rewind_failed,        // the table cannot be read again from its start
  invalid_new_segment,  // a table line would write a record that is no Intel HEX
  write_failed,         // the output refused bytes handed over to it
};

struct CopyOutcome {
  CopyResult result;
  TableLine table_line;  // invalid_new_segment: the deciding table line
};

// The tool's copy loop: copies `input` to `output` piece by piece, each
// segment record rewritten through `table` first, until the input ends or
// something fails. Stops at the first failure; the record that met it is not
// written, or only in part when the output refused it. Closing the files,
// and a failure of the last buffer at close, are left to the caller.
// `record` and `table_piece` are the loop's working buffers; after
// *invalid_new_segment* they hold the record and the table line.
//
// With a `report`, the table is also checked, without changing what is
// written or the result: once at the first segment record for lines that
// repeat an earlier line's old segment, and at each record for the findings
// of TableNote. A table that cannot be read again from its start is not
// checked.
CopyOutcome convert_hex_file(LineFile& input, LineFile& output, LineFile& table, LinePiece& record,
                             LinePiece& table_piece, FindingReport report = nullptr);

}  // namespace velnor
