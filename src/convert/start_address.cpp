#include "start_address.h"

#include <cstring>

#include "convert/copy_results.h"
#include "image/start_records.h"
#include "segment/conversion_table.h"

namespace velnor {
namespace {

void put_segment(char* digits, std::uint16_t segment) {
  byte_to_hex_pair(static_cast<std::uint8_t>(segment >> 8), digits);
  byte_to_hex_pair(static_cast<std::uint8_t>(segment & 0xFF), digits + 2);
}

// What decides a start segment address record (CS:IP).
enum class StartRule {
  by_value,  // it points into no data placed so far: its CS alone decides,
             // looked up as a segment record's segment is
  decided,   // it points into data of the image: where that data went
             // decides, and the record is written as it now stands
  refused,   // the data moved where no CS reaches it: the check failed
  damaged,   // a record whose checksum is wrong points into moved data: a
             // rewrite would hide the damage, and left as it is it would
             // point elsewhere
};

// A start address follows the data it points into, CS × 16 + IP in the
// input: with `move_start` its CS moves by that data's move and its IP
// stays; without, it stays, with a warning. Where the table line that names
// its CS says otherwise, a warning says both.
//
// A start linear address (type 05, in linear mode) is the address itself:
// its upper 16 bits move as a type 04 record's value does, the lower stay.
StartRule follow_start_data(InputCheck& check, LinePiece& record, std::uint64_t line, bool move_start,
                            FindingReport report) {
  std::uint16_t cs;
  std::uint16_t ip;
  SegmentRecordCheck digits;
  if (!read_start_digits(record, cs, ip, digits)) return StartRule::by_value;
  const unsigned shift = address_value_shift(check.linear_mode);
  const std::uint64_t address = (std::uint64_t{cs} << shift) + ip;
  const AddressTarget target = find_input_address(check, address, line);
  if (digits.stated != digits.computed) {
    // Damaged: moved with its data only by a rewrite, which must not be.
    return move_start && target.kind == AddressTarget::Kind::moved ? StartRule::damaged : StartRule::by_value;
  }
  if (target.kind == AddressTarget::Kind::no_data) return StartRule::by_value;
  TableFinding finding{};
  finding.note = TableNote::start_address_in_data;
  put_segment(finding.segment, cs);
  finding.ip = ip;
  finding.data_line = target.data_line;
  // The line that names the CS, where it moves the CS elsewhere.
  const TableDecision value = check.linear_mode ? TableDecision{0, false, {}, false} : look_up_segment(cs);
  if (value.line != 0 && value.complete && are_hex_digits(value.new_segment) &&
      segment_value(value.new_segment) != cs) {
    finding.value_line = value.line;
    std::memcpy(finding.value_segment, value.new_segment, kSegmentValueLength);
  }
  if (target.kind == AddressTarget::Kind::unmoved) {
    if (finding.value_line == 0) return StartRule::decided;
    finding.line = finding.value_line;
    if (report != nullptr) report(finding);
    return StartRule::decided;
  }
  // Segment bases move by whole paragraphs, and the CS with them; a linear
  // start address is the address, which moves by any amount.
  const auto delta = static_cast<std::int64_t>(target.new_base) - static_cast<std::int64_t>(target.old_base);
  const std::int64_t moved = static_cast<std::int64_t>(address) + delta;
  const std::int64_t new_cs = check.linear_mode ? moved >> 16 : cs + delta / (std::int64_t{1} << shift);
  const auto new_ip = static_cast<std::uint16_t>(check.linear_mode ? moved & 0xFFFF : ip);
  finding.line = target.table_line;
  finding.moved = true;
  finding.reachable = check.linear_mode ? moved >= 0 && moved < static_cast<std::int64_t>(kAddressSpan)
                                        : new_cs >= 0 && new_cs <= 0xFFFF;
  finding.new_ip = new_ip;
  if (finding.reachable) put_segment(finding.new_segment, static_cast<std::uint16_t>(new_cs));
  // A line that names the CS and agrees adds nothing.
  if (finding.value_line != 0 && finding.reachable &&
      std::memcmp(finding.value_segment, finding.new_segment, kSegmentValueLength) == 0) {
    finding.value_line = 0;
  }
  if (move_start) {
    if (!finding.reachable) {
      refuse_start_out_of_reach(check, line, cs, ip, target.table_line,
                                static_cast<std::uint64_t>(static_cast<std::int64_t>(address) + delta));
      return StartRule::refused;
    }
    set_start_address(record, static_cast<std::uint16_t>(new_cs), new_ip);
    finding.moved_here = true;
    if (finding.value_line == 0) return StartRule::decided;
  }
  if (report != nullptr) report(finding);
  return StartRule::decided;
}

}  // namespace

CopyOutcome decide_start_record(LinePiece& record, LineFile& table, LinePiece& table_piece, FindingReport report,
                                InputCheck* check, std::uint64_t line, std::uint64_t position, bool move_start,
                                bool linear) {
  std::uint16_t high = 0;
  std::uint16_t low = 0;
  const bool followed = check != nullptr && read_start_address(record, high, low);
  const StartRule rule =
      check != nullptr ? follow_start_data(*check, record, line, move_start, report) : StartRule::by_value;
  if (rule == StartRule::refused) return stopped(CopyResult::input_refused, line);
  if (rule == StartRule::damaged) {
    CopyOutcome outcome = stopped(CopyResult::damaged_record, line);
    std::uint16_t cs;
    std::uint16_t ip;
    static_cast<void>(read_start_digits(record, cs, ip, outcome.decision.check));  // digits, as followed
    return outcome;
  }
  // A start linear address is moved only with the data it points into.
  if (!linear && rule == StartRule::by_value && move_start) {
    CopyOutcome outcome = stopped(CopyResult::complete, line);
    outcome.result = refusal(convert_start_address_record(record, table, table_piece, outcome.decision, report));
    if (outcome.result != CopyResult::complete) return outcome;
  } else if (!linear && rule == StartRule::by_value) {
    check_start_address(record, report);
  }
  // Decided before any data lay where it points: looked at again at the
  // end, as it now stands.
  std::uint16_t now_high = high;
  std::uint16_t now_low = low;
  if (followed && rule == StartRule::by_value && read_start_address(record, now_high, now_low)) {
    HeldStart held{line, linear, high, low, start_address_of(linear, now_high, now_low), true, position, {}};
    std::memcpy(held.text, record.text, sizeof held.text);
    hold_start_record(*check, held);
  }
  return stopped(CopyResult::complete, line);
}

CopyResult settle_start_records(InputCheck& check, LineFile& output, bool move_start) {
  for (std::size_t i = 0; i < check.held_start_count; ++i) {
    const HeldStart& start = check.held_starts[i];
    if (!start.followed) continue;
    const std::uint64_t address = start_address_of(start.linear_start, start.high, start.low);
    const AddressTarget target = find_input_address(check, address, check.line + 1);
    if (target.kind == AddressTarget::Kind::no_data) continue;
    // Where its data went, as the record's own halves: a type 03 record's
    // CS moves by whole paragraphs, a type 05 record is the address.
    const auto delta = static_cast<std::int64_t>(target.new_base) - static_cast<std::int64_t>(target.old_base);
    const std::int64_t moved = static_cast<std::int64_t>(address) + delta;
    const std::int64_t new_cs = std::int64_t{start.high} + delta / 16;
    const bool reachable = start.linear_start ? moved >= 0 && moved < static_cast<std::int64_t>(kAddressSpan)
                                              : new_cs >= 0 && new_cs <= 0xFFFF;
    if (reachable && static_cast<std::uint64_t>(moved) == start.written) continue;
    const std::uint16_t new_high = start.linear_start ? static_cast<std::uint16_t>(moved >> 16)
                                                      : static_cast<std::uint16_t>(new_cs);
    const std::uint16_t new_low = start.linear_start ? static_cast<std::uint16_t>(moved) : start.low;
    if (move_start && output.replaces) {
      if (!reachable) {
        refuse_start_out_of_reach(check, start.line, start.high, start.low, target.table_line,
                                  static_cast<std::uint64_t>(moved));
        return CopyResult::input_refused;
      }
      LinePiece rewritten{};
      std::memcpy(rewritten.text, start.text, sizeof start.text);
      rewritten.length = sizeof start.text;
      set_start_address(rewritten, new_high, new_low);
      if (!rewrite_at(output, start.position, rewritten.text, sizeof start.text)) return CopyResult::write_failed;
      continue;
    }
    InputFinding finding = start_finding(InputNote::start_before_data, start, target);
    finding.new_high = new_high;
    finding.new_low = new_low;
    finding.reachable = reachable;
    finding.on_stream = move_start;
    note_start_finding(check, finding);
  }
  return CopyResult::complete;
}

}  // namespace velnor
