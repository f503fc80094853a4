// How the copy loop's rooms say that the copy goes on or stops.
#pragma once

#include <cstdint>

#include "convert/convert_hex_file.h"
#include "segment/segment_record.h"

namespace velnor {

// The outcome `result` at input line `input_line`, with no table decision.
inline CopyOutcome stopped(CopyResult result, std::uint64_t input_line = 0) {
  return {result, {0, {}, {true, 0, 0}, {}}, input_line};
}

// The outcome of a record that a table line decides but must not be
// written, or *complete* when the copy goes on.
inline CopyResult refusal(ConvertResult result) {
  switch (result) {
    case ConvertResult::rewritten:
    case ConvertResult::unchanged:
      break;
    case ConvertResult::no_new_segment:
      return CopyResult::no_new_segment;
    case ConvertResult::invalid_new_segment:
      return CopyResult::invalid_new_segment;
    case ConvertResult::damaged_record:
      return CopyResult::damaged_record;
    case ConvertResult::other_notation:
      return CopyResult::table_notation;
    case ConvertResult::rewind_failed:
      return CopyResult::rewind_failed;
    case ConvertResult::read_failed:
      return CopyResult::table_read_failed;
  }
  return CopyResult::complete;
}

}  // namespace velnor
