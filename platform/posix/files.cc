// POSIX files and folders. A handle is the descriptor plus one, so that it is
// positive when open. "No sharing" is an exclusive non-blocking flock() taken
// on every open, before anything is truncated: a second opener (in this
// process or another) fails instead of cutting a file that is in use. A file
// with no write bit at all is read-only, even for root. Files are created
// and replaced without following links, and only when they are plain files
// with one name; folders are created for their owner alone. What is created
// keeps the owner's write bit whatever the umask (the umask decides the
// rest), so that a later run does not take it for a read-only file. A path directly
// inside the held folder is opened through the folder's descriptor
// (private_folder.cc), never by resolving the path again.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_platform.h"

namespace platform {

namespace {

constexpr FileHandle kFailed = -1;

int Descriptor(FileHandle file) { return file - 1; }

// Back to blocking reads and writes after an open that must not block.
bool Blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

FileHandle LockedHandle(int fd) {
  if (fd < 0) return kFailed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return kFailed;
  }
  return fd + 1;
}

// The working directory with a separator at the end; empty when it cannot be
// read.
std::string WorkingDirectory() {
  std::string buffer(256, '\0');
  while (getcwd(&buffer[0], buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  if (buffer.empty() || buffer[0] != '/') return {};  // an unreachable directory
  if (buffer.back() != '/') buffer += '/';
  return buffer;
}

// The plain file found open on fd, as Create may replace it: one name, not
// read-only.
bool Replaceable(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) != 0 &&
         info.st_nlink == 1;
}

// The umask of the process (single thread: set back at once).
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

// $TMPDIR, else /tmp, made absolute against the working directory (as the
// paths that Windows reports are), so that every path built on it still
// names the same file after a change of directory.
std::uint32_t PosixPlatform::GetTempPath(std::uint32_t capacity, char* buffer) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
  if (path[0] != '/') {
    const std::string base = WorkingDirectory();
    if (base.empty()) return 0;
    path = base + path;
  }
  if (path.back() != '/') path += '/';
  const auto length = static_cast<std::uint32_t>(path.size());
  if (length + 1 > capacity) return length + 1;
  std::memcpy(buffer, path.c_str(), length + 1);
  return length;
}

bool PosixPlatform::IsFolder(const Path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PosixPlatform::CreateFolder(const Path& path) {
  if (mkdir(path.c_str(), 0700) != 0) return false;
  if ((CurrentUmask() & S_IRWXU) != 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      fchmod(fd, 0700);
      close(fd);
    }
  }
  return true;
}

FileHandle PosixPlatform::OpenRead(const Path& path) {
  const char* name;
  const int at = Anchor(path, &name);
  return LockedHandle(openat(at, name, O_RDONLY | O_CLOEXEC));
}

FileHandle PosixPlatform::Create(const Path& path) {
  // Opened without blocking (a FIFO in its place must not hang the caller)
  // and never through a link; an existing file is looked at before it is cut.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  const char* name;
  const int at = Anchor(path, &name);
  bool created = false;
  int fd = openat(at, name, kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = openat(at, name, kFlags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
  }
  const FileHandle file = LockedHandle(fd);
  if (file < 0) return kFailed;
  struct stat info;
  const bool refused = created ? fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) : !Replaceable(fd);
  // A file just made is empty already; cutting it anyway would make some file
  // systems (ext4) write it out on close, as a file replaced by truncation.
  if (refused || !Blocking(fd) || (!created && ftruncate(fd, 0) != 0) ||
      (created && (info.st_mode & S_IWUSR) == 0 && fchmod(fd, (info.st_mode & 07777) | S_IWUSR) != 0)) {
    close(fd);
    return kFailed;
  }
  return file;
}

FileHandle PosixPlatform::OpenReplaceable(const Path& path) {
  const char* name;
  const int at = Anchor(path, &name);
  const int fd = openat(at, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? 0 : kFailed;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 || !Replaceable(fd) || !Blocking(fd)) {
    close(fd);
    return kFailed;
  }
  return fd + 1;
}

// Within one file system, as every entry of the held folder is.
bool PosixPlatform::MoveOver(const Path& from, const Path& to) {
  const char* from_name;
  const int from_at = Anchor(from, &from_name);
  const char* to_name;
  const int to_at = Anchor(to, &to_name);
  return renameat(from_at, from_name, to_at, to_name) == 0;
}

// A shared lock keeps out every writer that locks (all of this layer's), and
// no one else can reach the file while it lies in a private folder.
FileHandle PosixPlatform::OpenReadDenyWrite(const Path& path) {
  const char* name;
  const int at = Anchor(path, &name);
  const int fd = openat(at, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return kFailed;
  struct stat info;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !Blocking(fd)) {
    close(fd);
    return kFailed;
  }
  return fd + 1;
}

std::int32_t PosixPlatform::Read(FileHandle file, void* buffer, std::int32_t count) {
  if (file <= 0 || count < 0) return -1;
  auto* bytes = static_cast<char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const ssize_t got = read(Descriptor(file), bytes + done, static_cast<std::size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? done : -1;
    if (got == 0) break;
    done += static_cast<std::int32_t>(got);
  }
  return done;
}

std::int32_t PosixPlatform::Write(FileHandle file, const void* buffer, std::int32_t count) {
  if (file <= 0 || count < 0) return -1;
  const auto* bytes = static_cast<const char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const ssize_t put = write(Descriptor(file), bytes + done, static_cast<std::size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return done > 0 ? done : -1;
    done += static_cast<std::int32_t>(put);
  }
  return done;
}

// As FlushFileBuffers does: a handle opened for reading only flushes nothing
// (it would force whatever else was written to the file out to the disk).
void PosixPlatform::Flush(FileHandle file) {
  if (file <= 0) return;
  const int flags = fcntl(Descriptor(file), F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return;
  fsync(Descriptor(file));
}

void PosixPlatform::Close(FileHandle file) {
  if (file <= 0) return;
  if (Descriptor(file) == folder_fd_) folder_fd_ = -1;  // the hold ends
  close(Descriptor(file));
}

void PosixPlatform::DeleteFile(const Path& path) {
  const char* name;
  const int at = Anchor(path, &name);
  unlinkat(at, name, 0);
}

}  // namespace platform
