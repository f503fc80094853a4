// The signals that end the process, held back while the new output file has
// a name of its own, so that a signal never leaves that name behind: the
// ending signals blocked around each step that gives or takes the name, a
// handler that removes it, and the signals 32 and 33 that the C library
// keeps for its threads, held back by the system call itself (POSIX only).
#pragma once

#include <csignal>

namespace velnor::platform {

// Finds the ending signals: those whose default action ends the process,
// the real-time ones, and the reserved 32 and 33. Once, at start-up.
void find_ending_signals();

// Sets the handler of every ending signal, once, the first time a new file
// has a name while it is written: `before_ending` runs, then the signal
// ends the process as it would have.
void handle_ending_signals(void (*before_ending)());

// Blocks the ending signals; `previous` gets the mask from before.
void block_ending_signals(sigset_t& previous);

// Sets the mask `previous` back, the reserved signals still held back.
void restore_signals(const sigset_t& previous);

// True when an ending signal came while they were blocked that ends the
// process once `previous` is back.
bool ending_signal_pending(const sigset_t& previous);

// Holds back the reserved signals, and lets them act again: one that came
// meanwhile ends the process, by its default action.
void hold_reserved_signals();
void release_reserved_signals();

}  // namespace velnor::platform
