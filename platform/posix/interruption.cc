// Interruption clean-up on POSIX: every signal whose default action ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
// SIGUSR2, SIGXFSZ, SIGXCPU, the faults such as SIGSEGV and SIGABRT, the
// real-time signals, ...) is caught. The handler does only what is safe in a
// signal handler: unlink of paths copied into fixed storage beforehand, then
// the signal's default action, raised again so that the process ends killed
// by it (status 128 + signal, with a core dump where the signal makes one).
// A signal that is ignored or already handled at the start (nohup, a
// sanitizer's fault handler) is left as it is. All of them are blocked while
// the handler runs and while a hold lives, so the handler never sees a slot
// half written. SIGKILL and SIGSTOP cannot be caught.
#include "platform/interruption.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSlots = 4;
constexpr std::size_t kPathCapacity = 4096;

// The signals whose default action ends the process, but the real-time ones
// (whose numbers the C library gives at run time).
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

char slot_paths[kSlots][kPathCapacity];
volatile sig_atomic_t slot_armed[kSlots];

int hold_depth = 0;
sigset_t held_mask;
sigset_t caught;  // the signals whose handler is installed

extern "C" void OnInterruption(int signal) {
  const int saved = errno;
  for (int i = 0; i < kSlots; ++i) {
    if (slot_armed[i]) unlink(slot_paths[i]);
  }
  struct sigaction fallback;
  memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Blocked while the handler runs: delivered, with the default action, as
  // the handler returns. A fault (SIGSEGV and the like) would also come
  // again from the instruction that caused it.
  raise(signal);
  errno = saved;
}

void Catch(int signal, const struct sigaction& action) {
  struct sigaction current;
  if (sigaction(signal, nullptr, &current) != 0) return;
  const bool has_handler = (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL;
  if (has_handler) return;  // ignored, or handled by someone else
  if (sigaction(signal, &action, nullptr) == 0) sigaddset(&caught, signal);
}

}  // namespace

void InstallInterruptionCleanup() {
  sigemptyset(&caught);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (const int signal : kEndingSignals) Catch(signal, action);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Catch(signal, action);
}

int RemoveOnInterruption(const std::string& path) {
  if (path.size() >= kPathCapacity) return -1;
  InterruptionsHeld hold;
  for (int i = 0; i < kSlots; ++i) {
    if (slot_armed[i]) continue;
    memcpy(slot_paths[i], path.c_str(), path.size() + 1);
    slot_armed[i] = 1;
    return i;
  }
  return -1;
}

void KeepOnInterruption(int slot) {
  if (slot >= 0 && slot < kSlots) slot_armed[slot] = 0;
}

InterruptionsHeld::InterruptionsHeld() {
  if (hold_depth++ == 0) sigprocmask(SIG_BLOCK, &caught, &held_mask);
}

InterruptionsHeld::~InterruptionsHeld() {
  if (--hold_depth == 0) sigprocmask(SIG_SETMASK, &held_mask, nullptr);
}

}  // namespace platform
