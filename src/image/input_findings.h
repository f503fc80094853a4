// How the checks of the input keep what they find: each kind once, at its
// first line, with the number of lines that had it; an error fails the
// check. Shared by the rooms of the input check, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/input_check.h"

namespace velnor {

// A finding of kind `note` at input line `line`, every other field empty.
inline InputFinding blank_finding(InputNote note, std::uint64_t line) {
  InputFinding finding;
  std::memset(&finding, 0, sizeof finding);
  finding.note = note;
  finding.line = line;
  return finding;
}

// Counts a line of kind `finding.note`, keeping the first one's details.
inline void note(InputCheck& check, const InputFinding& finding) {
  InputFinding& kept = check.findings[static_cast<std::size_t>(finding.note)];
  if (kept.lines == 0) kept = finding;
  ++kept.lines;
}

// Counts a line of a kind already kept, and says so; the details of later
// lines are not needed, so they need not be gathered.
inline bool counted_again(InputCheck& check, InputNote kind) {
  InputFinding& kept = check.findings[static_cast<std::size_t>(kind)];
  if (kept.lines == 0) return false;
  ++kept.lines;
  return true;
}

// Fails the check with `error`.
inline bool refuse(InputCheck& check, const InputFinding& error) {
  check.error = error;
  check.error.lines = 1;
  check.failed = true;
  return false;
}

}  // namespace velnor
