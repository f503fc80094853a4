#include "signal_masks_posix.h"

#include <csignal>
#include <cstddef>
#include <cstring>
#include <iterator>

#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace velnor::platform {
namespace {

// Every signal whose default action ends the process (SIGPIPE and SIGXFSZ
// are ignored before these are set up), the real-time signals after them.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Every ending signal, and those of them whose handler removes the new
// file: while they are blocked, the new file's name and `output.named`
// always agree. The handlers are set up only for a new file that has a name
// while it is written; a new file made with O_TMPFILE has none until it
// takes OutputHexFile's place, and goes with the process if it ends before.
sigset_t ending_signals;
sigset_t handled_signals;

// The signals from 32 up to the C library's SIGRTMIN, which it keeps for
// its threads (glibc's 32 and 33): sigaction, sigaddset and sigprocmask
// refuse them, yet their default action ends the process, and nothing of
// this process's own uses them. While a new file has a name they are held
// back by the system call itself, and act once the name is gone, so that
// none can end the run between the two.
#ifdef __linux__
// The system's signal set: 64 signals, whatever the C library's sigset_t.
struct SystemSignals {
  unsigned long words[64 / (8 * sizeof(unsigned long))];
};
constexpr std::size_t kBitsPerWord = 8 * sizeof(unsigned long);

void add_system_signal(SystemSignals& set, int signal_number) {
  const auto bit = static_cast<std::size_t>(signal_number - 1);
  set.words[bit / kBitsPerWord] |= 1ul << (bit % kBitsPerWord);
}

SystemSignals reserved_signals;  // 32 up to SIGRTMIN
SystemSignals reserved_held;     // those that hold_reserved blocked

bool any_held(const SystemSignals& set) {
  for (std::size_t i = 0; i < std::size(set.words); ++i) {
    if ((set.words[i] & reserved_held.words[i]) != 0) return true;
  }
  return false;
}

// Blocks the reserved signals, and keeps which of them were not blocked
// before (or were blocked here already).
void hold_reserved() {
  SystemSignals before{};
  if (::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &reserved_signals, &before, sizeof before.words) != 0) return;
  for (std::size_t i = 0; i < std::size(before.words); ++i) {
    reserved_held.words[i] |= reserved_signals.words[i] & ~before.words[i];
  }
}

// Lets the reserved signals held back act: one that came meanwhile ends the
// process here, by its default action.
void release_reserved() {
  if (!any_held(reserved_signals)) return;
  const SystemSignals released = reserved_held;
  reserved_held = SystemSignals{};
  // Unblocking signals that were blocked here cannot fail.
  static_cast<void>(::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &released, nullptr, sizeof released.words));
}

// True while reserved signals are held back.
bool reserved_held_now() { return any_held(reserved_signals); }

// Sets the mask `previous` with the reserved signals held back in it, by
// the system call. False, nothing done, while none are held.
bool set_mask_holding_reserved(const sigset_t& previous) {
  if (!reserved_held_now()) return false;
  // The C library's set begins with the system's words.
  SystemSignals mask{};
  static_assert(sizeof(sigset_t) >= sizeof mask.words);
  std::memcpy(mask.words, &previous, sizeof mask.words);
  for (std::size_t i = 0; i < std::size(mask.words); ++i) mask.words[i] |= reserved_held.words[i];
  return ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof mask.words) == 0;
}

// True when one of the reserved signals held back came meanwhile.
bool reserved_signal_pending() {
  if (!reserved_held_now()) return false;
  SystemSignals pending{};
  return ::syscall(SYS_rt_sigpending, &pending, sizeof pending.words) == 0 && any_held(pending);
}

void find_reserved_signals() {
  reserved_signals = SystemSignals{};
  for (int signal_number = 32; signal_number < SIGRTMIN && signal_number <= 64; ++signal_number) {
    add_system_signal(reserved_signals, signal_number);
  }
}
#else
bool reserved_held_now() { return false; }
bool set_mask_holding_reserved(const sigset_t&) { return false; }
void hold_reserved() {}
void release_reserved() {}
bool reserved_signal_pending() { return false; }
void find_reserved_signals() {}
#endif

// Blocks the ending signals. The reserved ones are held back apart, from
// when a new file gets a name until the name is gone.
void block_ending(sigset_t& previous) {
  if (::sigprocmask(SIG_BLOCK, &ending_signals, &previous) != 0) sigemptyset(&previous);
}

void restore_mask(const sigset_t& previous) {
  // The C library leaves the reserved signals out of a mask it sets, which
  // would unblock those held back, if only for a moment: while any are
  // held, the mask is set by the system call itself, with them in it.
  if (set_mask_holding_reserved(previous)) return;
  // Setting back a mask that was taken from the system cannot fail.
  static_cast<void>(::sigprocmask(SIG_SETMASK, &previous, nullptr));
}

// True when a signal came while they were blocked that ends the process
// once `previous`, the mask from before, is back: one with the handler, or
// one left to its default action. A signal that the process was started
// with blocked stays blocked, and ends nothing.
bool ending_pending(const sigset_t& previous) {
  if (reserved_signal_pending()) return true;
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending_signals, signal_number) != 1 || sigismember(&pending, signal_number) != 1 ||
        sigismember(&previous, signal_number) == 1) {
      continue;
    }
    if (sigismember(&handled_signals, signal_number) == 1) return true;
    struct sigaction current;
    if (::sigaction(signal_number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_DFL) {
      return true;
    }
  }
  return false;
}

// What the handler does before the process ends.
void (*ending)() = nullptr;

void end_by_signal(int signal_number) {
  if (ending != nullptr) ending();
  ::signal(signal_number, SIG_DFL);
  // Delivered as soon as the handler returns, which unblocks it.
  ::raise(signal_number);
}

// Sets `action` for the signal unless it was ignored when the process
// started, or is handled already (by a sanitizer's runtime, say): then its
// own disposition is put back, and it is not one of the handled signals.
// One call for most signals; signals are blocked meanwhile, so that none
// meets the new handler that should not.
void handle_ending_signal(int signal_number, const struct sigaction& action) {
  struct sigaction previous;
  if (::sigaction(signal_number, &action, &previous) != 0) return;
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
    static_cast<void>(::sigaction(signal_number, &previous, nullptr));  // as it was before: nothing else to do
    return;
  }
  sigaddset(&handled_signals, signal_number);
}

}  // namespace

void handle_ending_signals(void (*before_ending)()) {
  ending = before_ending;
  static bool handled = false;
  if (handled) return;
  handled = true;
  sigset_t all;
  sigset_t previous_mask;
  sigfillset(&all);
  const bool blocked = ::sigprocmask(SIG_BLOCK, &all, &previous_mask) == 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = end_by_signal;
  // One signal at a time: the handler's work is done once.
  sigfillset(&action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending_signals, signal_number) == 1) handle_ending_signal(signal_number, action);
  }
  if (blocked) restore_mask(previous_mask);
}

void find_ending_signals() {
  sigemptyset(&handled_signals);
  sigemptyset(&ending_signals);
  for (const int signal_number : kEndingSignals) sigaddset(&ending_signals, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&ending_signals, signal_number);
  }
  find_reserved_signals();
}

void hold_reserved_signals() { hold_reserved(); }

void release_reserved_signals() { release_reserved(); }

void block_ending_signals(sigset_t& previous) { block_ending(previous); }

void restore_signals(const sigset_t& previous) { restore_mask(previous); }

bool ending_signal_pending(const sigset_t& previous) { return ending_pending(previous); }

}  // namespace velnor::platform
