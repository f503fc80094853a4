// The start address records (type 03, CS:IP; type 05, a linear address):
// they follow the data they point into, or, pointing into none, the table
// line that names their CS.
#pragma once

#include <cstdint>

#include "convert/convert_hex_file.h"
#include "image/input_check.h"
#include "segment/segment_record.h"
#include "textfile/line_file.h"

namespace velnor {

// Decides the start record of the mode at `record`, input line `line`,
// before it is written at `position` of OutputHexFile: with `move_start`
// it follows its data (or its CS by the table), without it stays, with a
// warning; `check` null for a record that does not start its line, which
// only the table decides. The outcome is *complete* when the copy goes on
// with the record as it now stands, else the one that stops it.
CopyOutcome decide_start_record(LinePiece& record, LineFile& table, LinePiece& table_piece, FindingReport report,
                                InputCheck* check, std::uint64_t line, std::uint64_t position, bool move_start,
                                bool linear);

// The input has ended: each start record that came before the data it
// points into follows that data now. With `move_start` it is written anew
// in `output`, a new file nobody has seen yet; on a direct output (standard
// output) it stays, with a warning that says why; without the option it
// stays, with a warning. *complete*, or the result that stops the run: no
// CS reaches the data's new place, or the output refused the bytes.
CopyResult settle_start_records(InputCheck& check, LineFile& output, bool move_start);

}  // namespace velnor
