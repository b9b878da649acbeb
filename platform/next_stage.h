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
// state: its size, the time of its last write and the time of its last
// change. known is false when they could not be read.
struct FileIdentity {
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::int64_t born = 0;  // the time of birth where the host keeps one, else 0
  std::uint64_t size = 0;
  std::int64_t written = 0;
  // The time of the last change of its bytes or its attributes (POSIX
  // ctime, Windows ChangeTime): no program can set it back, as cp -p,
  // touch -r or tar set back the time of last write after changing a file.
  std::int64_t changed = 0;

  // The same file or folder: the same numbers (and time of birth).
  bool SameFile(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && file == other.file &&
           born == other.born;
  }
  // The same file, not written or changed since. A file that another one
  // took the place of, which the host gave the same number (a reused inode),
  // differs in this too unless it was made at the same moment with the same
  // size.
  bool Unchanged(const FileIdentity& other) const {
    return SameFile(other) && size == other.size && written == other.written &&
           changed == other.changed;
  }
};

// The whole command line that a start would pass, counted as the host's
// limit counts it, and that limit: on Windows UTF-16 units with the
// terminating zero, at most 32767; on POSIX bytes as the kernel counts what
// an exec copies (the file name, every argument and every variable of the
// environment with their zero bytes, and a pointer for each argument and
// variable), at most ARG_MAX.
struct CommandLineSize {
  std::uint64_t length = 0;
  std::uint64_t limit = 0;
  bool Fits() const { return length <= limit; }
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

  // The size of the command line that Start(file, program, ..., forward, ...)
  // would pass, against the host's limit (CommandLineSize). A start whose
  // command line does not fit would be refused, or, under some hosts, cut
  // short without a word: the caller starts nothing then.
  virtual CommandLineSize Measure(const Path& file, FileHandle program, bool forward) = 0;

  // After a Start with keep: waits until the program and every process it
  // started have ended (Windows: the launcher is the job's last process;
  // where the system started the program outside the job, as for the
  // elevation prompt, the program alone), and sets exit_code to the
  // program's own (POSIX: 128 + N when signal N ended it). Windows keeps
  // the launcher's window answering meanwhile. False when it cannot wait.
  virtual bool Wait(int* exit_code) = 0;

  // The identity of the file or folder behind a handle of the Platform's.
  virtual FileIdentity Identify(FileHandle file) = 0;

  // Reads the file at path, directly in the held folder, again once the run
  // is done with it, before the program starts: a rename changes a file's
  // change time, and the run renames every row that it writes. When it is
  // still the file identified, with the same size and time of last write,
  // its change time is taken as it is now; otherwise the identity is
  // forgotten (known false), and nothing of that name is removed.
  virtual void Recheck(FileHandle folder, const Path& path, FileIdentity* identity) = 0;

  // Removes the file at path, directly in the held folder (folder, its
  // handle), when it is a plain file (never a link, which is not followed)
  // that is still the file identified, unchanged. False when nothing was
  // removed (it is another file, changed, gone, or in use where the host
  // does not remove such a file).
  virtual bool RemoveFile(FileHandle folder, const Path& path, const FileIdentity& identity) = 0;

  // Removes the folder at path when it is empty and still the folder
  // identified (the caller has let go of its hold); never another folder
  // that took its name. False when it stays.
  virtual bool RemoveFolder(const Path& path, const FileIdentity& identity) = 0;
};

}  // namespace platform
