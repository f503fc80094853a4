#include "input_check.h"

#include <cstring>

#include "image/input_findings.h"
#include "image/record_checks.h"
#include "image/start_records.h"

namespace velnor {
namespace {

// True when data of the image written holds `address`.
bool placed_at(const InputCheck& check, std::uint64_t address) {
  return block_at(check.placed, address % kAddressSpan) != nullptr;
}

// The first line before the one being checked whose data lies at
// `address`, 0 when it cannot be told.
std::uint64_t line_of_data(const InputCheck& check, std::uint64_t address) {
  return check.find_line != nullptr ? check.find_line(check, address, check.line) : 0;
}

// The first address of the 64 KiB that a type 02 record (segment × 16) or,
// in linear mode, a type 04 record (value × 65,536) opens.
std::uint64_t base_of(const InputCheck& check, std::uint16_t value) {
  return std::uint64_t{value} << address_value_shift(check.linear_mode);
}

// Places stretches of a data record's bytes that one move takes: false
// when they land on moved data or, moved themselves, on any data.
bool place_stretch(InputCheck& check, const AddressRun* runs, std::size_t run_count, std::uint32_t shift,
                   std::uint32_t mover) {
  const PlacementReport placed = place_addresses(check.placed, runs, run_count, shift, mover);
  if (placed.placement == Placement::no_room) return refuse(check, blank_finding(InputNote::too_many_blocks, check.line));
  if (placed.placement == Placement::placed) return true;
  if (placed.placement == Placement::overlap && counted_again(check, InputNote::overlap)) return true;
  InputFinding finding = blank_finding(InputNote::overlap, check.line);
  finding.first = placed.first;
  finding.last = placed.last;
  finding.other_line = line_of_data(check, placed.first);
  finding.moved_by = mover;
  finding.other_moved_by = placed.other_moved ? placed.other_mover : 0;
  if (placed.placement == Placement::overlap) {
    note(check, finding);
    return true;
  }
  finding.note = InputNote::moved_overlap;
  return refuse(check, finding);
}

// Moved data that lands at `landing`, outside every slot; it began in
// `slot` (null: in none).
bool refuse_outside_slot(InputCheck& check, std::uint64_t landing, std::uint32_t mover, const Slot* slot) {
  InputFinding error = blank_finding(InputNote::outside_slot, check.line);
  error.first = static_cast<std::uint32_t>(landing);
  error.moved_by = mover;
  // Data that runs on from the end of a slot: that slot is the one.
  if (slot == nullptr && landing > 0) slot = slot_holding(check.slots, check.slot_count, landing - 1);
  if (slot != nullptr) error.count = std::uint64_t{slot->first} << 32 | slot->last;
  return refuse(check, error);
}

// By address: the data at `address` would land past the top of 4 GiB.
bool refuse_past_top(InputCheck& check, std::uint64_t address, std::uint32_t mover) {
  InputFinding error = blank_finding(InputNote::past_top, check.line);
  error.first = static_cast<std::uint32_t>(address);
  error.moved_by = mover;
  return refuse(check, error);
}

// By address: data that runs on from `address` - 1, which another line's
// range holds and moves apart from the data at `address`, is cut there.
void note_range_cut(InputCheck& check, std::uint64_t address, const AddressMove& move) {
  if (address == 0) return;
  const AddressMove before = address_move_at(address - 1);
  if (before.shift == move.shift) return;
  const PlacedBlock* block = block_at(check.placed, (address - 1 + before.shift) % kAddressSpan);
  if (block == nullptr || block->shift != before.shift || counted_again(check, InputNote::range_cut)) return;
  InputFinding finding = blank_finding(InputNote::range_cut, check.line);
  finding.first = static_cast<std::uint32_t>(address);
  finding.moved_by = move.line;
  finding.other_moved_by = before.line;
  note(check, finding);
}

// Places the runs of a data record stretch by stretch, each with its own
// move (by address) and within a slot when moved (with slots), and keeps
// the last stretch's move and room for the records that follow. By address
// the runs are the input's addresses, which the move shifts; otherwise the
// moved ones.
bool place_ranged(InputCheck& check, const AddressRun* runs, std::size_t run_count) {
  std::uint32_t noted = 0;  // the last line whose move of this record --verbose counted
  for (std::size_t i = 0; i < run_count; ++i) {
    for (std::uint64_t at = runs[i].start; at < runs[i].end;) {
      std::uint64_t first = 0;
      std::uint64_t end = 2 * kAddressSpan;
      std::uint32_t shift = check.shift;
      std::uint32_t mover = check.moved_by;
      std::uint64_t landing = at;
      std::uint64_t line_first = 0;  // the old address of the stretch's line
      if (check.by_address) {
        const AddressMove move = address_move_at(at % kAddressSpan);
        line_first = move.first;
        if (at == move.first) note_range_cut(check, at, move);
        first = move.first;
        end = move.end;
        shift = move.shift;
        mover = move.line;
        // The line's old address lands on its new one, and the data above it
        // as far above: not past the top of 4 GiB.
        landing = (move.first + shift) % kAddressSpan + (at - move.first);
        if (landing >= kAddressSpan) return refuse_past_top(check, at, mover);
        if (end - at > kAddressSpan - landing) end = at + (kAddressSpan - landing);
      }
      if (mover != 0 && check.slot_count > 0) {
        const Slot* slot = slot_holding(check.slots, check.slot_count, landing);
        if (slot == nullptr) return refuse_outside_slot(check, landing, mover, nullptr);
        const std::uint64_t room_first = at - (landing - slot->first);
        const std::uint64_t room_end = at + (slot->last - landing) + 1;
        if (room_first > first) first = room_first;
        // Data past the slot's end comes next, and is refused there.
        if (room_end < end) end = room_end;
      }
      const std::uint64_t stop = runs[i].end < end ? runs[i].end : end;
      const AddressRun stretch{landing, landing + (stop - at)};
      if (!place_stretch(check, &stretch, 1, shift, mover)) return false;
      if (check.by_address && check.figures != nullptr && mover != 0) {
        note_moved_by_address(*check.figures, mover, static_cast<std::uint32_t>(line_first), shift, at,
                              static_cast<std::size_t>(stop - at), mover != noted);
        noted = mover;
      }
      check.shift = shift;
      check.moved_by = mover;
      check.range_first = first;
      check.range_end = end;
      check.move_first = line_first;
      at = stop;
    }
  }
  return true;
}

// Places a data record's bytes. False when they land on moved data or, moved
// themselves, on any data, or outside the slots.
bool place_record_data(InputCheck& check) {
  const Record& record = check.record;
  if (!check.data_seen) {
    check.data_seen = true;
    check.first_data_line = check.line;
  }
  if (record.byte_count == 0) return true;
  AddressRun runs[2];
  const std::size_t run_count = record_runs(check.base, record.load_offset, record.byte_count, runs);
  if (!check.linear_mode) {
    // Data past the first MiB, which a segment reaches only at its top.
    for (std::size_t i = 0; i < run_count; ++i) {
      if (runs[i].end <= kFirstMebibyte) continue;
      const std::uint64_t first = runs[i].start > kFirstMebibyte ? runs[i].start : kFirstMebibyte;
      if (!check.data_past_first_mebibyte) {
        check.data_past_first_mebibyte = true;
        check.past_first_mebibyte = static_cast<std::uint32_t>(first);
      }
      if (check.moved_by != 0 && !counted_again(check, InputNote::past_first_mebibyte)) {
        InputFinding finding = blank_finding(InputNote::past_first_mebibyte, check.line);
        finding.first = static_cast<std::uint32_t>(first);
        note(check, finding);
      }
      break;
    }
  }
  if (check.ranged ? !place_ranged(check, runs, run_count)
                   : !place_stretch(check, runs, run_count, check.shift, check.moved_by)) {
    return false;
  }
  if (check.figures != nullptr && check.moved_by != 0 && !check.by_address) {
    note_moved_data(*check.figures, check.base.address, record.load_offset, record.byte_count);
  }
  return true;
}

// The first type 02 or 04 record comes, or the input ends without one:
// data placed before it lies in segment 0000, and its first line is kept.
void settle_segment_zero(InputCheck& check) {
  if (check.address_record_seen) return;
  check.address_record_seen = true;
  if (check.data_seen) check.segment_zero_line = check.first_data_line;
}

// A new base comes, or the input ends: a block that ran up to the last
// address of the segment before this one is split when this segment, moved
// by another amount, holds data at its first address.
void settle_split(InputCheck& check) {
  if (!check.split_pending) return;
  check.split_pending = false;
  if (check.base_delta == check.split.count) return;
  if (!placed_at(check, check.base.address)) return;
  if (counted_again(check, InputNote::split_block)) return;
  InputFinding finding = check.split;
  // Where the block crosses in the input.
  finding.first = static_cast<std::uint32_t>(base_of(check, finding.next_segment));
  if (check.moved_by != 0) finding.moved_by = check.moved_by;
  finding.count = 0;
  note(check, finding);
}

// An address record of the kind the table moves sets the base, as read: a
// type 02 record of segment `value`, or in linear mode a type 04 record
// opening the 64 KiB window `value`. When the segment (window) before ended
// in data at its last address and this one follows it without a gap, the
// block may be split: known once the table has decided this record and its
// data has come.
void set_moved_base(InputCheck& check, std::uint16_t value) {
  settle_split(check);
  settle_segment_zero(check);
  // Before the first address record the data lies in segment (window) 0000.
  const std::uint64_t last = check.base.address + 0xFFFF;
  const unsigned next = check.address_value + (check.linear_mode ? 1u : 0x1000u);
  if (!check.by_address && check.base.linear == check.linear_mode && value == next && placed_at(check, last)) {
    check.split = blank_finding(InputNote::split_block, check.line);
    check.split.segment = check.address_value;
    check.split.next_segment = value;
    check.split.moved_by = check.moved_by;
    check.split.count = check.base_delta;  // the move of the segment before
    check.split_pending = true;
  }
  check.address_value = value;
  check.address_record_line = check.line;
  check.base = Base{base_of(check, value), check.linear_mode};
  check.base_delta = 0;
  check.moved_by = 0;
  check.shift = 0;
  check.range_first = 0;
  check.range_end = 0;
  if (check.linear_mode) check.linear_records = true;
}

// An address record of the kind the table leaves as it is sets `base`.
void set_kept_base(InputCheck& check, Base base) {
  settle_split(check);
  settle_segment_zero(check);
  check.base = base;
  check.moved_by = 0;
  check.shift = 0;
  check.range_first = 0;
  check.range_end = 0;
}

// The segment record just checked (its first 15 characters at `text`, as
// read) was rewritten by table line `table_line` to the 15 characters at
// `rewritten`: its segment is the base from here on, moved when it differs.
void apply_rewrite(InputCheck& check, const char* rewritten, std::uint64_t table_line) {
  Record record;
  const RecordType moved_type = moved_record_type(check.linear_mode);
  if (read_record(rewritten, kAddressRecordLength, record) != RecordFault::none ||
      record.type != static_cast<std::uint8_t>(moved_type)) {
    return;
  }
  const std::uint64_t base = base_of(check, static_cast<std::uint16_t>(record.data()[0] << 8 | record.data()[1]));
  check.base_delta = base - check.base.address;
  check.moved_by = base != check.base.address && table_line <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(table_line) : 0;
  check.base.address = base;
  check.shift = check.moved_by != 0 ? static_cast<std::uint32_t>(check.base_delta) : 0;
  check.range_first = 0;
  check.range_end = 0;
  // A table line moves one old segment, always by the same amount: each is
  // kept once.
  if (check.moved_by == 0 || check.moved_line_of[check.address_value] != 0) return;
  check.moved_line_of[check.address_value] = check.moved_by;
  check.moved_to[check.address_value] = static_cast<std::uint16_t>(base >> address_value_shift(check.linear_mode));
  check.moved_values[check.moved_value_count++] = check.address_value;
}

// A line longer than a piece: a record only if it fits the longest record;
// otherwise the first fault there is, without decoding it. A segment record
// with text after its checksum sets the base all the same, rewritten when
// the table rewrote its first piece.
bool check_long_line(InputCheck& check) {
  const std::size_t length = check.long_length;
  check.long_length = 0;
  const bool rewrite_pending = check.rewrite_pending;
  check.rewrite_pending = false;
  if (length <= sizeof check.long_line) {
    const bool written = check_line(check, check.long_line, length);
    if (rewrite_pending && check.address_line) apply_rewrite(check, check.pending_rewrite, check.pending_table_line);
    return written;
  }
  ++check.line;
  check.address_line = false;
  const char* text = check.long_line;
  // Only the byte count and the first character that is no digit are of use.
  const RecordFault read = read_record(text, sizeof check.long_line, check.record);
  RecordFault fault = RecordFault::length_mismatch;
  if (text[0] != ':') {
    fault = RecordFault::no_start_code;
  } else if (read == RecordFault::not_hexadecimal) {
    fault = RecordFault::not_hexadecimal;
  } else if (check.long_first_non_hex != 0) {
    fault = RecordFault::not_hexadecimal;
    check.record.fault_position = check.long_first_non_hex;
  } else {
    check.record.byte_count = check.record.bytes[0];
  }
  InputFinding finding = blank_finding(InputNote::no_start_code, check.line);
  if (fault == RecordFault::not_hexadecimal && check.record.fault_position >= sizeof check.long_line) {
    // The character itself is gone; say the position only.
    finding.note = InputNote::not_hexadecimal;
    finding.position = check.record.fault_position;
    note(check, finding);
  } else if (fault == RecordFault::length_mismatch) {
    finding.note = InputNote::length_mismatch;
    finding.byte_count = check.record.byte_count;
    finding.length = length;
    note(check, finding);
    if (is_cut_record(check.record, fault, length)) check.cut_line = check.line;
  } else {
    note_fault(check, fault, text, sizeof check.long_line);
  }
  if (check.end_of_file_seen && text[0] == ':') {
    InputFinding after = blank_finding(InputNote::records_after_end, check.line);
    after.count = check.end_of_file_line;
    note(check, after);
  } else if (RecordFault first; !check.end_of_file_seen && begins_with_segment_record(check, text, first)) {
    check.records_seen = true;
    set_moved_base(check, static_cast<std::uint16_t>(check.record.data()[0] << 8 | check.record.data()[1]));
    check.address_line = true;
    if (rewrite_pending) apply_rewrite(check, check.pending_rewrite, check.pending_table_line);
  }
  return true;
}

}  // namespace

void start_input_check(InputCheck& check) {
  check.line = 0;
  check.line_open = false;
  check.last_line_ended = true;
  check.address_line = false;
  check.end_of_file_seen = false;
  check.end_of_file_line = 0;
  // Before the first address record: segment 0000, or window 0000.
  check.base = Base{0, check.linear_mode};
  check.moved_by = 0;
  check.address_value = 0;
  check.address_record_line = 0;
  check.base_delta = 0;
  check.split_pending = false;
  check.split = blank_finding(InputNote::split_block, 0);
  check.linear_records = false;
  check.address_record_seen = false;
  check.segment_zero_line = 0;
  check.data_seen = false;
  check.first_data_line = 0;
  check.data_past_first_mebibyte = false;
  check.past_first_mebibyte = 0;
  check.shift = 0;
  check.ranged = check.by_address || check.slot_count > 0;
  check.range_first = 0;
  check.range_end = 0;
  for (std::size_t i = 0; i < check.moved_value_count; ++i) check.moved_line_of[check.moved_values[i]] = 0;
  check.moved_value_count = 0;
  check.records_seen = false;
  check.held_start_count = 0;
  if (check.other_values_seen) std::memset(check.other_values, 0, sizeof check.other_values);
  check.other_values_seen = false;
  check.cut_line = 0;
  check.long_length = 0;
  check.long_first_non_hex = 0;
  check.rewrite_pending = false;
  for (std::size_t i = 0; i < kInputNoteCount; ++i) {
    check.findings[i] = blank_finding(static_cast<InputNote>(i), 0);
  }
  check.failed = false;
  check.error = blank_finding(InputNote::moved_overlap, 0);
  clear_placed_addresses(check.placed);
  if (check.figures != nullptr) {
    clear_move_figures(*check.figures);
    check.figures->linear = check.linear_mode;
    check.figures->by_address = check.by_address;
  }
}

bool check_line(InputCheck& check, const char* text, std::size_t length) {
  ++check.line;
  check.address_line = false;
  if (length == 0) return true;
  if (check.line == 1 && is_utf16_line(text, length)) return refuse(check, blank_finding(InputNote::utf16, 1));
  Record& record = check.record;
  RecordFault fault = read_record(text, length, record);
  if (fault != RecordFault::none) note_fault(check, fault, text, length);
  if (is_cut_record(record, fault, length)) check.cut_line = check.line;
  // A segment record with characters after its checksum is still the
  // record its first 15 characters are: a loader takes it, and the table
  // moves it.
  if (fault != RecordFault::none && fault != RecordFault::wrong_checksum && length > kAddressRecordLength) {
    static_cast<void>(begins_with_segment_record(check, text, fault));  // sets `fault` only when it is one
  }
  if (fault == RecordFault::none || fault == RecordFault::wrong_checksum) check.records_seen = true;
  if (check.end_of_file_seen) {
    if (text[0] == ':' && !counted_again(check, InputNote::records_after_end)) {
      InputFinding finding = blank_finding(InputNote::records_after_end, check.line);
      finding.count = check.end_of_file_line;
      note(check, finding);
    }
    // A loader stops at the end-of-file record: nothing after it is placed.
    return true;
  }
  // A wrong checksum leaves the fields readable: the record counts as what
  // they say.
  if (fault != RecordFault::none && fault != RecordFault::wrong_checksum) return true;
  switch (static_cast<RecordType>(record.type)) {
    case RecordType::data:
      return place_record_data(check);
    case RecordType::end_of_file:
      settle_split(check);
      check.end_of_file_seen = true;
      check.end_of_file_line = check.line;
      break;
    case RecordType::extended_segment_address:
    case RecordType::extended_linear_address: {
      const bool linear = record.type == static_cast<std::uint8_t>(RecordType::extended_linear_address);
      const auto value = static_cast<std::uint16_t>(record.data()[0] << 8 | record.data()[1]);
      if (linear == check.linear_mode) {
        set_moved_base(check, value);
        check.address_line = true;
        break;
      }
      // Kept as it is: it sets the base, which nothing moves.
      set_kept_base(check, Base{std::uint64_t{value} << address_value_shift(linear), linear});
      check.other_values[value / 64] |= std::uint64_t{1} << (value % 64);
      check.other_values_seen = true;
      if (linear) check.linear_records = true;
      break;
    }
    case RecordType::start_segment_address:
    case RecordType::start_linear_address: {
      // The type the mode moves is the copy loop's; the other one is
      // looked at here.
      const bool linear_start = record.type == static_cast<std::uint8_t>(RecordType::start_linear_address);
      if (linear_start != check.linear_mode && fault == RecordFault::none) check_other_start(check, linear_start);
      break;
    }
  }
  return true;
}

bool other_data_record_decided(InputCheck& check, const char* text, std::size_t length) {
  if (length > kMaxRecordLength) return false;
  const HexSummary digits = summarise_hex(text + 1, length - 1);
  return check.linear_mode ? data_record_decided<true>(check, length, digits)
                           : data_record_decided<false>(check, length, digits);
}

bool check_piece(InputCheck& check, const LinePiece& piece) {
  const bool ends = piece.length > 0 && piece.text[piece.length - 1] == '\n';
  const std::size_t content = piece.length - (ends ? 1 : 0);
  check.last_line_ended = ends;
  // A whole line, or the last one of the data without a line feed (only a
  // piece of 127 characters can be followed by more of its line).
  if (!check.line_open && (ends || piece.length < kMaxPieceLength)) return check_line(check, piece.text, content);
  if (!check.line_open) check.long_first_non_hex = 0;
  check.line_open = true;
  check.address_line = false;
  gather(check, piece.text, content);
  if (!ends && piece.length == kMaxPieceLength) return true;
  check.line_open = false;
  return check_long_line(check);
}

void segment_rewritten(InputCheck& check, const LinePiece& rewritten, std::uint64_t table_line) {
  if (rewritten.length < kAddressRecordLength) return;
  if (check.line_open) {
    // The first piece of a line longer than a piece: the line is checked
    // when its last piece has come, and the rewrite with it.
    std::memcpy(check.pending_rewrite, rewritten.text, kAddressRecordLength);
    check.pending_table_line = table_line;
    check.rewrite_pending = true;
    return;
  }
  if (check.address_line) apply_rewrite(check, rewritten.text, table_line);
}

bool finish_input_check(InputCheck& check, const LineFile& input) {
  if (check.line_open) {
    check.line_open = false;
    if (!check_long_line(check)) return false;
  }
  settle_split(check);
  settle_segment_zero(check);
  settle_held_starts(check);
  if (!check.records_seen && !check.data_seen) return refuse(check, blank_finding(InputNote::no_records, 1));
  return check_input_end(check, input);
}

void refuse_segment_zero_move(InputCheck& check, std::uint64_t table_line, std::uint16_t new_segment) {
  InputFinding error = blank_finding(InputNote::segment_zero_moved, check.segment_zero_line);
  error.moved_by = table_line <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(table_line) : 0;
  error.next_segment = new_segment;
  static_cast<void>(refuse(check, error));  // the caller ends the copy
}

}  // namespace velnor
