// Interruption clean-up on POSIX. The handler does only what is safe in a
// signal handler: unlink of paths copied into fixed storage beforehand, then
// the signal's default action, raised again so that the process ends killed
// by it. The three signals are blocked while the handler runs and while a
// hold lives, so the handler never sees a slot half written.
#include "platform/interruption.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSlots = 4;
constexpr std::size_t kPathCapacity = 4096;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

char slot_paths[kSlots][kPathCapacity];
volatile sig_atomic_t slot_armed[kSlots];

int hold_depth = 0;
sigset_t held_mask;

sigset_t InterruptionSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kSignals) sigaddset(&set, signal);
  return set;
}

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
  // the handler returns.
  raise(signal);
  errno = saved;
}

}  // namespace

void InstallInterruptionCleanup() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterruption;
  action.sa_mask = InterruptionSignals();
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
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
  if (hold_depth++ == 0) {
    const sigset_t set = InterruptionSignals();
    sigprocmask(SIG_BLOCK, &set, &held_mask);
  }
}

InterruptionsHeld::~InterruptionsHeld() {
  if (--hold_depth == 0) sigprocmask(SIG_SETMASK, &held_mask, nullptr);
}

}  // namespace platform
