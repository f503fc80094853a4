#include "convert_hex_file.h"

#include <cstring>

#include "segment/conversion_table.h"
#include "textfile/plain_lines.h"

namespace velnor {
namespace {

CopyOutcome stopped(CopyResult result, std::uint64_t input_line = 0) {
  return {result, {0, {}, {true, 0, 0}, {}}, input_line};
}

CopyResult table_load_failure(TableLoad load) {
  switch (load) {
    case TableLoad::read_failed:
      return CopyResult::table_read_failed;
    case TableLoad::utf16:
      return CopyResult::table_utf16;
    case TableLoad::too_long:
      return CopyResult::table_too_long;
    case TableLoad::other_notation:
      return CopyResult::table_notation;
    case TableLoad::loaded:
      break;
  }
  return CopyResult::complete;
}

// The outcome of a record that a table line decides but must not be
// written, or *complete* when the copy goes on.
CopyResult refusal(ConvertResult result) {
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
    case ConvertResult::rewind_failed:
      return CopyResult::rewind_failed;
    case ConvertResult::read_failed:
      return CopyResult::table_read_failed;
  }
  return CopyResult::complete;
}

// copy_plain_lines with each line checked, the data records of most images
// inline, for a check in the mode `kLinear`; `lines_ended` counts the lines.
template <bool kLinear>
[[nodiscard]] bool copy_checked_lines(LineFile& input, LineFile& output, InputCheck& check, const char* moved_prefix,
                                      const char* start_prefix, std::uint64_t& lines_ended) {
  // Inline, as the line's own checks are: one call a line would cost more
  // than the check of a sound data record.
  return copy_plain_lines(input, output, moved_prefix, start_prefix, kSegmentRecordPrefixLength,
                          [&check, &lines_ended](const char* text, std::size_t length) __attribute__((always_inline)) {
                            ++lines_ended;
                            return check_line_quickly<kLinear>(check, text, length);
                          },
                          [&check, &lines_ended](const char* text, std::size_t length) __attribute__((always_inline)) {
                            if (!data_line_decided<kLinear>(check, text, length)) return false;
                            ++lines_ended;
                            return true;
                          });
}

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
  const TableDecision value = check.linear_mode ? TableDecision{0, false, {}} : look_up_segment(cs);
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
  // Segment bases, so the move is a whole number of paragraphs.
  const auto delta = static_cast<std::int64_t>(target.new_base) - static_cast<std::int64_t>(target.old_base);
  const std::int64_t new_cs = cs + delta / (std::int64_t{1} << shift);
  finding.line = target.table_line;
  finding.moved = true;
  finding.reachable = new_cs >= 0 && new_cs <= 0xFFFF;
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
    set_start_segment(record, static_cast<std::uint16_t>(new_cs));
    finding.moved_here = true;
    if (finding.value_line == 0) return StartRule::decided;
  }
  if (report != nullptr) report(finding);
  return StartRule::decided;
}

// Data before the first address record lies in segment 0000, which the
// table decides as it would a record's: *complete* when no line moves it;
// *input_refused* (the check failed) when a line moves it, since no record
// of it is there to rewrite; the errors of a deciding line without a new
// segment of four hexadecimal digits. The line is used: it names the
// input's segment.
CopyOutcome decide_segment_zero(InputCheck& check, FindingReport report, std::uint64_t input_line) {
  static constexpr char kSegmentZero[kSegmentValueLength] = {'0', '0', '0', '0'};
  const TableDecision zero = use_segment(kSegmentZero, report);
  CopyOutcome outcome = stopped(CopyResult::complete, input_line);
  if (zero.line == 0) return outcome;
  outcome.decision.line = zero.line;
  std::memcpy(outcome.decision.segment, kSegmentZero, kSegmentValueLength);
  std::memcpy(outcome.decision.new_segment, zero.new_segment, kSegmentValueLength);
  if (!zero.complete) {
    outcome.result = CopyResult::no_new_segment;
  } else if (!are_hex_digits(zero.new_segment)) {
    outcome.result = CopyResult::invalid_new_segment;
  } else if (std::memcmp(zero.new_segment, kSegmentZero, kSegmentValueLength) != 0) {
    refuse_segment_zero_move(check, zero.line, static_cast<std::uint16_t>(segment_value(zero.new_segment)));
    outcome.result = CopyResult::input_refused;
  }
  return outcome;
}

}  // namespace

CopyOutcome convert_hex_file(LineFile& input, LineFile& output, LineFile& table, LinePiece& record,
                             LinePiece& table_piece, FindingReport report, InputCheck* check, bool move_start,
                             bool linear) {
  // The records the table moves, and the start records that follow them.
  const char* const moved_prefix = linear ? kLinearAddressPrefix : kSegmentRecordPrefix;
  const char* const start_prefix = linear ? kStartLinearPrefix : kStartAddressPrefix;
  const unsigned value_shift = address_value_shift(linear);
  bool table_loaded = false;
  bool segment_records = false;
  // Input lines ended before the piece at hand.
  std::uint64_t lines_ended = 0;
  // The next piece starts its line: only such a piece is a record to a
  // loader, and sets the base; the rest of a long line that happens to
  // begin with a record's prefix is still rewritten, as pieces are.
  bool at_line_start = true;
  if (check != nullptr) start_input_check(*check);
  for (;;) {
    // Lines that are no segment or start address records, and need neither
    // a refill nor a flush, go straight from buffer to buffer, each checked
    // on the way. The rest of a line longer than a piece is no line of its
    // own to the check: it goes piece by piece.
    if (check == nullptr) {
      const std::size_t copied =
          copy_plain_lines(input, output, moved_prefix, start_prefix, kSegmentRecordPrefixLength);
      lines_ended += copied;
      if (copied > 0) at_line_start = true;
    } else if (!check->line_open &&
               !(check->linear_mode ? copy_checked_lines<true>(input, output, *check, moved_prefix, start_prefix, lines_ended)
                                     : copy_checked_lines<false>(input, output, *check, moved_prefix, start_prefix,
                                                                 lines_ended))) {
      return stopped(CopyResult::input_refused, lines_ended);
    }
    const ReadResult read = read_piece(input, record);
    if (read == ReadResult::end) {
      if (check != nullptr) {
        count_after_ctrl_z(input);
        if (!finish_input_check(*check, input)) return stopped(CopyResult::input_refused, lines_ended);
        // Data in segment 0000 without its record: a table line that moves
        // segment 0000 cannot move it.
        if (check->segment_zero_line != 0) {
          if (!table_loaded) {
            const CopyResult failure = table_load_failure(load_conversion_table(table, table_piece, report));
            if (failure != CopyResult::complete) return stopped(failure, lines_ended);
            table_loaded = true;
          }
          const CopyOutcome zero = decide_segment_zero(*check, report, check->segment_zero_line);
          if (zero.result != CopyResult::complete) return zero;
        }
      }
      report_table_at_end(table_loaded, segment_records, table, table_piece, report);
      return stopped(CopyResult::complete);
    }
    if (read == ReadResult::error) return stopped(CopyResult::input_read_failed);
    const std::uint64_t line = lines_ended + 1;
    const bool starts_line = at_line_start;
    at_line_start = record.text[record.length - 1] == '\n';
    if (at_line_start) ++lines_ended;
    if (check != nullptr && (!check_line_ends(*check, input, line) || !check_piece(*check, record))) {
      return stopped(CopyResult::input_refused, line);
    }
    const bool segment_record = begins_with(record, moved_prefix);
    const bool start_address = !segment_record && (report != nullptr || move_start) && begins_with(record, start_prefix);
    if ((segment_record || start_address) && !table_loaded) {
      const CopyResult failure = table_load_failure(load_conversion_table(table, table_piece, report));
      if (failure != CopyResult::complete) return stopped(failure, line);
      table_loaded = true;
    }
    if (segment_record) {
      segment_records = true;
      CopyOutcome outcome = stopped(CopyResult::complete, line);
      MoveFigures* figures = check != nullptr && starts_line ? check->figures : nullptr;
      char old_segment[kSegmentValueLength];
      if (figures != nullptr) record_segment(record, old_segment);
      switch (convert_segment_record(record, table, table_piece, outcome.decision, report)) {
        case ConvertResult::rewritten:
          if (check != nullptr && starts_line) segment_rewritten(*check, record, outcome.decision.line);
          if (figures != nullptr &&
              std::memcmp(old_segment, outcome.decision.new_segment, kSegmentValueLength) != 0) {
            note_segment_moved(*figures, outcome.decision.line, segment_value(old_segment) << value_shift,
                               segment_value(outcome.decision.new_segment) << value_shift);
          }
          break;
        case ConvertResult::unchanged:
          if (report != nullptr && starts_line) note_unmoved_record(record, line);
          break;
        case ConvertResult::no_new_segment:
          outcome.result = CopyResult::no_new_segment;
          return outcome;
        case ConvertResult::invalid_new_segment:
          outcome.result = CopyResult::invalid_new_segment;
          return outcome;
        case ConvertResult::damaged_record:
          outcome.result = CopyResult::damaged_record;
          return outcome;
        case ConvertResult::rewind_failed:
          return stopped(CopyResult::rewind_failed, line);
        case ConvertResult::read_failed:
          return stopped(CopyResult::table_read_failed, line);
      }
    } else if (start_address) {
      std::uint16_t high = 0;
      std::uint16_t low = 0;
      const bool followed = check != nullptr && starts_line && read_start_address(record, high, low);
      const StartRule rule = check != nullptr && starts_line
                                 ? follow_start_data(*check, record, line, move_start, report)
                                 : StartRule::by_value;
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
        outcome.result =
            refusal(convert_start_address_record(record, table, table_piece, outcome.decision, report));
        if (outcome.result != CopyResult::complete) return outcome;
      } else if (!linear && rule == StartRule::by_value) {
        check_start_address(record, report);
      }
      // Decided before any data lay where it points: looked at again at
      // the end, as it now stands.
      std::uint16_t now_high = high;
      std::uint16_t now_low = low;
      if (followed && rule == StartRule::by_value && read_start_address(record, now_high, now_low)) {
        hold_start_record(*check, HeldStart{line, linear, high, low, start_address_of(linear, now_high, now_low)});
      }
    }
    if (!write_text(output, record)) return stopped(CopyResult::write_failed, line);
  }
}

}  // namespace velnor
