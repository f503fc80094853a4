// Moves by address: the table lines that move the data of a linear image
// from an old address on by any amount, and the slots moved data must land
// in.
//
// A table line of two addresses, eight hexadecimal digits each
// ("08008000 08044000"), moves the data at its old address and above, up to
// the next higher old address another line names, to the new address: by
// new - old, mod 4 GiB. A line of two windows ("0800 0804") names the old
// address 0x08000000 and moves its window of 64 KiB, no further, by whole
// windows. Addresses no line's range holds stay where they are.
//
// The lines are few and kept in fixed memory, sorted once the table is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velnor {

// More address lines than this make the table one the tool refuses.
inline constexpr std::size_t kMaxAddressLines = 4096;

// What one stretch of old addresses does.
struct AddressMove {
  std::uint64_t first;   // the old addresses [first, end)
  std::uint64_t end;
  std::uint32_t shift;   // what the move adds to each, mod 2^32; 0: stays
  std::uint32_t line;    // the table line that moves them; 0 when they stay
  bool by_address;       // an address line decides them (not a window line)
};

enum class AddressLineAdded {
  added,
  repeated,  // an earlier line names the same old address and decides it
  full,      // kMaxAddressLines were kept already
};

// Forgets every line.
void forget_address_moves();

// Keeps the address line `line` that moves `old_address` and up to
// `new_address`. *repeated* gives the earlier line in `earlier`.
AddressLineAdded add_address_line(std::uint32_t old_address, std::uint32_t new_address, std::uint64_t line,
                                  std::uint64_t& earlier);

// A window line: window `window` (its 64 KiB from window × 65,536) moves by
// `shift`; `line` the table line, which moves nothing when `shift` is 0.
void add_window_line(std::uint16_t window, std::uint32_t shift, std::uint64_t line);

// Sorts the lines kept into stretches; call once all lines are in. Where
// two lines name one old address, the earlier decides, and `repeated`, when
// not null, is told of the later: its line, the earlier one's, the address.
using RepeatedAddress = void (*)(std::uint64_t line, std::uint64_t earlier_line, std::uint32_t address);
void settle_address_moves(RepeatedAddress repeated = nullptr);

// The number of address lines kept (window lines not counted).
std::size_t address_line_count();

// Data at `address` was moved (or kept) by what address_move_at says: the
// line of its stretch, of either form, if any, has been used.
void use_address_move(std::uint64_t address);

// From the `index`th line on, the next one of either form whose range held
// no data (use_address_move): its table line and its old address; `index`
// moves past it. False past the last.
bool unused_address_line(std::size_t& index, std::uint64_t& line, std::uint32_t& old_address);

// What happens to `address` (below 2^32): the stretch around it, which is
// the gap between two lines' ranges when no line moves it.
AddressMove address_move_at(std::uint64_t address);

// A slot of the flash: moved data must land on [first, last].
struct Slot {
  std::uint32_t first;
  std::uint32_t last;
};
inline constexpr std::size_t kMaxSlots = 16;

// The slot that holds `address`, or null; `slots` as the command line gave them.
const Slot* slot_holding(const Slot* slots, std::size_t count, std::uint64_t address);

}  // namespace velnor
