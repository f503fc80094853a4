// The listing's columns, one line per address record, aligned for a
// terminal and split by blanks for a script:
//
//       LINE  TYPE  VALUE       BYTES  TABLE  NEW   DATA
//          1  02    1000           64      1  3000  0x10000-0x1003F -> 0x30000-0x3003F
//
// TABLE and NEW only with a table; "-" where a column has nothing to say.
#include "run_listing.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "diagnostics.h"
#include "process.h"
#include "image/input_check.h"
#include "image/placed_addresses.h"
#include "listing/segment_listing.h"
#include "record/hex_digits.h"
#include "record/hex_record.h"
#include "segment/conversion_table.h"
#include "segment/segment_record.h"

namespace velnor {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = -1;

LineFile list_input;
LineFile list_table;
LineFile listing;
LinePiece list_piece;
bool with_table = false;
const PathChar* list_table_path = nullptr;
// --linear: the table moves type 04 records.
bool list_linear = false;
// A linear table with lines of addresses: data moves by address, stretch
// by stretch (moves/address_moves.h).
bool list_by_address = false;

// One line of the listing, built in place: the longest has four ranges on
// each side of its arrows.
struct Row {
  char text[320];
  std::size_t length;
};

void put(Row& row, const char* text) {
  for (; *text != '\0' && row.length < sizeof row.text; ++text) row.text[row.length++] = *text;
}

// `text` in a column of `width`, right-aligned or left-aligned, and the two
// blanks that part it from the next.
void put_column(Row& row, const char* text, std::size_t width, bool right) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  if (right) {
    for (std::size_t i = length; i < width; ++i) put(row, " ");
  }
  put(row, text);
  if (!right) {
    for (std::size_t i = length; i < width; ++i) put(row, " ");
  }
  put(row, "  ");
}

// Decimal digits of `number`, into `digits` (room for 21).
const char* decimal(std::uint64_t number, char (&digits)[21]) {
  std::size_t at = sizeof digits - 1;
  digits[at] = '\0';
  do {
    digits[--at] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  return digits + at;
}

// 0x and at least five hexadecimal digits for a segment's address, eight
// for a linear one, as the messages write addresses.
void put_address(Row& row, std::uint32_t address, bool linear) {
  char text[11] = "0x";
  std::size_t digits = linear ? 8 : 5;
  while (digits < 8 && (address >> (4 * digits)) != 0) ++digits;
  for (std::size_t i = 0; i < digits; ++i) text[2 + i] = hex_digit(address >> (4 * (digits - 1 - i)));
  text[2 + digits] = '\0';
  put(row, text);
}

void put_range(Row& row, const ListedRange& range, std::int64_t shift, bool linear) {
  put_address(row, static_cast<std::uint32_t>(range.first + shift), linear);
  put(row, "-");
  put_address(row, static_cast<std::uint32_t>(range.last + shift), linear);
}

void put_segment(char (&text)[5], std::uint16_t value) {
  for (std::size_t i = 0; i < 4; ++i) text[i] = hex_digit(static_cast<unsigned>(value) >> (4 * (3 - i)));
  text[4] = '\0';
}

bool write_row(Row& row) {
  while (row.length > 0 && row.text[row.length - 1] == ' ') --row.length;
  put(row, "\n");
  return write_text(listing, row.text, row.length);
}

bool write_header() {
  Row row{};
  put_column(row, "LINE", 8, true);
  put_column(row, "TYPE", 4, false);
  put_column(row, "VALUE", 5, false);
  put_column(row, "BYTES", 10, true);
  if (with_table) {
    put_column(row, "TABLE", 7, true);
    put_column(row, "NEW", 4, false);
  }
  put(row, "DATA");
  return write_row(row);
}

// Where a listed record's data goes: the table line that decides it, its
// new value when it is one, and the move.
struct RowMove {
  TableDecision decision;
  bool valid;          // the deciding line holds a new value of four digits
  bool stuck;          // segment 0000 without its record: a run refuses it
  bool moved;
  std::uint16_t new_value;
  std::int64_t shift;  // what the move adds to the addresses
};

RowMove row_move(const ListedRecord& record) {
  RowMove move{};
  if (!with_table || list_by_address) return move;
  // Data before the first address record lies in segment (or window)
  // 0000, which a line may name too, though nothing can move it there.
  const bool decided =
      record.base == (list_linear ? ListedBase::linear : ListedBase::segment) || record.base == ListedBase::none;
  move.decision = decided ? look_up_segment(record.value) : TableDecision{};
  move.valid = move.decision.line != 0 && move.decision.complete && !move.decision.other_notation &&
               are_hex_digits(move.decision.new_segment);
  move.new_value = move.valid ? static_cast<std::uint16_t>(segment_value(move.decision.new_segment)) : 0;
  move.stuck = record.base == ListedBase::none && move.valid && move.new_value != 0;
  move.moved = move.valid && !move.stuck;
  if (move.moved) {
    move.shift =
        (std::int64_t{move.new_value} - std::int64_t{record.value}) * (std::int64_t{1} << address_value_shift(list_linear));
  }
  return move;
}

// The image a run would write, placed as the listing reads the data, and
// what the data of the row at hand met there: other data (a warning in a
// run), or with a move in it (a run stops there).
PlacedAddresses listed_image;
bool row_overlaps = false;
bool row_refused = false;

// What the data of the row at hand met where it lands.
void note_placement(Placement placement) {
  switch (placement) {
    case Placement::placed:
    case Placement::no_room:  // the listing shows the rest all the same
      break;
    case Placement::overlap:
      row_overlaps = true;
      break;
    case Placement::moved_overlap:
      row_refused = true;
      break;
  }
}

void place_listed_data(const ListedRecord& current, std::uint64_t base, bool linear, std::uint16_t offset,
                       std::uint8_t count) {
  const RowMove move = row_move(current);
  const auto shift = static_cast<std::uint64_t>(move.shift);
  AddressRun runs[2];
  if (list_by_address) {
    const std::size_t count_of_runs = record_runs(Base{base, linear}, offset, count, runs);
    for (std::size_t i = 0; i < count_of_runs; ++i) {
      for (std::uint64_t at = runs[i].start; at < runs[i].end;) {
        const AddressMove stretch_move = address_move_at(at % kAddressSpan);
        const std::uint64_t stop = runs[i].end < stretch_move.end ? runs[i].end : stretch_move.end;
        const std::uint64_t landing = (at + stretch_move.shift) % kAddressSpan;
        const AddressRun stretch{landing, landing + (stop - at)};
        note_placement(place_addresses(listed_image, &stretch, 1, stretch_move.shift, stretch_move.line).placement);
        at = stop;
      }
    }
    return;
  }
  const std::size_t run_count = record_runs(Base{base + shift, linear}, offset, count, runs);
  const auto mover = move.moved && move.shift != 0 ? static_cast<std::uint32_t>(move.decision.line) : 0u;
  note_placement(place_addresses(listed_image, runs, run_count, static_cast<std::uint32_t>(shift), mover).placement);
}

// The check of every record as a run makes it, moves left out (the rows
// show where data goes): its findings say what the listing cannot show.
InputCheck list_check;

void check_listed_piece(const LineFile& input, const LinePiece& piece, std::uint64_t line) {
  if (list_check.failed) return;
  static_cast<void>(check_line_ends(list_check, input, line) && check_piece(list_check, piece));  // kept in list_check
}

// True when the check found a line that is no sound record, which the
// listing passes over, or an input that is no Intel HEX file.
bool listing_incomplete() {
  if (list_check.failed) return true;
  for (const InputNote note : {InputNote::no_start_code, InputNote::not_hexadecimal, InputNote::length_mismatch,
                               InputNote::wrong_checksum, InputNote::unknown_type, InputNote::wrong_size}) {
    if (list_check.findings[static_cast<std::size_t>(note)].lines != 0) return true;
  }
  return false;
}

// A table line that decides a row but cannot move it: its reason, once,
// as a run gives it. Windows named without --linear: the line, for a hint.
std::uint64_t bad_line_reported = 0;
bool table_refused = false;
std::uint64_t window_line = 0;
std::uint16_t window_named = 0;

void report_row_decision(const ListedRecord& record, const TableDecision& decision) {
  if (decision.line == 0 || decision.line == bad_line_reported) return;
  char value[5];
  put_segment(value, record.value);
  if (decision.other_notation) {
    static_cast<void>(use_segment(value, nullptr));  // makes it table_notation()
    report_table_notation(list_table_path, table_notation());
  } else if (!decision.complete) {
    report_no_new_segment(list_table_path, decision.line, value);
  } else if (!are_hex_digits(decision.new_segment)) {
    report_invalid_new_segment(list_table_path, decision.line, decision.new_segment);
  } else {
    return;
  }
  bad_line_reported = decision.line;
  table_refused = true;
}

void list_record(const ListedRecord& record) {
  Row row{};
  char digits[21];
  char value[5];
  put_segment(value, record.value);
  put_column(row, record.base == ListedBase::none ? "-" : decimal(record.line, digits), 8, true);
  put_column(row, record.base == ListedBase::linear ? "04" : record.base == ListedBase::segment ? "02" : "-", 4,
             false);
  put_column(row, value, 5, false);
  put_column(row, decimal(record.bytes, digits), 10, true);
  // Only a segment record moves, or with --linear only a linear address
  // record; the line that decides it, and whether its new value is one.
  const RowMove move = row_move(record);
  if (with_table && !move.stuck) report_row_decision(record, move.decision);
  if (with_table && !list_linear && record.base == ListedBase::linear && window_line == 0) {
    const TableDecision named = look_up_segment(record.value);
    if (named.line != 0) {
      window_line = named.line;
      window_named = record.value;
    }
  }
  if (with_table && list_by_address) {
    // The first line that moves data of the row; each stretch shows where
    // its own line takes it.
    std::uint32_t first_line = 0;
    for (std::size_t i = 0; i < record.range_count && first_line == 0; ++i) {
      for (std::uint64_t at = record.ranges[i].first; at <= record.ranges[i].last && first_line == 0;) {
        const AddressMove stretch_move = address_move_at(at);
        first_line = stretch_move.line;
        at = stretch_move.end;
      }
    }
    put_column(row, first_line == 0 ? "-" : decimal(first_line, digits), 7, true);
    put_column(row, "-", 4, false);
  } else if (with_table) {
    put_column(row, move.decision.line == 0 ? "-" : decimal(move.decision.line, digits), 7, true);
    char shown[5];
    put_segment(shown, move.new_value);
    put_column(row, move.stuck ? "!" : move.valid ? shown : move.decision.line == 0 ? "-" : "?", 4, false);
  }
  if (record.range_count == 0) put(row, "no data");
  // Data under a type 04 record, or before any address record in a
  // listing of windows, has linear addresses.
  const bool linear = record.base == ListedBase::linear || (record.base == ListedBase::none && list_linear);
  for (std::size_t i = 0; i < record.range_count && list_by_address; ++i) {
    for (std::uint64_t at = record.ranges[i].first; at <= record.ranges[i].last;) {
      const AddressMove stretch_move = address_move_at(at);
      const std::uint64_t last = record.ranges[i].last < stretch_move.end - 1 ? record.ranges[i].last : stretch_move.end - 1;
      if (i > 0 || at != record.ranges[i].first) put(row, ", ");
      const ListedRange stretch{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(last)};
      put_range(row, stretch, 0, true);
      if (stretch_move.shift != 0) {
        put(row, " -> ");
        put_range(row, stretch, static_cast<std::int64_t>((at + stretch_move.shift) % kAddressSpan) - static_cast<std::int64_t>(at), true);
      }
      at = last + 1;
    }
  }
  for (std::size_t i = 0; i < record.range_count && !list_by_address; ++i) {
    if (i > 0) put(row, ", ");
    put_range(row, record.ranges[i], 0, linear);
    if (move.moved) {
      put(row, " -> ");
      put_range(row, record.ranges[i], move.shift, linear);
    }
  }
  if (record.more_ranges) put(row, ", ...");
  if (row_refused) {
    put(row, "  ! lands on other data: a run stops here");
  } else if (row_overlaps) {
    put(row, "  ! overlaps other data");
  }
  row_refused = row_overlaps = false;
  // A refused write stays refused: the end of the listing reports it.
  static_cast<void>(write_row(row));
}

// The reason for a table that is not read as one.
bool load_table(const PathChar* path) {
  switch (load_conversion_table(list_table, list_piece, nullptr, list_linear)) {
    case TableLoad::loaded:
      list_by_address = list_linear && address_line_count() > 0;
      return true;
    case TableLoad::read_failed:
      report_file_error(path, "cannot read", list_table.error);
      return false;
    case TableLoad::utf16:
      report_file_problem(path, "is UTF-16 text; save the table as plain text (ASCII or UTF-8)");
      return false;
    case TableLoad::too_long:
      report_file_problem(path, "is longer than 64 MiB; it is not read as a table");
      return false;
    case TableLoad::too_many_addresses:
      report_file_problem(path, "has more than 4096 lines of addresses; it is not read as a table");
      return false;
    case TableLoad::joined_lines:
      report_table_line_ends(path, joined_table_line());
      return false;
  }
  return false;
}

// A file the listing reads must not be where standard output or standard
// error writes: the listing would write over it.
bool streams_spare(const LineFile& file, const PathChar* path) {
  const bool to_output = same_file_as_standard_output(file);
  const bool to_error = same_file_as_standard_error(file);
  refuse_standard_streams(to_output, to_error);
  if (to_output) report_file_problem(path, "is the same file as standard output");
  if (to_error) report_file_problem(path, "is the same file as standard error");
  return !to_output && !to_error;
}

int fail() {
  finish_diagnostics();
  return kExitFailure;
}

}  // namespace

int run_listing(const RunOptions& options) {
  // Standard output holds the listing and nothing else: the reasons of a
  // refused standard error go nowhere.
  give_standard_output_to_output();
  if (options.input_standard) {
    open_standard_input(list_input);
  } else if (!open_for_reading(list_input, options.input_path)) {
    report_file_error(options.input_path, "cannot open", list_input.error);
    return fail();
  }
  if (!streams_spare(list_input, options.input_path)) return fail();
  with_table = options.table_path != nullptr;
  list_table_path = options.table_path;
  set_finding_paths(options.input_path, options.table_path);
  if (options.linear) describe_linear_records();
  list_linear = options.linear;
  if (with_table) {
    if (options.table_standard && options.input_standard) {
      report_file_problem(options.table_path, "is standard input, which InputHexFile reads already");
      return fail();
    }
    if (options.table_standard) {
      open_standard_input(list_table);
    } else if (!open_for_reading(list_table, options.table_path)) {
      report_file_error(options.table_path, "cannot open", list_table.error);
      return fail();
    }
    if (!streams_spare(list_table, options.table_path) || !load_table(options.table_path)) return fail();
    static_cast<void>(close_file(list_table));  // only read
  }
  open_standard_output(listing);
  static_cast<void>(write_header());  // a refused write is reported at the end
  clear_placed_addresses(listed_image);
  list_check.linear_mode = options.linear;
  list_check.figures = nullptr;
  list_check.find_line = nullptr;
  start_input_check(list_check);
  const ListResult result =
      list_segments(list_input, list_piece, list_record, options.linear, place_listed_data, check_listed_piece);
  if (result == ListResult::complete && !list_check.failed) {
    count_after_ctrl_z(list_input);
    static_cast<void>(finish_input_check(list_check, list_input));  // kept in list_check
  }
  const int read_error = list_input.error;
  static_cast<void>(close_file(list_input));  // only read
  if (!close_file(listing)) {
    finish_diagnostics();
    // A reader that has read enough (`--list big.hex | head`) cut the
    // listing short: it ends quietly, as ls and cat do.
    if (listing.error != EPIPE) report_standard_output_error(listing.error);
    return kExitFailure;
  }
  if (result == ListResult::read_failed) {
    report_file_error(options.input_path, "cannot read", read_error);
    return fail();
  }
  // What the run would say of the input, then of the table.
  report_input_findings(options.input_path, list_check, true);
  if (list_check.failed) report_input_error(options.input_path, list_check.error);
  if (window_line != 0) report_windows_without_linear(options.table_path, window_line, window_named);
  finish_diagnostics();
  return listing_incomplete() || table_refused ? kExitFailure : kExitSuccess;
}

}  // namespace velnor
