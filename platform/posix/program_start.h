// Starting a program on POSIX, shared by the shell's "open" (shell.cc) and
// the next stage of an unattended run (next_stage.cc). When the caller holds
// the program open, the very file behind that descriptor is started
// (fexecve), and a held working folder is entered through its descriptor
// (fchdir): renaming or swapping names afterwards changes neither. A start
// returns once the program has replaced the started process, or once that
// has failed: a pipe that closes on exec tells which, and a byte written
// into it says that nothing was started. A child whose exec fails ends with
// _exit, so no second copy of the caller ever runs on.
#pragma once

#include <sys/types.h>

namespace platform {

struct ProgramStart {
  const char* file;       // the program's path
  int program_fd;         // the held program, or -1: the path is started
  int folder_fd;          // the held working folder, or -1: directory is entered
  const char* directory;  // the working directory by path (empty: unchanged)
  char* const* argv;      // argv[0] (the path), the arguments, a null
};

// Adds the owner's execute bit to the program when it is a plain file
// without it (never through a link).
void MakeExecutable(const ProgramStart& start);

// Starts the program detached (double fork, a new session) and lets it go:
// the intermediate child is reaped at once. True when it was started.
bool StartDetached(const ProgramStart& start);

// Starts the program as a child of the caller, in its session; child gets
// its process id. True when it was started (the child then is the
// caller's to reap).
bool StartChild(const ProgramStart& start, pid_t* child);

}  // namespace platform
