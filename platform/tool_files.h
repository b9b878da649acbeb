// Files as the command-line tools use them, apart from the launcher's
// platform interface: what a name stands for (a file, a folder, a device, a
// FIFO, a symbolic link), files opened the way the tools decide (an existing
// device written as it is, a new file created only under a name that nothing
// has), renames and removals, each failure with the host's own reason ("No
// space left on device"). One implementation per host (posix/ or win32/).
// Single thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

// Success, or the host's reason for a failure.
class Status {
 public:
  Status() = default;
  static Status Failed(std::string reason) {
    Status s;
    s.failed_ = true;
    s.reason_ = std::move(reason);
    return s;
  }
  bool ok() const { return !failed_; }
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

enum class FileKind { Missing, Regular, Directory, Device, Fifo, Socket, Other };

struct FileInfo {
  FileKind kind = FileKind::Missing;
  bool link = false;         // the name is a symbolic link (when not followed)
  std::uint64_t size = 0;    // of a regular file
  std::uint64_t volume = 0;  // volume and index together tell one file
  std::uint64_t index = 0;
  std::uint32_t mode = 0;    // permission bits (POSIX; 0 on Windows)
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// Both exist and are the same file (also under two names).
inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.kind != FileKind::Missing && b.kind != FileKind::Missing && a.volume == b.volume &&
         a.index == b.index;
}

// What path names. With follow_links false a symbolic link is described
// itself. A name that does not exist gives FileKind::Missing and success.
Status Inspect(const std::string& path, bool follow_links, FileInfo* info);

// Call first thing: a standard stream (input, output, error) that is closed
// when the process starts keeps its number taken by a stand-in that fails
// every read and write, so that no file opened later takes its place (an
// input opened as the closed standard output would be written to), and
// File::StandardInput and File::StandardOutput give a closed file for it.
void ReserveStandardStreams();

// An open file, closed when the object goes (results then ignored).
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The process's standard streams; Close leaves them open. One that was
  // closed at the start is not open (is_open false, Describe fails).
  static File StandardInput();
  static File StandardOutput();
  // An existing file, for reading.
  static Status OpenForReading(const std::string& path, File* file);
  // An existing file, for writing: never created, never truncated (a device,
  // a FIFO).
  static Status OpenForWriting(const std::string& path, File* file);
  // A new file under a name that nothing has yet (not even a link), for
  // writing; only its owner may read it until SetAttributes.
  static Status CreateNew(const std::string& path, File* file);

  bool is_open() const;
  // Up to count bytes; fewer only at the end (*got is 0 there).
  Status Read(void* buffer, std::size_t count, std::size_t* got);
  // All count bytes, or a failure.
  Status Write(const void* buffer, std::size_t count);
  Status Describe(FileInfo* info) const;
  bool IsTerminal() const;
  // Writes the file's data through to the disk; success where that means
  // nothing (a pipe, a device).
  Status Sync();
  // Gives the file the permission bits and group of like, a file that it
  // replaces, when like belongs to the process's own user (POSIX: the
  // effective user; the group and the set-group-id bit as far as the process
  // may set them). Otherwise, and with like null, the file gets the
  // permission bits that a new file gets and stays the process's own: a
  // file of another user never passes its owner, group or bits on, so that
  // what the process writes never becomes another user's.
  Status SetAttributes(const FileInfo* like);
  // Closes the file; reports a failure of writes that were delayed.
  Status Close();

 private:
  File(std::intptr_t handle, bool owned) : handle_(handle), owned_(owned) {}
  std::intptr_t handle_ = -1;  // descriptor or HANDLE; -1 when closed
  bool owned_ = false;
};

// Renames from to to, replacing whatever file has that name (a symbolic
// link or other reparse point is replaced itself, never followed).
Status RenameFile(const std::string& from, const std::string& to);
// Renames from to to only while nothing has that name: fails, leaving both
// as they are, when something (a file, a link) has it.
Status RenameToNewName(const std::string& from, const std::string& to);
Status RemoveFile(const std::string& path);

}  // namespace platform
