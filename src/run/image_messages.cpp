// Findings of the image: what the input check found, the error that
// stopped it, a damaged segment record, and what each table line moved.
#include "diagnostics.h"
#include "message_text.h"

namespace velnor {

using namespace message;

// Writes one error line for a segment or linear address record that stays as it was. When its
// digits are readable (`check.hex_digits`), the line gives the checksum the record states beside
// the one its bytes give. Otherwise it quotes the record's text. Either way it ends with "; not
// rewritten".
void report_damaged_record(const PathChar* path, std::uint64_t input_line, const LinePiece& record,
                           const SegmentRecordCheck& check) {
  Line line{};
  start_file_line(line, path, input_line, "error");
  // A start address record changes both the leading word and how many characters are quoted, so
  // the test is done once and used in both branches.
  const bool start = is_start_address_record(record);
  if (check.hex_digits) {
    add(line, start ? "start address record " : record_word());
    add(line, "checksum is ");
    add_hex_byte(line, check.stated);
    add(line, ", its bytes give ");
    add_hex_byte(line, check.computed);
  } else {
    add(line, start ? "start address record " : record_word());
    // The quoted length is fixed by the record's kind rather than read from the text. `add_quoted`
    // writes bytes that would not show, and the quote itself, as \xNN.
    add_quoted(line, record.text, start ? kStartAddressLength : kSegmentRecordLength);
    add(line, " holds characters that are not hexadecimal digits");
  }
  add(line, "; not rewritten");
  emit(line);
}

// Chooses one of three fixed texts by `CopyResult`. Any value other than `damaged_address` and
// `unreadable_data` falls to the last text, the one about a data record's wrong checksum.
void report_damaged_data(const PathChar* path, std::uint64_t input_line, CopyResult result) {
  Line line{};
  start_file_line(line, path, input_line, "error");
  if (result == CopyResult::damaged_address) {
    add(line, "the address record's checksum is wrong, and the moved data after it needs another base: a new record "
              "in its place would hide the damage; not converted");
  } else if (result == CopyResult::unreadable_data) {
    add(line, "the line begins as a data record that a table line moves, but its length or digits are not those of "
              "its byte count: it cannot be moved; not converted");
  } else {
    add(line, "the data record's checksum is wrong, and the move splits the record in two: new checksums would hide "
              "the damage; not converted");
  }
  emit(line);
}

namespace {

// ", moved by line N of table.dat"
void add_mover(Line& line, std::uint32_t table_line) {
  // Zero stands for "no table line", so nothing is written and the caller's text runs on unbroken.
  if (table_line == 0) return;
  add(line, ", moved by line ");
  add_number(line, table_line);
  add(line, " of ");
  add_path(line, table_path);
}

// A start record's address as its type writes it: CS:IP, or 0x and eight
// digits.
void add_start_record_address(Line& line, const InputFinding& finding) {
  // For type 5 the two halves run together as eight digits; any other type is written as CS:IP.
  // For example, segment 0x1234 and next_segment 0x5678 give "0x12345678" for type 5 and
  // "1234:5678" otherwise.
  if (finding.type == 5) add(line, "0x");
  add_segment_value(line, finding.segment);
  if (finding.type != 5) add(line, ":");
  add_segment_value(line, finding.next_segment);
}

// "data of line 4, moved by line 1 of table.dat"
void add_start_data(Line& line, const InputFinding& finding) {
  add(line, "data");
  // A zero `other_line` leaves out the input line, and a zero `moved_by` says that no table line
  // moves the data. This gives "data that no table line moves" when both are zero.
  if (finding.other_line != 0) {
    add(line, " of line ");
    add_number(line, finding.other_line);
  }
  if (finding.moved_by != 0) {
    add_mover(line, finding.moved_by);
  } else {
    add(line, " that no table line moves");
  }
}

// The first bytes of the record that other data holds, and which lines of
// the input and of the table put the two there.
void add_overlap(Line& line, const InputFinding& finding) {
  add(line, "data at ");
  add_address(line, finding.first);
  add(line, "-");
  add_address(line, finding.last);
  add_mover(line, finding.moved_by);
  if (finding.moved_by != 0) add(line, ",");
  if (finding.other_line != 0) {
    add(line, " overlaps data of line ");
    add_number(line, finding.other_line);
  } else {
    add(line, " overlaps data of an earlier line");
  }
  add_mover(line, finding.other_moved_by);
}

// Appends the text of one finding after the prefix that `start_finding_line` wrote. Nothing here
// ends the line: each caller adds its own suffix and calls `emit`. A note that has no case in the
// switch adds no text.
void add_input_finding(Line& line, const InputFinding& finding) {
  switch (finding.note) {
    case InputNote::no_start_code:
      add(line, "the line does not begin with ':'");
      break;
    case InputNote::not_hexadecimal:
      // Its column is in the line's start (start_finding_line).
      if (finding.position < kMaxRecordLength) {
        add(line, "character ");
        add_quoted_character(line, finding.character);
        add(line, " is not a hexadecimal digit");
      } else {
        add(line, "this character is not a hexadecimal digit");
      }
      break;
    case InputNote::length_mismatch:
      // Below the shortest length the byte count cannot be used, so only the length is given. From
      // there on, the length the byte count asks for is compared with the real one.
      if (finding.length < kMinRecordLength) {
        add(line, "record of ");
        add_number(line, finding.length);
        add(line, finding.length == 1 ? " character" : " characters");
        add(line, "; the shortest record has 11");
      } else {
        add(line, "byte count ");
        add_hex_pair(line, finding.byte_count);
        add(line, " asks for ");
        // The byte count is widened to 64 bits before it is doubled. Each data byte adds two
        // characters, so a byte count of 0x10 asks for `kMinRecordLength` + 32 characters.
        add_number(line, kMinRecordLength + 2 * std::uint64_t{finding.byte_count});
        add(line, " characters, the record has ");
        add_number(line, finding.length);
      }
      break;
    case InputNote::wrong_checksum:
      add(line, "checksum ");
      add_hex_pair(line, finding.checksum);
      add(line, ", the bytes give ");
      add_hex_pair(line, finding.expected_checksum);
      break;
    case InputNote::unknown_type:
      add(line, "unknown record type ");
      add_hex_pair(line, finding.type);
      break;
    case InputNote::wrong_size:
      add(line, "record type ");
      add_hex_pair(line, finding.type);
      add(line, " with byte count ");
      add_hex_pair(line, finding.byte_count);
      add(line, "; it takes ");
      // `required_byte_count` is narrowed to a byte so that it prints as two digits, like the
      // stated count beside it.
      add_hex_pair(line, static_cast<std::uint8_t>(required_byte_count(finding.type)));
      break;
    case InputNote::records_after_end:
      add(line, "record after the end-of-file record of line ");
      // For this note `count` holds the line number of the end-of-file record, not a count.
      // `records_after_ctrl_z` uses it the same way for the Ctrl-Z line.
      add_number(line, finding.count);
      break;
    case InputNote::overlap:
    // Both overlap notes share one text. `report_input_error` adds "; not written" for
    // `moved_overlap`, and `report_input_findings` skips that note.
    case InputNote::moved_overlap:
      add_overlap(line, finding);
      break;
    case InputNote::past_first_mebibyte:
      add(line, "moved data at ");
      add_address(line, finding.first);
      add(line, " lies past the first MiB");
      break;
    case InputNote::no_end_of_file:
      add(line, "no end-of-file record (:00000001FF)");
      break;
    case InputNote::data_after_ctrl_z:
      // The `more` flag gives "more than N bytes". The singular "byte" is used only for exactly
      // one byte without that flag.
      if (finding.more) add(line, "more than ");
      add_number(line, finding.count);
      add(line, finding.count == 1 && !finding.more ? " byte" : " bytes");
      add(line, " after the Ctrl-Z were not copied");
      break;
    case InputNote::split_block:
      add(line, "data runs on from ");
      add(line, value_word());
      add_segment_value(line, finding.segment);
      add(line, " into ");
      add(line, value_word());
      add_segment_value(line, finding.next_segment);
      add(line, " at ");
      add_address(line, finding.first);
      add(line, ", and line ");
      // Here `moved_by` is the table line whose move separates the two segments or windows of one
      // block.
      add_number(line, finding.moved_by);
      add(line, " of ");
      add_path(line, table_path);
      add(line, " moves the two apart: the block is split");
      break;
    case InputNote::range_cut:
      add(line, "data runs on across ");
      add_address(line, finding.first);
      add(line, ", where ");
      // There are three wordings. With both movers, "line A takes over from line B". With only
      // `moved_by`, "line A starts to move it". With no `moved_by`, the range of line
      // `other_moved_by` ends.
      if (finding.moved_by != 0) {
        add(line, "line ");
        add_number(line, finding.moved_by);
        add(line, " of ");
        add_path(line, table_path);
        add(line, finding.other_moved_by != 0 ? " takes over from line " : " starts to move it");
        if (finding.other_moved_by != 0) add_number(line, finding.other_moved_by);
      } else {
        add(line, "the range of line ");
        add_number(line, finding.other_moved_by);
        add(line, " of ");
        add_path(line, table_path);
        add(line, " ends");
      }
      add(line, ": the block is split");
      break;
    case InputNote::outside_slot:
      add(line, "line ");
      add_number(line, finding.moved_by);
      add(line, " of ");
      add_path(line, table_path);
      add(line, " moves data to ");
      add_address(line, finding.first);
      // `count` packs the slot's bounds: the upper 32 bits hold its first address and the lower 32
      // its last. For example, 0x000100000001FFFF prints "0x10000-0x1FFFF" outside linear mode.
      // Zero means no slot holds the address.
      if (finding.count != 0) {
        add(line, ", past the end of --slot ");
        add_address(line, static_cast<std::uint32_t>(finding.count >> 32));
        add(line, "-");
        add_address(line, static_cast<std::uint32_t>(finding.count));
      } else {
        add(line, ", outside every --slot");
      }
      add(line, "; not converted");
      break;
    case InputNote::past_top:
      add(line, "line ");
      add_number(line, finding.moved_by);
      add(line, " of ");
      add_path(line, table_path);
      add(line, " moves the data at ");
      add_address(line, finding.first);
      add(line, " past the top of 4 GiB; not converted");
      break;
    case InputNote::too_many_blocks:
      add(line, "the image's data lies in more than ");
      add_number(line, kMaxBlocks);
      add(line, " separate blocks spread over more than 16 MiB of addresses, more than the check keeps; not "
                "converted");
      break;
    case InputNote::no_records:
      add(line, "no line is an Intel HEX record; the input is not converted");
      break;
    case InputNote::utf16:
      add(line, "the input is UTF-16 text; save it as plain text (ASCII)");
      break;
    case InputNote::cut_short:
      add(line, "the input ends inside this record, without an end-of-file record: it is cut short");
      break;
    case InputNote::lone_carriage_returns:
      add(line, "lines end with a carriage return alone (classic Mac OS line ends), which joins the records "
                "into one line; save the input with LF or CR LF line ends");
      break;
    case InputNote::records_after_ctrl_z:
      add(line, "record after the Ctrl-Z of line ");
      add_number(line, finding.count);
      add(line, ", which ends the data: it and the rest would be lost; remove the Ctrl-Z (0x1A)");
      break;
    case InputNote::start_out_of_reach:
      add(line, "the start address ");
      // The address form follows `linear_mode` here, not the record type that
      // `add_start_record_address` checks.
      if (linear_mode) add(line, "0x");
      add_segment_value(line, finding.segment);
      if (!linear_mode) add(line, ":");
      add_segment_value(line, finding.next_segment);
      add(line, " points into data that line ");
      add_number(line, finding.moved_by);
      add(line, " of ");
      add_path(line, table_path);
      // In linear mode the sentence ends at "past 4 GiB" and no new address is given. In segment
      // mode the new place and the IP that no CS reaches it with follow.
      if (linear_mode) {
        add(line, " moves past 4 GiB; not rewritten");
        break;
      }
      add(line, " moves to ");
      add_address(line, finding.first);
      add(line, ", where no CS reaches with IP ");
      add_segment_value(line, finding.next_segment);
      add(line, "; not rewritten");
      break;
    case InputNote::start_not_followed:
      add(line, finding.type == 5 ? "the start linear address (type 05) " : "the start segment address (type 03) ");
      add_start_record_address(line, finding);
      add(line, " points into ");
      add_start_data(line, finding);
      add(line, finding.type == 5 ? "; only type 03 records follow their data without --linear: it stays as it is"
                                  : "; only type 05 records follow their data under --linear: it stays as it is");
      break;
    case InputNote::start_before_data: {
      add(line, "the start address ");
      add_start_record_address(line, finding);
      add(line, " comes before the data it points into (");
      add_start_data(line, finding);
      // When the output is a stream the record was already written before its data came, so it
      // only asks for the start record to be placed after the data.
      if (finding.on_stream) {
        add(line, "): it stays as it is, as standard output had it before the data came; put the start record "
                  "after the data");
        break;
      }
      add(line, "): it stays as it is");
      // Without a reachable new place, the reason depends on the record type and no moved address
      // is offered.
      if (!finding.reachable) {
        add(line, finding.type == 5 ? " (the data's new place lies past 4 GiB)"
                                    : " (no CS reaches the data's new place with this IP)");
        break;
      }
      add(line, " (--move-start moves it to ");
      // A copy of the finding with `new_high` and `new_low` in the address fields lets
      // `add_start_record_address` print the moved address in the record's own form.
      InputFinding moved = finding;
      moved.segment = finding.new_high;
      moved.next_segment = finding.new_low;
      add_start_record_address(line, moved);
      add(line, ")");
      break;
    }
    case InputNote::segment_zero_moved:
      add(line, "the data from here on lies in ");
      add(line, value_word());
      add(line, "0000, as no address record comes before it, and line ");
      add_number(line, finding.moved_by);
      add(line, " of ");
      add_path(line, table_path);
      add(line, " moves ");
      add(line, value_word());
      add(line, "0000 to ");
      add_segment_value(line, finding.next_segment);
      add(line, ", but no record holds it to be rewritten; add the record ");
      // The suggested record sets the value to 0000 explicitly: type 04 in linear mode, type 02
      // otherwise. A table line can then rewrite that record.
      add(line, linear_mode ? ":020000040000FA" : ":020000020000FC");
      add(line, " before this line");
      break;
  }
}

// "in.hex:3: kind: ", or "in.hex:3:10: kind: " for a finding at one
// character: its position counted from 0 at the colon, the column from 1.
void start_finding_line(Line& line, const PathChar* path, const InputFinding& finding, const char* kind) {
  if (finding.note == InputNote::not_hexadecimal) {
    start_file_column(line, path, finding.line, std::uint64_t{finding.position} + 1, kind);
  } else {
    start_file_line(line, path, finding.line, kind);
  }
}

}  // namespace

void report_input_findings(const PathChar* input_path, const InputCheck& check, bool input_complete) {
  // The pointer outlives this call, since table findings read it for their hints. `check` must
  // therefore stay alive until the table messages are shown.
  image = &check;
  // Kinds in the order of their first lines; a handful, sorted in place.
  std::size_t order[kInputNoteCount];
  std::size_t count = 0;
  for (std::size_t kind = 0; kind < kInputNoteCount; ++kind) {
    const InputFinding& finding = check.findings[kind];
    // `findings` holds one entry per kind. A kind with no lines was not found. `moved_overlap` is
    // reported as an error through `report_input_error` instead.
    if (finding.lines == 0 || finding.note == InputNote::moved_overlap) continue;
    // When the input was not read to its end, these two notes are skipped.
    if (!input_complete &&
        (finding.note == InputNote::no_end_of_file || finding.note == InputNote::data_after_ctrl_z)) {
      continue;
    }
    std::size_t at = count++;
    // An insertion sort on each kind's first line. The strict comparison keeps kinds with the same
    // line in kind order, since a kind is never moved past an equal line.
    while (at > 0 && check.findings[order[at - 1]].line > finding.line) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = kind;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const InputFinding& finding = check.findings[order[i]];
    // `warnings` goes on counting past `kShownWarnings`, so hidden warnings still count; only the
    // first `kShownWarnings` are written.
    if (++warnings > kShownWarnings) continue;
    Line line{};
    start_finding_line(line, input_path, finding, "warning");
    add_input_finding(line, finding);
    // These two notes get no "(N lines in all)" suffix, unlike every other kind.
    if (finding.note != InputNote::no_end_of_file && finding.note != InputNote::data_after_ctrl_z) {
      add(line, " (");
      add_number(line, finding.lines);
      add(line, finding.lines == 1 ? " line in all)" : " lines in all)");
    }
    emit(line);
  }
  // Table findings come after the input's, so both lists appear in one run of output.
  show_table_findings();
}

void report_input_error(const PathChar* input_path, const InputFinding& error) {
  Line line{};
  // The same prefix and text as a warning, but with the kind "error". `moved_overlap` gets "; not
  // written" where a warning would get a line total.
  start_finding_line(line, input_path, error, "error");
  add_input_finding(line, error);
  if (error.note == InputNote::moved_overlap) add(line, "; not written");
  emit(line);
}

namespace {

// The singular word is used only for exactly 1, so zero takes the plural ("0 records").
void add_count(Line& line, std::uint64_t count, const char* one, const char* more) {
  add_number(line, count);
  add(line, count == 1 ? one : more);
}

// The move's ranges, shifted by `shift` bytes: "0x10000-0x1FFFF, 0x20000-0x2000F".
void add_ranges(Line& line, const SegmentMove& move, std::int64_t shift) {
  for (std::size_t i = 0; i < move.range_count; ++i) {
    if (i > 0) add(line, ", ");
    // The shift is added in 64 bits and the result cut to 32 bits for `add_address`. A negative
    // shift therefore lists a range lower down.
    add_address(line, static_cast<std::uint32_t>(move.ranges[i].first + shift));
    add(line, "-");
    add_address(line, static_cast<std::uint32_t>(move.ranges[i].last + shift));
  }
  // `more_ranges` marks ranges that the move had but did not keep; an ellipsis stands for them.
  if (move.more_ranges) add(line, ", ...");
}

}  // namespace

void report_moves(const PathChar* path, const MoveFigures& figures) {
  // The moves in the order of their table lines; of one line (a line
  // longer than a piece), in the order they came.
  std::uint16_t order[kListedMoves];
  for (std::size_t i = 0; i < figures.count; ++i) {
    std::size_t at = i;
    // Sorts indices only, by table line. The strict comparison keeps the moves of one table line
    // in the order they came.
    while (at > 0 && figures.moves[order[at - 1]].table_line > figures.moves[i].table_line) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = static_cast<std::uint16_t>(i);
  }
  std::uint64_t lines = 0;
  for (std::size_t i = 0; i < figures.count; ++i) {
    const SegmentMove& move = figures.moves[order[i]];
    // After the sort, moves of one table line sit next to each other, so counting changes of
    // `table_line` counts distinct table lines.
    if (i == 0 || figures.moves[order[i - 1]].table_line != move.table_line) ++lines;
    Line line{};
    add_path(line, path);
    add(line, ":");
    add_number(line, move.table_line);
    add(line, ": ");
    // A move by address shows the old address and the new one (old + shift), its data record
    // count, and its ranges before and after.
    if (move.by_address) {
      add_address(line, move.old_address);
      add(line, " -> ");
      add_address(line, move.old_address + move.shift);
      add(line, ": ");
      add_count(line, move.records, " data record, ", " data records, ");
      add_ranges(line, move, static_cast<std::int64_t>(0));
      add(line, " -> ");
      // The shift is read as a signed 32-bit value, so a move to a lower address shifts the listed
      // ranges down.
      add_ranges(line, move, static_cast<std::int32_t>(move.shift));
      emit(line);
      continue;
    }
    add_segment_value(line, move.old_segment);
    add(line, " -> ");
    add_segment_value(line, move.new_segment);
    add(line, ": ");
    add_count(line, move.records, " record, ", " records, ");
    // A segment move with no data ranges still counts its records, and says "no data" instead of
    // listing ranges.
    if (move.range_count == 0) {
      add(line, "no data");
    } else {
      add_ranges(line, move, 0);
      add(line, " -> ");
      // The byte shift is the segment difference times 2 to the power
      // `address_value_shift(linear_mode)`. For a power of 4, moving segment 0x1000 to 0x2000
      // shifts each range by 0x10000 bytes.
      add_ranges(line, move,
                 (std::int64_t{move.new_segment} - std::int64_t{move.old_segment}) * (std::int64_t{1} << address_value_shift(linear_mode)));
    }
    emit(line);
  }
  Line line{};
  add(line, "VELNOR: ");
  // Moves past `kListedMoves` are counted only in this extra line. After it is emitted, "VELNOR: "
  // is added again so the totals line starts the same way.
  if (figures.unlisted > 0) {
    add_count(line, figures.unlisted, linear_mode ? " linear address record" : " segment record",
              linear_mode ? " linear address records" : " segment records");
    add(line, " moved by lines past the first ");
    add_number(line, kListedMoves);
    add(line, " moves are not listed");
    emit(line);
    add(line, "VELNOR: ");
  }
  add_count(line, lines, " table line moved ", " table lines moved ");
  // The record total names data records for moves by address, and otherwise segment or linear
  // address records, as in each listed line.
  if (figures.by_address) {
    add_count(line, figures.records, " data record and ", " data records and ");
  } else {
    add_count(line, figures.records, linear_mode ? " linear address record and " : " segment record and ",
              linear_mode ? " linear address records and " : " segment records and ");
  }
  add_count(line, figures.bytes, " data byte", " data bytes");
  emit(line);
}

}  // namespace velnor
