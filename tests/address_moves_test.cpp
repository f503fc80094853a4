// Moves by address under --linear: table lines of two addresses move data by
// any amount. The image written is compared byte by byte with a plain model
// (every byte where its line's move puts it) and with srec_cat -offset; the
// checks of the mode, --slot and the start address as table rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "moves/address_moves.h"
#include "test_files.h"

namespace {

using velnor_test::expect_run;
using velnor_test::Job;
using velnor_test::kComplete;
using velnor_test::kIllegalEnd;
using velnor_test::read_file;
using velnor_test::rec;
using velnor_test::run_velnor;
using velnor_test::write_file;

std::string hex(std::uint64_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// A data record of `bytes` at the 16-bit `offset`.
std::string data_record(std::uint16_t offset, const std::vector<std::uint8_t>& bytes) {
  std::string body = hex(bytes.size(), 2) + hex(offset, 4) + "00";
  for (std::uint8_t byte : bytes) body += hex(byte, 2);
  return rec(body);
}

std::string window_record(std::uint32_t address) { return rec("02000004" + hex(address >> 16, 4)); }

// What a loader makes of an Intel HEX file: each byte at its address. Every
// record must be sound and no data record may run past its 64 KiB.
struct Loaded {
  std::map<std::uint32_t, std::uint8_t> bytes;
  bool sound = true;
  bool start = false;
  std::uint32_t start_address = 0;
};

Loaded load(const std::string& text) {
  Loaded loaded;
  std::istringstream lines(text);
  std::uint32_t base = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != ':') continue;
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 1; at + 1 < line.size(); at += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16)));
    }
    std::uint8_t sum = 0;
    for (std::uint8_t byte : bytes) sum = static_cast<std::uint8_t>(sum + byte);
    if (sum != 0 || bytes.size() != bytes[0] + 5u) loaded.sound = false;
    const std::uint32_t offset = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
    switch (bytes[3]) {
      case 0:
        if (offset + bytes[0] > 0x10000) loaded.sound = false;
        for (std::size_t i = 0; i < bytes[0]; ++i) {
          if (!loaded.bytes.emplace(base + offset + static_cast<std::uint32_t>(i), bytes[4 + i]).second) {
            loaded.sound = false;
          }
        }
        break;
      case 4:
        base = static_cast<std::uint32_t>(bytes[4] << 24 | bytes[5] << 16);
        break;
      case 5:
        loaded.start = true;
        loaded.start_address =
            static_cast<std::uint32_t>(bytes[4]) << 24 | static_cast<std::uint32_t>(bytes[5] << 16 | bytes[6] << 8 | bytes[7]);
        break;
      default:
        break;
    }
  }
  return loaded;
}

struct Line {
  std::uint32_t old_address;
  std::uint32_t new_address;
};

// The plain model: the line with the highest old address at or below a
// byte's address moves it, by new - old.
std::map<std::uint32_t, std::uint8_t> moved(const std::map<std::uint32_t, std::uint8_t>& bytes,
                                            const std::vector<Line>& lines) {
  std::map<std::uint32_t, std::uint8_t> result;
  for (const auto& [address, value] : bytes) {
    std::uint32_t shift = 0;
    std::uint32_t best = 0;
    bool found = false;
    for (const Line& line : lines) {
      if (line.old_address <= address && (!found || line.old_address >= best)) {
        best = line.old_address;
        shift = line.new_address - line.old_address;
        found = true;
      }
    }
    result[address + shift] = value;
  }
  return result;
}

// Random images of records of 1 to 255 bytes in a few windows, some lines
// long enough to come in several pieces, moved by random tables of one to
// three address lines: every byte lands where the plain model puts it, in
// sound records none of which crosses 64 KiB, and nothing else changes.
TEST(AddressMoves, EveryByteLandsWhereThePlainModelPutsIt) {
  std::mt19937 random(42);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Job job;
    std::string in;
    std::uint32_t address = 0x08000000 + (random() % 0x20000);
    const std::uint32_t image_first = address;
    std::uint32_t window = 0xFFFFFFFF;
    const bool lf = round % 2 == 0;
    std::map<std::uint32_t, std::uint8_t> bytes;
    const int records = 50 + static_cast<int>(random() % 200);
    for (int r = 0; r < records; ++r) {
      std::size_t count = random() % 4 == 0 ? 1 + random() % 255 : 16 + 16 * (random() % 2);
      if ((address & 0xFFFF) + count > 0x10000) count = 0x10000 - (address & 0xFFFF);
      if ((address >> 16) != window) {
        window = address >> 16;
        in += window_record(address);
      }
      std::vector<std::uint8_t> data;
      for (std::size_t i = 0; i < count; ++i) {
        data.push_back(static_cast<std::uint8_t>(random()));
        bytes[address + static_cast<std::uint32_t>(i)] = data.back();
      }
      in += data_record(static_cast<std::uint16_t>(address), data);
      address += static_cast<std::uint32_t>(count);
      if (random() % 10 == 0) address += static_cast<std::uint32_t>(random() % 0x3000);
    }
    in += ":00000001FF\r\n";
    if (lf) {
      std::string plain;
      for (char c : in) {
        if (c != '\r') plain += c;
      }
      in = plain;
    }
    // One to three lines, in any order, each moving up or down by any amount
    // into a free stretch far away.
    std::vector<Line> lines;
    const std::size_t line_count = 1 + random() % 3;
    std::string table;
    for (std::size_t i = 0; i < line_count; ++i) {
      const std::uint32_t old_address = image_first + static_cast<std::uint32_t>(random() % (address - image_first));
      const std::uint32_t new_address = 0x09000000 + static_cast<std::uint32_t>(i) * 0x01000000 +
                                        static_cast<std::uint32_t>(random() % 0x80000);
      lines.push_back({old_address, new_address});
      table += hex(old_address, 8) + (i % 2 == 0 ? " " : ", 0x") + hex(new_address, 8) + " ; line\n";
    }
    write_file(job.in, in);
    write_file(job.table, table);
    const velnor_test::RunResult run = run_velnor({"--linear", job.in, job.out, job.table});
    ASSERT_EQ(run.out, kComplete) << run.err << table;
    const auto out = read_file(job.out);
    ASSERT_TRUE(out);
    const Loaded loaded = load(*out);
    EXPECT_TRUE(loaded.sound);
    EXPECT_TRUE(loaded.bytes == moved(bytes, lines)) << table;
  }
}

// The lines that stay, stay as they were: a table line whose range starts
// past the image's data changes nothing, and data below the first line's
// old address keeps its records and their type 04 record byte for byte.
TEST(AddressMoves, DataThatStaysKeepsItsLines) {
  Job job;
  std::string boot = window_record(0x08000000);
  for (std::uint32_t at = 0; at < 0x100; at += 16) boot += data_record(static_cast<std::uint16_t>(at), std::vector<std::uint8_t>(16, 0xA5));
  const std::string app = data_record(0x8000, std::vector<std::uint8_t>(16, 0x5A));
  write_file(job.in, boot + app + ":00000001FF\r\n");
  write_file(job.table, "08008000 08044000\n");
  expect_run(run_velnor({"--linear", job.in, job.out, job.table}), kComplete, 0);
  EXPECT_TRUE(read_file(job.out) == boot + window_record(0x08040000) +
                                        data_record(0x4000, std::vector<std::uint8_t>(16, 0x5A)) + ":00000001FF\r\n");
  write_file(job.table, "09000000 09100000\n");
  const velnor_test::RunResult nothing = run_velnor({"--linear", job.in, job.out, job.table});
  EXPECT_EQ(nothing.out, kComplete);
  EXPECT_NE(nothing.err.find("table.dat:1: warning: no data of"), std::string::npos) << nothing.err;
  EXPECT_TRUE(read_file(job.out) == boot + app + ":00000001FF\r\n");
}

struct MoveRow {
  std::string name;
  std::string input;
  std::string table;
  std::vector<std::string> options;
  std::string out;     // kComplete or kIllegalEnd
  std::string says;    // a part of standard error ("" for none at all)
  std::string output;  // the file written, when not empty
};

// The checks of the mode, with moves by address: a move onto data that
// stays or onto another move, a block cut where a range ends, --slot, the
// split of a record that would cross 64 KiB, and the start address.
TEST(AddressMoves, ChecksAsTableRows) {
  const std::string w0800 = window_record(0x08000000);
  const std::string sixteen = data_record(0x8000, std::vector<std::uint8_t>(16, 0x11));
  const std::string boot = data_record(0x0000, std::vector<std::uint8_t>(16, 0x22));
  const std::string end = ":00000001FF\r\n";
  const std::string start = rec("0400000508008000");
  const std::vector<MoveRow> rows = {
      {"onto data that stays", w0800 + boot + sixteen + end, "08008000 08000008\n", {}, kIllegalEnd,
       "error: data at 0x08000008-0x0800000F, moved by line 1 of", ""},
      {"onto another move", w0800 + boot + sixteen + end, "08000000 08010000\n08008000 08010008\n", {}, kIllegalEnd,
       "overlaps data of line", ""},
      {"a block cut where a range starts", w0800 + data_record(0x7FF8, std::vector<std::uint8_t>(16, 0x33)) + end,
       "08008000 08044000\n", {}, kComplete, "warning: data runs on across 0x08008000, where line 1 of",
       w0800 + data_record(0x7FF8, std::vector<std::uint8_t>(8, 0x33)) + window_record(0x08040000) +
           data_record(0x4000, std::vector<std::uint8_t>(8, 0x33)) + end},
      {"split at 64 KiB", w0800 + sixteen + end, "08008000 0800FFF8\n", {}, kComplete, "",
       w0800 + data_record(0xFFF8, std::vector<std::uint8_t>(8, 0x11)) + window_record(0x08010000) +
           data_record(0x0000, std::vector<std::uint8_t>(8, 0x11)) + end},
      {"a wrong checksum moved whole keeps its damage", w0800 + ":108000001111111111111111111111111111111100\r\n" + end,
       "08008000 08044000\n", {}, kComplete, "checksum 00",
       window_record(0x08040000) + ":104000001111111111111111111111111111111140\r\n" + end},
      {"a wrong checksum split is refused", w0800 + ":108000001111111111111111111111111111111100\r\n" + end,
       "08008000 0800FFF8\n", {}, kIllegalEnd, "new checksums would hide the damage", ""},
      {"inside the slot", w0800 + sixteen + end, "08008000 08044000\n", {"--slot", "0x08044000-0x08083FFF"},
       kComplete, "", window_record(0x08040000) + data_record(0x4000, std::vector<std::uint8_t>(16, 0x11)) + end},
      {"past the slot's end", w0800 + sixteen + end, "08008000 08044000\n", {"--slot", "08044000-08044007"},
       kIllegalEnd, "moves data to 0x08044008, past the end of --slot 0x08044000-0x08044007; not converted", ""},
      {"outside every slot", w0800 + sixteen + end, "08008000 08044000\n",
       {"--slot", "0x08000000-0x08007FFF", "--slot", "0x08080000-0x080BFFFF"}, kIllegalEnd,
       "moves data to 0x08044000, outside every --slot", ""},
      {"data that stays needs no slot", w0800 + boot + sixteen + end, "08008000 08044000\n",
       {"--slot", "0x08044000-0x08083FFF"}, kComplete, "", ""},
      {"the start address follows with --move-start", w0800 + sixteen + start + end, "08008000 08044000\n",
       {"--move-start"}, kComplete, "",
       window_record(0x08040000) + data_record(0x4000, std::vector<std::uint8_t>(16, 0x11)) +
           rec("0400000508044000") + end},
      {"the start address stays without it", w0800 + sixteen + start + end, "08008000 08044000\n", {}, kComplete,
       "it stays as it is (--move-start moves it to 0x08044000)", ""},
      {"the start address moves down", w0800 + sixteen + start + end, "08008000 08004010\n", {"--move-start"},
       kComplete, "", ""},
      {"a window line and an address line share a table", w0800 + boot + sixteen + window_record(0x08010000) +
           data_record(0x0000, std::vector<std::uint8_t>(16, 0x44)) + end,
       "08008000 08048000\n0801 0901\n", {"--strict"}, kComplete, "",
       w0800 + boot + window_record(0x08040000) + data_record(0x8000, std::vector<std::uint8_t>(16, 0x11)) +
           window_record(0x09010000) + data_record(0x0000, std::vector<std::uint8_t>(16, 0x44)) + end},
      {"--verbose tells each line's move", w0800 + sixteen + end, "08008000 08044000\n", {"--verbose"}, kComplete,
       "table.dat:1: 0x08008000 -> 0x08044000: 1 data record, 0x08008000-0x0800800F -> 0x08044000-0x0804400F\n"
       "VELNOR: 1 table line moved 1 data record and 16 data bytes\n",
       ""},
      {"--shared-table: a line for other files", w0800 + sixteen + end, "08008000 08044000\n09000000 09100000\n",
       {"--shared-table", "--strict"}, kComplete, "", ""},
      {"--strict: a block cut is an error", w0800 + data_record(0x7FF8, std::vector<std::uint8_t>(16, 0x33)) + end,
       "08008000 08044000\n", {"--strict"}, kIllegalEnd, "error: data runs on across 0x08008000", ""},
      {"a window line and an address line name one address", w0800 + sixteen + end, "0800 0804\n08000000 08050000\n",
       {}, kComplete, "table.dat:2: warning: address 0x08000000 is already taken by line 1; this line is never used",
       window_record(0x08040000) + sixteen + end},
      {"whole windows: only type 04 records change", w0800 + ":10a00000ababababababababababababababababa0\r\n" + end,
       "08000000 08040000\n", {}, kComplete, "",
       window_record(0x08040000) + ":10a00000ababababababababababababababababa0\r\n" + end},
      // What a loader takes, the moves take.
      {"a type 04 record with text after its checksum", w0800 + sixteen + ":020000040801F1 ; next\r\n" +
           data_record(0x0000, std::vector<std::uint8_t>(16, 0x44)) + end,
       "08008000 08044000\n", {}, kComplete, "is not a hexadecimal digit",
       window_record(0x08040000) + data_record(0x4000, std::vector<std::uint8_t>(16, 0x11)) +
           data_record(0xC000, std::vector<std::uint8_t>(16, 0x44)) + end},
      {"a data record with a damaged digit moves whole, damage and all",
       w0800 + ":10803000010G030405060708090A0B0C0D0E0F10B8\r\n" + end, "08008000 08044000\n", {}, kComplete,
       "not a hexadecimal digit", window_record(0x08040000) + ":10403000010G030405060708090A0B0C0D0E0F10F8\r\n" + end},
      {"a data record cut short cannot be moved", w0800 + ":10803000010203\r\n" + end, "08008000 08044000\n", {},
       kIllegalEnd, "in.hex:2: error: the line begins as a data record that a table line moves", ""},
      {"a damaged type 04 record is not dropped for a new one", ":020000040800F3\r\n" + sixteen + end,
       "08008000 08044000\n", {}, kIllegalEnd, "in.hex:1: error: the address record's checksum is wrong", ""},
      {"past the top of 4 GiB", w0800 + sixteen + end, "08008000 FFFFFFF8\n", {}, kIllegalEnd,
       "error: line 1 of", ""},
      {"down from the top to address 0", window_record(0xFFFF0000) + data_record(0xFFF0, std::vector<std::uint8_t>(16, 7)) +
           end,
       "FFFFFFF0 00000000\n", {}, kComplete, "", data_record(0, std::vector<std::uint8_t>(16, 7)) + end},
      {"a line at address 0 moves the data before any address record",
       data_record(0x0000, std::vector<std::uint8_t>(16, 0x66)) + end, "00000000 08000000\n", {"--strict"}, kComplete, "",
       window_record(0x08000000) + data_record(0x0000, std::vector<std::uint8_t>(16, 0x66)) + end},
      {"a window line whose data came without its type 04 record",
       w0800 + data_record(0xFFF0, std::vector<std::uint8_t>(32, 0x77)) + end, "08000000 08100000\n0801 0811\n",
       {"--strict"}, kComplete, "", ""},
      {"a window line whose range holds no data", w0800 + sixteen + end, "08008000 08044000\n0800 0804\n", {},
       kComplete, "table.dat:2: warning: no data of", ""},
      {"a record that stays as it wraps at 4 GiB, damaged", ":02000004FFFFFC\r\n:10FFF80055555555555555555555555555555555A8\r\n" + end,
       "08000000 08001000\nF0000000 F0000000\n", {}, kComplete, "checksum A8",
       ":02000004FFFFFC\r\n:10FFF80055555555555555555555555555555555A8\r\n" + end},
      {"blanks before an address line", w0800 + sixteen + end, "  08008000 08044000\n", {"--strict"}, kComplete, "",
       window_record(0x08040000) + data_record(0x4000, std::vector<std::uint8_t>(16, 0x11)) + end},
      {"a repeated old address", w0800 + sixteen + end, "08008000 08044000\n08008000 08048000\n", {}, kComplete,
       "table.dat:2: warning: address 0x08008000 is already taken by line 1", ""},
  };
  for (const MoveRow& row : rows) {
    SCOPED_TRACE(row.name);
    Job job;
    write_file(job.in, row.input);
    write_file(job.table, row.table);
    std::vector<std::string> args = {"--linear"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.insert(args.end(), {job.in, job.out, job.table});
    const velnor_test::RunResult run = run_velnor(args);
    EXPECT_EQ(run.out, row.out) << run.err;
    EXPECT_EQ(run.status, row.out == kComplete ? 0 : 255);
    if (row.says.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    }
    if (row.out == kIllegalEnd) {
      EXPECT_FALSE(read_file(job.out).has_value());
    }
    if (!row.output.empty()) {
      EXPECT_TRUE(read_file(job.out) == row.output) << read_file(job.out).value_or("");
    }
  }
}

// --slot's value must be a slot.
TEST(AddressMoves, SlotOptionTakesStartEnd) {
  Job job;
  write_file(job.in, ":00000001FF\r\n");
  write_file(job.table, "");
  for (const char* value : {"0x08044000", "08083FFF-08044000", "0x-1", "123456789-123456789", "1-2x"}) {
    SCOPED_TRACE(value);
    const velnor_test::RunResult run = run_velnor({"--slot", value, job.in, job.out, job.table});
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find(std::string("VELNOR: '") + value + "' is no slot for --slot"), std::string::npos)
        << run.err;
  }
  const velnor_test::RunResult alone = run_velnor({"--linear", job.in, job.out, job.table, "--slot"});
  EXPECT_EQ(alone.status, 255);
  expect_run(run_velnor({"--slot", "0-ffffffff", job.in, job.out, job.table}), kComplete, 0);
}

// Images as objcopy (from a binary and from an ELF file) and srec_cat write
// them, moved by one line or several: the same image as srec_cat's -offset
// of each range gives, start address included.
TEST(AddressMoves, SameImageAsSrecordOffsets) {
  if (std::system("command -v srec_cmp >/dev/null 2>&1 && command -v objcopy >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "srecord or objcopy is not installed";
  }
  struct Case {
    std::string name;
    std::string make;   // writes in.hex from firmware.bin (in the job's folder)
    std::string table;  // lines of addresses
    std::string offset; // srec_cat's arguments after the input that give the expected image
  };
  const std::string binary_at = "objcopy -I binary -O ihex --change-addresses 0x08008000 firmware.bin in.hex";
  const std::string elf_at =
      "objcopy -I binary -O elf32-little --change-addresses 0x08008000 firmware.bin firmware.elf && "
      "objcopy -O ihex firmware.elf in.hex";
  const std::string srec_at = "srec_cat firmware.bin -binary -offset 0x08008000 -o in.hex -intel";
  const std::vector<Case> cases = {
      {"objcopy binary, up by 0x3C000", binary_at, "08008000 08044000\n", "-offset 0x3C000"},
      {"objcopy binary, down by 0x4000", binary_at, "08008000 08004000\n", "-offset -0x4000"},
      {"objcopy binary, up by 0x10 (every record crosses)", binary_at, "08008000 08008010\n", "-offset 0x10"},
      {"objcopy binary, whole windows", binary_at, "08008000 08048000\n", "-offset 0x40000"},
      {"objcopy ELF, up by 0x3C000", elf_at, "08008000 08044000\n", "-offset 0x3C000"},
      {"srec_cat, up by 0x44000", srec_at, "08008000 0804C000\n", "-offset 0x44000"},
      {"srec_cat, down across windows", srec_at, "08008000 07FFC008\n", "-offset -0xBFF8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    std::string binary;
    for (unsigned i = 0; i < 200000; ++i) binary += static_cast<char>((i * 2654435761u) >> 24);
    write_file(job.dir.path("firmware.bin"), binary);
    const std::string in_dir = "cd '" + job.dir.path("") + "' && ";
    ASSERT_EQ(std::system((in_dir + c.make).c_str()), 0) << c.make;
    write_file(job.table, c.table);
    expect_run(run_velnor({"--linear", "--move-start", job.in, job.out, job.table}), kComplete, 0);
    const std::string expected = job.dir.path("expected.hex");
    const std::string offset = "srec_cat '" + job.in + "' -intel " + c.offset + " -o '" + expected + "' -intel";
    ASSERT_EQ(std::system(offset.c_str()), 0) << offset;
    const std::string compare = "srec_cmp '" + job.out + "' -intel '" + expected + "' -intel";
    EXPECT_EQ(std::system(compare.c_str()), 0) << compare;
    EXPECT_TRUE(load(*read_file(job.out)).sound);
  }
  // Several ranges in one table, each moved by its own amount.
  Job job;
  std::string binary;
  for (unsigned i = 0; i < 100000; ++i) binary += static_cast<char>(i * 7 + 3);
  write_file(job.dir.path("firmware.bin"), binary);
  ASSERT_EQ(std::system(("cd '" + job.dir.path("") + "' && " + binary_at).c_str()), 0);
  write_file(job.table, "08008000 08044000\n08010000 08090008\n");
  const velnor_test::RunResult run = run_velnor({"--linear", "--move-start", job.in, job.out, job.table});
  EXPECT_EQ(run.out, kComplete);
  const std::string expected = job.dir.path("expected.hex");
  const std::string parts = "srec_cat '" + job.in + "' -intel -crop 0x08008000 0x08010000 -offset 0x3C000 '" +
                            job.in + "' -intel -crop 0x08010000 0x09000000 -offset 0x80008 -o '" + expected + "' -intel";
  ASSERT_EQ(std::system(parts.c_str()), 0) << parts;
  const Loaded got = load(*read_file(job.out));
  const Loaded want = load(*read_file(expected));
  EXPECT_TRUE(got.sound);
  EXPECT_TRUE(got.bytes == want.bytes);
  EXPECT_TRUE(got.start && got.start_address == 0x08044000);
}

}  // namespace

namespace {

// The README's example of a move by any offset: slot A behind a 32 KiB
// bootloader moved to slot B at 0x08044000 by one line, inside --slot. Every
// record keeps its bytes and length; the offsets move by 0x4000 within
// their window, the window by 4, and the start address follows.
TEST(AddressMoves, ReadmeExampleMovesToSlotB) {
  const std::string slots = std::string(VELNOR_EXAMPLES) + "/slots";
  Job job;
  expect_run(run_velnor({"--linear", "--move-start", "--slot", "0x08044000-0x08083FFF", slots + "/APP.HEX", job.out,
                         slots + "/APP.DAT"}),
             kComplete, 0);
  const std::string in = *read_file(slots + "/APP.HEX");
  const Loaded before = load(in);
  const std::string out = *read_file(job.out);
  const Loaded after = load(out);
  std::map<std::uint32_t, std::uint8_t> expected;
  for (const auto& [address, value] : before.bytes) expected[address + 0x3C000] = value;
  EXPECT_TRUE(after.sound);
  EXPECT_TRUE(after.bytes == expected);
  EXPECT_TRUE(after.start && after.start_address == 0x08044000);
  // As many lines as before: no record was split, no type 04 record added.
  EXPECT_EQ(std::count(in.begin(), in.end(), '\n'), std::count(out.begin(), out.end(), '\n'));
  // Past the slot's end, the run is refused.
  const velnor_test::RunResult past = run_velnor(
      {"--linear", "--slot", "0x08044000-0x080441FF", slots + "/APP.HEX", job.out, slots + "/APP.DAT"});
  EXPECT_EQ(past.out, kIllegalEnd);
  EXPECT_NE(past.err.find("moves data to 0x08044200, past the end of --slot 0x08044000-0x080441FF"), std::string::npos)
      << past.err;
}

}  // namespace

namespace {

// --list with a table of addresses: each stretch of a row where its own line
// takes it, the first moving line in the TABLE column, and a row whose data
// would land on other data marked as a run would stop there.
TEST(AddressMoves, ListShowsEachStretch) {
  Job job;
  write_file(job.in, window_record(0x08000000) + data_record(0x0000, std::vector<std::uint8_t>(16, 0x22)) +
                         data_record(0x8000, std::vector<std::uint8_t>(16, 0x11)) + ":00000001FF\r\n");
  write_file(job.table, "08008000 08044000\n");
  expect_run(run_velnor({"--list", "--linear", job.in, job.table}),
             "    LINE  TYPE  VALUE       BYTES    TABLE  NEW   DATA\r\n"
             "       1  04    0800           32        1  -     0x08000000-0x0800000F, 0x08008000-0x0800800F -> "
             "0x08044000-0x0804400F\r\n",
             0);
  write_file(job.table, "08008000 08000008\n");
  const velnor_test::RunResult onto = run_velnor({"--list", "--linear", job.in, job.table});
  EXPECT_NE(onto.out.find("-> 0x08000008-0x08000017  ! lands on other data: a run stops here\r\n"), std::string::npos)
      << onto.out;
}

}  // namespace

namespace {

// A data record with a damaged digit goes the way a sound one goes, whether
// it comes right after its type 04 record or in the middle of many records
// of its length: moved whole, its damage kept.
TEST(AddressMoves, DamagedRecordsMoveAlikeOnEitherPath) {
  const std::string damaged = ":10803000010G030405060708090A0B0C0D0E0F10B8\r\n";
  const std::string moved = ":10403000010G030405060708090A0B0C0D0E0F10F8\r\n";
  for (std::size_t before : {std::size_t{0}, std::size_t{200}}) {
    SCOPED_TRACE(before);
    Job job;
    std::string in = window_record(0x08000000);
    std::string out = window_record(0x08040000);
    for (std::size_t i = 0; i < before; ++i) {
      const auto offset = static_cast<std::uint16_t>(0x9000 + 16 * i);
      in += data_record(offset, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(i)));
      out += data_record(static_cast<std::uint16_t>(offset - 0x4000), std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(i)));
    }
    write_file(job.in, in + damaged + ":00000001FF\r\n");
    write_file(job.table, "08008000 08044000\n");
    const velnor_test::RunResult run = run_velnor({"--linear", job.in, job.out, job.table});
    EXPECT_EQ(run.out, kComplete);
    EXPECT_TRUE(read_file(job.out) == out + moved + ":00000001FF\r\n") << read_file(job.out).value_or("");
  }
}

}  // namespace

namespace {

// The stretches of the moves by address against a plain rule, on random
// tables of both forms: the line with the highest old address at or below
// an address decides it (the first in the table of those that name the
// same one), unless it is a window line whose window ends below it; an
// address no line decides stays.
TEST(AddressMoves, StretchesFollowThePlainRule) {
  struct PlainLine {
    std::uint32_t first;
    std::uint64_t end;  // a window line's window end, or 4 GiB
    std::uint32_t shift;
    std::uint32_t line;
  };
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    velnor::forget_address_moves();
    std::vector<PlainLine> lines;
    // Past 16 lines the sort is no insertion sort: ties are ordered only as
    // the code orders them.
    const std::size_t count = 1 + random() % 48;
    for (std::uint32_t line = 1; line <= count; ++line) {
      const std::uint32_t shift = random() % 3 == 0 ? 0 : static_cast<std::uint32_t>(random());
      if (random() % 3 == 0) {
        // A window line, perhaps at an address line's old address.
        const auto window = static_cast<std::uint16_t>(0x0800 + random() % 8);
        const std::uint32_t whole = shift & 0xFFFF0000u;
        velnor::add_window_line(window, whole, line);
        lines.push_back({std::uint32_t{window} << 16, (std::uint64_t{window} << 16) + 0x10000, whole, line});
      } else {
        const std::uint32_t old_address = 0x08000000u + static_cast<std::uint32_t>(random() % 8) * 0x10000u +
                                          (random() % 2 == 0 ? 0u : static_cast<std::uint32_t>(random() % 0x10000));
        std::uint64_t earlier = 0;
        if (velnor::add_address_line(old_address, old_address + shift, line, earlier) ==
            velnor::AddressLineAdded::added) {
          lines.push_back({old_address, std::uint64_t{1} << 32, shift, line});
        }
      }
    }
    velnor::settle_address_moves();
    // What the plain rule says of `address`: its shift and line.
    const auto plain = [&lines](std::uint64_t address) {
      const PlainLine* decides = nullptr;
      for (const PlainLine& line : lines) {
        if (line.first <= address && (decides == nullptr || line.first > decides->first ||
                                      (line.first == decides->first && line.line < decides->line))) {
          decides = &line;
        }
      }
      const bool moved = decides != nullptr && address < decides->end && decides->shift != 0;
      return std::pair<std::uint32_t, std::uint32_t>{moved ? decides->shift : 0u, moved ? decides->line : 0u};
    };
    for (int probe = 0; probe < 200; ++probe) {
      const std::uint64_t address = 0x07FF0000u + random() % 0xA0000u;
      const velnor::AddressMove move = velnor::address_move_at(address);
      ASSERT_TRUE(move.first <= address && address < move.end) << round << " " << address;
      EXPECT_EQ(std::make_pair(move.shift, move.line), plain(address)) << round << " " << address;
      // The whole stretch is one move: its ends and a point inside.
      for (const std::uint64_t inside : {move.first, move.end - 1, move.first + (move.end - move.first) / 3}) {
        if (inside < 0x07FF0000u || inside >= 0x08100000u) continue;
        EXPECT_EQ(std::make_pair(move.shift, move.line), plain(inside)) << round << " " << address << " " << inside;
      }
    }
  }
  velnor::forget_address_moves();
}

}  // namespace
