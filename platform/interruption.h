// Removal of a run's temporary files when the process is interrupted: on
// every signal whose default action ends the process (POSIX: SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, ...), on
// Ctrl-C, Ctrl-Break and the closing of the console (Windows). The files
// registered at that moment are removed, then the process ends as the
// interruption would have ended it (on POSIX killed by the same signal:
// status 128 + signal). A signal that was ignored when the process started
// (nohup) stays ignored. One implementation per host (posix/ or win32/).
// Single thread.
#pragma once

#include <string>

namespace platform {

// Installs the handlers; call once, before the first file is registered.
void InstallInterruptionCleanup();

// Registers path for removal on interruption. Returns a slot for
// KeepOnInterruption, or -1 when no slot is free (the file is then not
// removed).
int RemoveOnInterruption(const std::string& path);
// Takes the file of slot off the list (-1 does nothing).
void KeepOnInterruption(int slot);

// While one lives, an interruption waits: what happens in its scope (a file
// created and registered, a rename and the file taken off the list) is done
// whole before the handler runs. Holds may nest.
class InterruptionsHeld {
 public:
  InterruptionsHeld();
  ~InterruptionsHeld();
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
};

}  // namespace platform
