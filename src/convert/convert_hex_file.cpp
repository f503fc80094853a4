#include "convert_hex_file.h"

#include <cstring>

#include "convert/copy_results.h"
#include "convert/readdress.h"
#include "convert/start_address.h"
#include "segment/conversion_table.h"
#include "textfile/plain_lines.h"

namespace velnor {
namespace {

CopyResult table_load_failure(TableLoad load) {
  switch (load) {
    case TableLoad::read_failed:
      return CopyResult::table_read_failed;
    case TableLoad::utf16:
      return CopyResult::table_utf16;
    case TableLoad::too_long:
      return CopyResult::table_too_long;
    case TableLoad::too_many_addresses:
      return CopyResult::table_too_many_addresses;
    case TableLoad::joined_lines:
      return CopyResult::table_joined_lines;
    case TableLoad::loaded:
      break;
  }
  return CopyResult::complete;
}

// copy_plain_lines with each line checked, the data records of most images
// inline, for a check in the mode `kLinear`; `lines_ended` counts the lines.
// Hot and kept apart from the rest of the copy loop: inside that large
// function GCC copied each line with `rep movs`, slow for 64 bytes.
template <bool kLinear>
[[nodiscard, gnu::hot, gnu::noinline]] bool copy_checked_lines(LineFile& input, LineFile& output, InputCheck& check, const char* moved_prefix,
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

// copy_plain_lines for moves by address: each line checked (with a
// `check`), then given its new load offset in place where it stays one
// record in the output's window; any other line that needs more is left
// to readdress_line.
[[nodiscard, gnu::hot, gnu::noinline]] bool copy_readdressed_lines(LineFile& input, LineFile& output, InputCheck* check,
                                          Readdress& readdress, const char* moved_prefix, const char* start_prefix,
                                          std::uint64_t& lines_ended) {
  return copy_plain_lines(
      input, output, moved_prefix, start_prefix, kSegmentRecordPrefixLength,
      [&](char* text, std::size_t length) __attribute__((always_inline)) {
        const QuickReaddress quick = quick_readdress(readdress, text, length);
        if (quick == QuickReaddress::general) return LineVerdict::leave;
        ++lines_ended;
        if (check != nullptr && !check_line_quickly<true>(*check, text, length)) return LineVerdict::refuse;
        if (quick == QuickReaddress::rewrite) rewrite_quickly(readdress, text, length);
        return LineVerdict::copy;
      },
      [&](char* text, std::size_t length) __attribute__((always_inline)) {
        // Data records only, and (without a check, which reads every
        // character) no line end inside: a guessed length may span lines.
        if (length < kMinRecordLength || text[7] != '0' || text[8] != '0') return false;
        if (check == nullptr && (std::memchr(text, '\n', length) != nullptr || std::memchr(text, '\r', length) != nullptr)) {
          return false;
        }
        const QuickReaddress quick = quick_readdress(readdress, text, length);
        if (quick == QuickReaddress::general) return false;
        if (check != nullptr && !data_line_decided<true>(*check, text, length)) return false;
        ++lines_ended;
        if (quick == QuickReaddress::rewrite) rewrite_quickly(readdress, text, length);
        return true;
      });
}

CopyResult readdress_failure(ReaddressResult result) {
  switch (result) {
    case ReaddressResult::written:
      break;
    case ReaddressResult::write_failed:
      return CopyResult::write_failed;
    case ReaddressResult::damaged:
      return CopyResult::damaged_data;
    case ReaddressResult::unreadable:
      return CopyResult::unreadable_data;
    case ReaddressResult::damaged_address:
      return CopyResult::damaged_address;
  }
  return CopyResult::complete;
}

// Where a failure of the moves by address lies: the input line of the
// address record that waits, for one that cannot be dropped.
std::uint64_t readdress_line_of(ReaddressResult result, const Readdress& readdress, std::uint64_t line) {
  return result == ReaddressResult::damaged_address ? readdress.held_line : line;
}

// The copy loop's state for moves by address: static, as it holds a
// record's worth of text.
Readdress readdress_state;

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
  if (zero.other_notation) {
    outcome.result = CopyResult::table_notation;
  } else if (!zero.complete) {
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
  // A linear table is read first: its address lines, if any, decide how
  // every data record is copied.
  bool by_address = false;
  if (linear) {
    const CopyResult failure = table_load_failure(load_conversion_table(table, table_piece, report, true));
    if (failure != CopyResult::complete) return stopped(failure, 0);
    table_loaded = true;
    by_address = address_line_count() > 0;
  }
  Readdress& readdress = readdress_state;
  if (by_address) start_readdress(readdress);
  if (check != nullptr) {
    check->by_address = by_address;
    start_input_check(*check);
  }
  for (;;) {
    // Lines that are no segment or start address records, and need neither
    // a refill nor a flush, go straight from buffer to buffer, each checked
    // on the way. The rest of a line longer than a piece is no line of its
    // own to the check: it goes piece by piece.
    if (by_address) {
      if (at_line_start && (check == nullptr || !check->line_open) &&
          !copy_readdressed_lines(input, output, check, readdress, moved_prefix, start_prefix, lines_ended)) {
        return stopped(CopyResult::input_refused, lines_ended);
      }
    } else if (check == nullptr) {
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
      if (by_address) {
        const ReaddressResult written = finish_readdress(readdress, output);
        if (written != ReaddressResult::written) {
          return stopped(readdress_failure(written), readdress_line_of(written, readdress, lines_ended));
        }
      }
      if (check != nullptr) {
        count_after_ctrl_z(input);
        if (!finish_input_check(*check, input)) return stopped(CopyResult::input_refused, lines_ended);
        // Data in segment 0000 without its record: a table line that moves
        // segment 0000 cannot move it.
        if (check->segment_zero_line != 0 && !by_address) {
          if (!table_loaded) {
            const CopyResult failure = table_load_failure(load_conversion_table(table, table_piece, report));
            if (failure != CopyResult::complete) return stopped(failure, lines_ended);
            table_loaded = true;
          }
          const CopyOutcome zero = decide_segment_zero(*check, report, check->segment_zero_line);
          if (zero.result != CopyResult::complete) return zero;
        }
        // Start records that came before their data follow it now.
        const CopyResult settled = settle_start_records(*check, output, move_start);
        if (settled != CopyResult::complete) return stopped(settled, lines_ended);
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
      const CopyResult failure = table_load_failure(load_conversion_table(table, table_piece, report, linear));
      if (failure != CopyResult::complete) return stopped(failure, line);
      table_loaded = true;
    }
    if (by_address) {
      // The table decides a type 04 record as it would rewrite it, for its
      // errors and the lines used; the record itself waits as it was read
      // for the data that needs its base.
      if (segment_record && starts_line) {
        segment_records = true;
        LinePiece decided = record;
        CopyOutcome outcome = stopped(CopyResult::complete, line);
        const ConvertResult converted = convert_segment_record(decided, table, table_piece, outcome.decision, report);
        if (converted == ConvertResult::unchanged && report != nullptr) note_unmoved_record(record, line);
        outcome.result = refusal(converted);
        if (outcome.result != CopyResult::complete) return outcome;
      } else if (start_address) {
        if (!write_held_record(readdress, output)) return stopped(CopyResult::write_failed, line);
        const CopyOutcome outcome = decide_start_record(record, table, table_piece, report,
                                                        starts_line ? check : nullptr, line,
                                                        output_position(output), move_start, linear);
        if (outcome.result != CopyResult::complete) return outcome;
      }
      readdress.line = line;
      const ReaddressResult written = readdress_piece(readdress, output, record, starts_line);
      if (written != ReaddressResult::written) {
        return stopped(readdress_failure(written), readdress_line_of(written, readdress, line));
      }
      continue;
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
        case ConvertResult::other_notation:
          outcome.result = CopyResult::table_notation;
          return outcome;
        case ConvertResult::rewind_failed:
          return stopped(CopyResult::rewind_failed, line);
        case ConvertResult::read_failed:
          return stopped(CopyResult::table_read_failed, line);
      }
    } else if (start_address) {
      const CopyOutcome outcome = decide_start_record(record, table, table_piece, report, starts_line ? check : nullptr,
                                                      line, output_position(output), move_start, linear);
      if (outcome.result != CopyResult::complete) return outcome;
    }
    if (!write_text(output, record)) return stopped(CopyResult::write_failed, line);
  }
}

}  // namespace velnor
