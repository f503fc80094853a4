// Start address records and the data they point into: where an address
// of the input went, start records of the type the mode does not move, and
// start records that came before their data, looked at again at the end.
#pragma once

#include <cstdint>

#include "image/input_check.h"

namespace velnor {

// A start record of the type the mode does not move (type 05 in segment
// mode, type 03 in linear mode), sound, just read into `check.record`: a
// finding where it points into moved data; held for the end where it
// points into no data yet.
void check_other_start(InputCheck& check, bool linear_start);

// The input ended: a finding for each start record held of the type the
// mode does not move whose data went elsewhere than the record names.
void settle_held_starts(InputCheck& check);

// Where an address of the input, as the input's records put it, lies in
// the image written: in data the table moved (by `table_line`, from
// `old_base` to `new_base`), in data nothing moved, or in no data placed so
// far. `line` is the line that asks, whose data is not looked for.
struct AddressTarget {
  enum class Kind { no_data, unmoved, moved } kind;
  std::uint64_t data_line;  // the line that placed the data, 0 when not known
  std::uint32_t table_line;
  std::uint64_t old_base;
  std::uint64_t new_base;
};
AddressTarget find_input_address(const InputCheck& check, std::uint64_t address, std::uint64_t line);

// The finding of a start record (`note` start_not_followed or
// start_before_data) whose data moved as `target` says.
InputFinding start_finding(InputNote note, const HeldStart& start, const AddressTarget& target);

// Counts a finding as the check's own (each kind once, at its first line).
void note_start_finding(InputCheck& check, const InputFinding& finding);

// The address a start record names: CS × 16 + IP for type 03, the 32 bits
// of type 05.
inline std::uint64_t start_address_of(bool linear_start, std::uint16_t high, std::uint16_t low) {
  return linear_start ? std::uint64_t{high} << 16 | low : (std::uint64_t{high} << 4) + low;
}

// A start record that pointed into no data when it came: once the input
// has ended, it is looked at again. Up to kHeldStarts records; later ones
// are not.
void hold_start_record(InputCheck& check, const HeldStart& start);

// The start address record of input line `line` (CS `cs`, IP `ip`) points
// into data that table line `table_line` moves to `target`, which no CS
// reaches with that IP. Fails the check.
void refuse_start_out_of_reach(InputCheck& check, std::uint64_t line, std::uint16_t cs, std::uint16_t ip,
                               std::uint32_t table_line, std::uint64_t target);

}  // namespace velnor
