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

// The file that a chain of symbolic links ends at, as a path; fails when the
// chain ends at nothing or loops.
Status ResolveLinks(const std::string& path, std::string* target);

// An open file, closed when the object goes (results then ignored).
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The process's standard streams; Close leaves them open.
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
  // Gives the file the permission bits, owner and group of like, as far as
  // the process may (the set-id bits only with the owner kept); with like
  // null, the permission bits that a new file gets.
  Status SetAttributes(const FileInfo* like);
  // Closes the file; reports a failure of writes that were delayed.
  Status Close();

 private:
  File(std::intptr_t handle, bool owned) : handle_(handle), owned_(owned) {}
  std::intptr_t handle_ = -1;  // descriptor or HANDLE; -1 when closed
  bool owned_ = false;
};

// Renames from to to, replacing whatever file has that name.
Status RenameFile(const std::string& from, const std::string& to);
Status RemoveFile(const std::string& path);

}  // namespace platform
