// The one interface through which the launcher and the file driver reach the
// host: module resources, the temporary directory, folders, files, memory,
// the shell, the application object and the report of an uncaught failure.
// One implementation per host is chosen by the build (win32/ or posix/); tests
// wrap it to record calls and to make chosen operations fail.
// Single thread: nothing here is safe to call from two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace platform {

// 8-bit path in the system code page, compared byte by byte.
using Path = std::string;

// 0 = never opened, negative = the open failed, positive = open.
using FileHandle = std::int32_t;

struct Resource {
  const std::uint8_t* data = nullptr;  // the bytes in place, never copied
  std::uint32_t size = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The host's own implementation, created on first use. It lives for the
  // process. The application window is not created here but by the start-up
  // in platform/application.h.
  static Platform* Default();

  // A resource of the running executable; type and name compared without
  // regard to case. False when it is missing or cannot be loaded.
  virtual bool FindResource(const char* type, const char* name, Resource* out) = 0;

  // The temporary directory, with the system call's contract: writes the path
  // and its zero into buffer when capacity suffices and returns the path's
  // length; otherwise returns the capacity needed (zero included); 0 when the
  // system cannot report it.
  virtual std::uint32_t GetTempPath(std::uint32_t capacity, char* buffer) = 0;

  // True when the path names an existing folder.
  virtual bool IsFolder(const Path& path) = 0;
  // Creates one folder (its parent must exist) that only this user may
  // write into; the result says whether it was created.
  virtual bool CreateFolder(const Path& path) = 0;
  // Makes a folder at or beside path the folder of this run, and holds it
  // until the process ends. path has been created by CreateFolderPath (or
  // was there before). The folder held is a real folder (not a link or other
  // redirection) that no one but this user (when elevated on Windows: no one
  // but the administrators) can write into, and it can no longer be renamed,
  // replaced or removed behind the caller's back: every later operation on a
  // path directly inside it reaches it through the hold, not by resolving
  // the path again. When the folder at path cannot be used as it is, the
  // host may use another in its place (POSIX: a name of this user's own
  // beside it; elevated Windows: the one at path moved aside and made
  // anew, or made under a fresh name beside it when it cannot be moved;
  // elevated Windows on a volume where the folder's protection does not
  // hold: the folder of that name in the system's temporary folder). held
  // gets the path of the folder in use. Returns a handle that holds the
  // folder until it is closed (Close), or a negative one, with nothing held,
  // when no such folder could be had; held then names the folder at fault.
  // One folder at a time.
  virtual FileHandle HoldPrivateFolder(const Path& path, Path* held) = 0;

  // Read access, no sharing, the file must exist.
  virtual FileHandle OpenRead(const Path& path) = 0;
  // Read and write access, no sharing, an existing file replaced by an empty
  // one. A read-only file, or one that is open elsewhere, cannot be replaced
  // and is left as it was; so is a link (never followed), anything that is
  // not a plain file, and a file with a second name (a hard link).
  virtual FileHandle Create(const Path& path) = 0;
  // The file at path, when it is one that Create could replace (a plain file
  // with one name, not read-only, not a link), opened for reading so that
  // it can be compared: while the handle is open no one may write it (as
  // OpenReadDenyWrite). 0 when nothing is at path; negative when something
  // is there that Create would refuse, or that is open for writing
  // elsewhere.
  virtual FileHandle OpenReplaceable(const Path& path) = 0;
  // Gives the file at from the name to, in one step: whoever opens to sees
  // the file that was there or the new one, never a mix, and a reader that
  // has the old file open keeps it (where the host allows renaming a file
  // in use; Windows does not, and then nothing changes). Both lie directly
  // in the held folder. False when nothing was renamed.
  virtual bool MoveOver(const Path& from, const Path& to) = 0;
  // Waits, at most wait_ms milliseconds, until no other run of this
  // launcher works in the staging folder at path (created, not yet held),
  // and keeps every other run out from then on, until UnlockFolder or the
  // end of the process (a run that is killed lets go too). False when it
  // could not be had in that time, or not for a folder there (then nothing
  // is held). One lock at a time; UnlockFolder takes the same path.
  virtual bool LockFolder(const Path& folder, std::int32_t wait_ms) = 0;
  virtual void UnlockFolder(const Path& folder) = 0;
  // Read access to an existing plain file, not through a link. While the
  // handle is open others may read and run the file, but no one may write,
  // replace or delete it (as far as the host can enforce that).
  virtual FileHandle OpenReadDenyWrite(const Path& path) = 0;
  // Count moved (0 at the end of a file), or -1 on failure. A write moves
  // every byte or reports a short count.
  virtual std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) = 0;
  // Results of these three are not reported.
  virtual void Flush(FileHandle file) = 0;
  virtual void Close(FileHandle file) = 0;
  virtual void DeleteFile(const Path& path) = 0;

  // Process memory: null when exhausted (or for 0 bytes); freeing null does nothing.
  virtual void* GetMemory(std::size_t size) = 0;
  virtual void FreeMemory(void* block) = 0;

  // The shell's "open" of a file with the given parameters, working
  // directory and show command: returns once the program has been started,
  // without waiting for it. program, when positive, is a handle of file
  // that the caller holds open (OpenReadDenyWrite): where the host can, the
  // program started is the file behind that handle, whatever the path names
  // by now. True when the program was started; false when nothing was (the
  // file is not a program, cannot be run, or no process could be made).
  virtual bool ShellExecute(const char* verb, const Path& file, FileHandle program,
                            const char* parameters, const Path& directory, int show_command) = 0;

  // The application object. It exists (with its window) before the
  // launcher's first step; initialising it does nothing more. The title
  // becomes the window caption. The message loop returns at once: there is
  // no main window.
  virtual void InitializeApplication() = 0;
  virtual void SetTitle(const char* title) = 0;
  virtual void RunMessageLoop() = 0;

  // The report of an uncaught failure (message box on Windows, standard
  // error on POSIX). The caller ends the process with exit code 1.
  virtual void ReportUncaught(const Exception& failure) = 0;
};

}  // namespace platform
