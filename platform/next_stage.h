// What a launcher built for unattended runs needs of the host besides the
// Platform interface: the next stage started with the launcher's own
// arguments, kept so that the launcher can wait for it and for every process
// it starts, and the files of the run told apart from anything else and
// removed through the held folder. Only such a launcher links it (through
// launcher/unattended.h); the others carry none of it.
// Single thread.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// Which file an open handle holds, as the host numbers files, and in what
// state: its size and the time of its last write. known is false when they
// could not be read.
struct FileIdentity {
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::int64_t born = 0;  // the time of birth where the host keeps one, else 0
  std::uint64_t size = 0;
  std::int64_t written = 0;

  // The same file or folder: the same numbers (and time of birth).
  bool SameFile(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && file == other.file &&
           born == other.born;
  }
  // The same file, not written since. A file that another one took the
  // place of, which the host gave the same number (a reused inode), differs
  // in this too unless it was written at the same moment with the same size.
  bool Unchanged(const FileIdentity& other) const {
    return SameFile(other) && size == other.size && written == other.written;
  }
};

class NextStage {
 public:
  virtual ~NextStage() = default;

  // The host's own. argv is the program's (main's) argument vector, alive
  // for the process: on POSIX the arguments that are passed on; Windows
  // reads its command line itself.
  static NextStage* Default(char** argv);

  // Starts file ("open") as Platform::ShellExecute does: program is the
  // caller's held handle of it, folder the held folder's handle and
  // directory its path, the working directory. With forward, the launcher's
  // own arguments go with it, exactly as they came: on Windows the rest of
  // its command line after the program's name (quoted or not) as the system
  // gave it, on POSIX argv[1] on, one by one; without, none. With keep, the
  // program and every process it starts are kept for Wait (Windows: a job
  // that the launcher joins first, so that nothing started afterwards is
  // outside it; POSIX: the launcher becomes their subreaper and the program
  // its child); without, it is started as the shell starts it and let go.
  // True when it was started.
  virtual bool Start(const Path& file, FileHandle program, FileHandle folder,
                     const Path& directory, int show_command, bool forward, bool keep) = 0;

  // After a Start with keep: waits until the program and every process it
  // started have ended (Windows: the launcher is the job's last process;
  // where the system started the program outside the job, as for the
  // elevation prompt, the program alone), and sets exit_code to the
  // program's own (POSIX: 128 + N when signal N ended it). Windows keeps
  // the launcher's window answering meanwhile. False when it cannot wait.
  virtual bool Wait(int* exit_code) = 0;

  // The identity of the file or folder behind a handle of the Platform's.
  virtual FileIdentity Identify(FileHandle file) = 0;

  // Removes the file at path, directly in the held folder (folder, its
  // handle), when it is a plain file (never a link, which is not followed)
  // that is still the file identified, unchanged. False when nothing was
  // removed (it is another file, changed, gone, or in use where the host
  // does not remove such a file).
  virtual bool RemoveFile(FileHandle folder, const Path& path, const FileIdentity& identity) = 0;

  // Removes the folder at path when it is empty and still the folder
  // identified (the caller has let go of its hold). False when it stays.
  virtual bool RemoveFolder(const Path& path, const FileIdentity& identity) = 0;
};

}  // namespace platform
