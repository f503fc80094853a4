// The input line behind an address of the image written, found by reading
// InputHexFile again from its start. The blocks of placed addresses keep no
// lines (a line for every byte would cost memory without bound); a finding
// that names the line of some data pays for one more pass over the input,
// and only when something is wrong.
#pragma once

#include <cstdint>

#include "image/input_check.h"
#include "textfile/line_file.h"

namespace velnor {

// The first line before line `before` whose data the check placed at
// `address` of the image written, reading `input` (open on InputHexFile,
// at its start) line by line with the bases and moves of `check`: a type
// 02 record (a type 04 record in linear mode) at the start of a line moves
// its base as the table moved it; the other type sets its base as it is;
// nothing after the end-of-file record is placed. 0 when no such line
// comes, or a read fails.
std::uint64_t find_placing_line(const InputCheck& check, LineFile& input, LinePiece& piece, std::uint64_t address,
                                std::uint64_t before);

}  // namespace velnor
