// What one line of the input is worth as a record, and what the input's
// end says: record faults, records cut short, UTF-16 text, line ends that
// would join records, the end-of-file record and a Ctrl-Z.
#pragma once

#include <cstddef>

#include "image/input_check.h"
#include "record/hex_record.h"
#include "textfile/line_file.h"

namespace velnor {

// Counts the line just read (`check.record`, `length` characters at
// `text`) as having `fault`, its details kept for the first such line.
void note_fault(InputCheck& check, RecordFault fault, const char* text, std::size_t length);

// A record cut before its end: all digits, fewer than its byte count asks.
bool is_cut_record(const Record& record, RecordFault fault, std::size_t length);

// The first line of a UTF-16 file: a byte order mark, or a NUL after every
// character (little-endian text without a mark).
bool is_utf16_line(const char* text, std::size_t length);

// True when the first 15 characters at `text` (a line of more) are the
// address record the mode moves (type 02, or type 04 in linear mode), sound
// or with a wrong checksum: a loader takes it, and the table moves it,
// whatever follows. `check.record` then holds it, and `fault` says which of
// the two.
bool begins_with_segment_record(InputCheck& check, const char* text, RecordFault& fault);

// Gathers `length` characters of a line longer than a piece, up to the
// longest record; past it, notes the first that is no hexadecimal digit.
void gather(InputCheck& check, const char* text, std::size_t length);

// The input ended (`input` reached its end of data) with records in it:
// a record after the Ctrl-Z that ended the data, or a last record cut
// short with no end-of-file record, fails the check; no end-of-file record,
// or more than padding after the Ctrl-Z, is a finding.
[[nodiscard]] bool check_input_end(InputCheck& check, const LineFile& input);

}  // namespace velnor
