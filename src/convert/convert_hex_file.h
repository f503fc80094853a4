// The tool's copy loop: every line of InputHexFile read once, segment
// records rewritten through the conversion information file, every line
// written to OutputHexFile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/input_check.h"
#include "segment/segment_record.h"
#include "textfile/line_file.h"

namespace velnor {

enum class CopyResult {
  complete,             // every piece of the input was written
  input_read_failed,    // the platform refused a read of the input
  table_read_failed,    // the platform refused a read of the table
  table_utf16,          // the table is UTF-16 text (one that cannot be repositioned,
                        // met at the first segment or start address record)
  table_too_long,       // the table is longer than kMaxTableBytes bytes
  table_too_many_addresses,  // more than kMaxAddressLines table lines name
                             // addresses (moves/address_moves.h)
  table_joined_lines,   // the table's lines end with a carriage return alone
                        // (joined_table_line() in conversion_table.h)
  table_notation,       // the deciding table line writes its segments in another
                        // notation (table_notation() in conversion_table.h)
  rewind_failed,        // the table cannot be read again from its start
  no_new_segment,       // a table line decides a record but holds no new segment
  invalid_new_segment,  // a table line would write a record that is no Intel HEX
  damaged_record,       // a table line would rewrite a record whose own digits or
                        // checksum are wrong
  damaged_data,         // a data record with a wrong checksum would have to be
                        // split to move: a checksum made anew would hide it
  unreadable_data,      // a line that begins as a data record that a line of
                        // addresses moves is no record of its byte count
  damaged_address,      // an address record with a wrong checksum would be
                        // dropped for a new one (the line: its own)
  write_failed,         // the output refused bytes handed over to it
  input_refused,        // the input check refused the input (its `error` says why):
                        // a data record lands on occupied addresses where a move is
                        // involved, and is not written; or the input is no Intel
                        // HEX file (no record, UTF-16, cut short)
};

struct CopyOutcome {
  CopyResult result;
  SegmentDecision decision;  // no_new_segment, invalid_new_segment, damaged_record
  std::uint64_t input_line;  // the input line of the record that stopped the copy,
                             // counted from 1 by line feeds
};

// The tool's copy loop: copies `input` to `output` piece by piece, each
// segment record rewritten through `table` first, until the input ends or
// something fails. Stops at the first failure; the record that met it is not
// written, or only in part when the output refused it. Closing the files,
// and a failure of the last buffer at close, are left to the caller.
// `record` and `table_piece` are the loop's working buffers; after
// *damaged_record* `record` holds the record.
//
// The table is read once, into its index, at the first segment record (or,
// with a `report`, start address record). With a `report`, the table is also
// checked, without changing what is written or the result: as it is read,
// at each record, and at the end of a complete run (conversion_table.h).
//
// With a `check`, every line of the input is also checked as it is copied
// (input_check.h), from a fresh start; its findings wait there for the
// caller. A line that the check refuses ends the copy with *input_refused*
// before it is written (a record longer than a piece: before its last piece
// is written); so does an input the check refuses at its end.
//
// With `move_start`, a start segment address record's CS is rewritten
// through the table as a segment record's segment is, and stops the copy
// for the same reasons; without, it stays as it is.
//
// With `linear`, the records the table moves are the extended linear
// address records (type 04, ":02000004", the same shape as a segment
// record), and the start record that follows its data is the start linear
// address (type 05); type 02 and 03 records are copied as they are. The
// check, when there is one, must have been set to linear mode. The table
// is then read before the first line; when it has lines of addresses, the
// data is moved by address (readdress.h), the check told so.
CopyOutcome convert_hex_file(LineFile& input, LineFile& output, LineFile& table, LinePiece& record,
                             LinePiece& table_piece, FindingReport report = nullptr, InputCheck* check = nullptr,
                             bool move_start = false, bool linear = false);

}  // namespace velnor
