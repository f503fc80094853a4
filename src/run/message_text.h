// The writer of the lines on standard error that diagnostics.h promises,
// shared by the three kinds of message (problems with files, findings of the
// table, findings of the image): how a line is built, how paths and quoted
// characters are escaped, and the count of warnings. Nothing outside
// src/run/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/input_check.h"
#include "segment/segment_record.h"
#include "textfile/line_file.h"

namespace velnor::message {

// Warnings past this many are only counted.
inline constexpr std::size_t kShownWarnings = 20;

// Warnings reported so far, shown or only counted.
extern std::size_t warnings;
// The run's input and table, for findings that name them.
extern const PathChar* input_path;
extern const PathChar* table_path;
// What the input check knows of the image, for the hints of table findings
// (set with the input's findings).
extern const InputCheck* image;

// The table names type 04 values (linear mode): the messages say "window"
// for what a table line names, and "linear address record" for the record
// that holds it.
extern bool linear_mode;
// "segment" or "window"; "segment record" or "linear address record"; with a
// blank after each.
const char* value_word();
const char* record_word();

// What a warning is called: "warning", or "error" when warnings are errors.
const char* warning_word(const char* kind);
void set_warnings_as_errors();

// A diagnostic line being written: its pieces go straight into standard
// error's line file, whose buffer holds them until flush or until it is
// full, so that nothing is ever cut.
struct Line {};

void add(Line& line, const char* text, std::size_t length);
void add(Line& line, const char* text);
// One byte as \xNN.
void add_escaped(Line& line, unsigned char c);
// A path as given, whole: control characters (C1 and bidirectional ones
// too), DEL and bytes that are no UTF-8 as \xNN, so that no name can move
// the terminal's cursor, reorder what is shown or forge a line of its own.
void add_path(Line& line, const PathChar* path);
void add_number(Line& line, std::uint64_t number);
// Characters of a line, quoted as the tool reads them (a-z upper-cased in a
// table line); bytes that would not show, or would upset a terminal, and the
// quote itself as \xNN.
void add_quoted(Line& line, const char* characters, std::size_t length = kSegmentValueLength);
// One character in quotes, as \xNN when it would not show.
void add_quoted_character(Line& line, char character);
// Four characters of a segment as they are (known to be digits).
void add_segment(Line& line, const char* segment);
// A segment value as four upper-case digits; a byte as two, or as 0x and two.
void add_segment_value(Line& line, std::uint16_t segment);
void add_hex_pair(Line& line, std::uint8_t value);
void add_hex_byte(Line& line, std::uint8_t value);
// An address as 0x and at least five hexadecimal digits (eight in linear
// mode).
void add_address(Line& line, std::uint32_t address);

// "file:line: kind: ", the kind a warning's word when it is "warning".
void start_file_line(Line& line, const PathChar* path, std::uint64_t file_line, const char* kind);
void start_table_line(Line& line, std::uint64_t table_line, const char* kind);
// "file:line:column: kind: ", the column counted from 1, as compilers and
// editors count it.
void start_file_column(Line& line, const PathChar* path, std::uint64_t file_line, std::uint64_t column,
                       const char* kind);
// "VELNOR: file: warning: "
void start_file_warning(Line& line, const PathChar* path);
// A start address as its record holds it: CS:IP, or in linear mode the
// 32-bit address, whose upper 16 bits stand in `upper` (four digits).
void add_start_address(Line& line, const char* upper, std::uint16_t low);

// Ends the line.
void emit(Line& line);

// Hands what is held to standard error, which stays open.
void flush_lines();
// Standard error is a file of the run: nothing more is written to it.
void refuse_lines();

// The held table findings, once (table_messages.cpp): after those of the
// input, or at the end.
void show_table_findings();

}  // namespace velnor::message
