#include "start_records.h"

#include "image/input_findings.h"

namespace velnor {

// A start record's finding: the data at its address moved (`moved_by`),
// or stayed.
InputFinding start_finding(InputNote note, const HeldStart& start, const AddressTarget& target) {
  InputFinding finding = blank_finding(note, start.line);
  finding.type = start.linear_start ? 5 : 3;
  finding.segment = start.high;
  finding.next_segment = start.low;
  finding.first = static_cast<std::uint32_t>(start_address_of(start.linear_start, start.high, start.low));
  finding.moved_by = target.table_line;
  finding.other_line = target.data_line;
  return finding;
}

void note_start_finding(InputCheck& check, const InputFinding& finding) {
  if (!counted_again(check, finding.note)) note(check, finding);
}

// A start record of the type the mode does not move, sound: where it
// points into moved data it stays behind, which is said; where it points
// into no data yet, it is looked at again at the end.
void check_other_start(InputCheck& check, bool linear_start) {
  const Record& record = check.record;
  if (record.byte_count != 4) return;
  const std::uint8_t* data = record.data();
  const HeldStart start{check.line, linear_start, static_cast<std::uint16_t>(data[0] << 8 | data[1]),
                        static_cast<std::uint16_t>(data[2] << 8 | data[3]), 0, false, 0, {}};
  const std::uint64_t address = start_address_of(linear_start, start.high, start.low);
  const AddressTarget target = find_input_address(check, address, check.line);
  if (target.kind == AddressTarget::Kind::no_data) {
    hold_start_record(check, HeldStart{start.line, linear_start, start.high, start.low, address, false, 0, {}});
    return;
  }
  if (target.kind != AddressTarget::Kind::moved || counted_again(check, InputNote::start_not_followed)) return;
  note(check, start_finding(InputNote::start_not_followed, start, target));
}

void settle_held_starts(InputCheck& check) {
  for (std::size_t i = 0; i < check.held_start_count; ++i) {
    const HeldStart& start = check.held_starts[i];
    if (start.followed) continue;
    const std::uint64_t address = start_address_of(start.linear_start, start.high, start.low);
    const AddressTarget target = find_input_address(check, address, check.line + 1);
    if (target.kind != AddressTarget::Kind::moved) continue;
    note_start_finding(check, start_finding(InputNote::start_not_followed, start, target));
  }
}

void hold_start_record(InputCheck& check, const HeldStart& start) {
  if (check.held_start_count < kHeldStarts) check.held_starts[check.held_start_count++] = start;
}

AddressTarget find_input_address(const InputCheck& check, std::uint64_t address, std::uint64_t line) {
  // Data of a moved segment (or window) lies where its move put it, in a
  // block of that move: each value moved is tried, in the order they came.
  if (check.by_address) {
    // Moved by address: the data lies where its stretch's move put it.
    const AddressMove move = address_move_at(address % kAddressSpan);
    const std::uint64_t target = (address + move.shift) % kAddressSpan;
    const PlacedBlock* block = block_at(check.placed, target);
    if (move.line != 0 && block != nullptr && block->mover == move.line && block->shift == move.shift) {
      return {AddressTarget::Kind::moved, check.find_line != nullptr ? check.find_line(check, target, line) : 0,
              move.line, move.first, (move.first + move.shift) % kAddressSpan};
    }
  }
  const unsigned shift = address_value_shift(check.linear_mode);
  for (std::size_t i = 0; i < check.moved_value_count; ++i) {
    const std::uint16_t value = check.moved_values[i];
    const std::uint32_t table_line = check.moved_line_of[value];
    const std::uint64_t old_base = std::uint64_t{value} << shift;
    const std::uint64_t new_base = std::uint64_t{check.moved_to[value]} << shift;
    const std::uint64_t target = (address + new_base - old_base) % kAddressSpan;
    const PlacedBlock* block = block_at(check.placed, target);
    if (block != nullptr && block->mover == table_line &&
        block->shift == static_cast<std::uint32_t>(new_base - old_base)) {
      return {AddressTarget::Kind::moved, check.find_line != nullptr ? check.find_line(check, target, line) : 0,
              table_line, old_base, new_base};
    }
  }
  const PlacedBlock* block = block_at(check.placed, address % kAddressSpan);
  if (block != nullptr && block->mover == 0) {
    return {AddressTarget::Kind::unmoved, check.find_line != nullptr ? check.find_line(check, address, line) : 0, 0,
            0, 0};
  }
  return {AddressTarget::Kind::no_data, 0, 0, 0, 0};
}

void refuse_start_out_of_reach(InputCheck& check, std::uint64_t line, std::uint16_t cs, std::uint16_t ip,
                               std::uint32_t table_line, std::uint64_t target) {
  InputFinding error = blank_finding(InputNote::start_out_of_reach, line);
  error.segment = cs;
  error.next_segment = ip;
  error.moved_by = table_line;
  error.first = static_cast<std::uint32_t>(target);
  static_cast<void>(refuse(check, error));  // the caller ends the copy
}

}  // namespace velnor
