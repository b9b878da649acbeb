// The tools' files on POSIX: descriptors, stat and lstat, rename
// (renameat2 without replacing, where the file system has it) and unlink,
// with strerror's text as the reason. New files are made with O_EXCL and
// O_NOFOLLOW, so a name that anything (a planted link too) already has is
// refused. The file system's own permission checks are not repeated: what
// the process may do, it does.
#include "platform/tool_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

Status Failure() { return Status::Failed(strerror(errno)); }

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

void Fill(const struct stat& st, FileInfo* info) {
  info->kind = KindOf(st.st_mode);
  info->link = S_ISLNK(st.st_mode);
  info->size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  info->volume = static_cast<std::uint64_t>(st.st_dev);
  info->index = static_cast<std::uint64_t>(st.st_ino);
  info->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info->owner = static_cast<std::uint32_t>(st.st_uid);
  info->group = static_cast<std::uint32_t>(st.st_gid);
}

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// Standard input, output and error that were closed at the start.
bool closed_at_start[3];

Status Open(const std::string& path, int flags, mode_t mode, std::intptr_t* handle) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);  // a FIFO waits for its other end
  if (fd < 0) return Failure();
  *handle = fd;
  return Status();
}

}  // namespace

Status Inspect(const std::string& path, bool follow_links, FileInfo* info) {
  *info = FileInfo();
  struct stat st;
  const int result = follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (result != 0) {
    if (errno == ENOENT) return Status();
    return Failure();
  }
  Fill(st, info);
  return Status();
}

File::~File() {
  if (owned_ && handle_ >= 0) close(Descriptor(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_), owned_(other.owned_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (owned_ && handle_ >= 0) close(Descriptor(handle_));
    handle_ = other.handle_;
    owned_ = other.owned_;
    other.handle_ = -1;
  }
  return *this;
}

void ReserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed_at_start[fd] = true;
    // Open the other way round, so that a read of standard input or a write
    // of the others fails with "Bad file descriptor" as on a closed stream.
    // The numbers below are taken, so the stand-in gets this one.
    const int stand_in = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (stand_in >= 0 && stand_in != fd) close(stand_in);
  }
}

File File::StandardInput() { return File(closed_at_start[0] ? -1 : STDIN_FILENO, false); }
File File::StandardOutput() { return File(closed_at_start[1] ? -1 : STDOUT_FILENO, false); }

Status File::OpenForReading(const std::string& path, File* file) {
  std::intptr_t handle = -1;
  const Status status = Open(path, O_RDONLY, 0, &handle);
  if (status.ok()) *file = File(handle, true);
  return status;
}

Status File::OpenForWriting(const std::string& path, File* file) {
  std::intptr_t handle = -1;
  const Status status = Open(path, O_WRONLY, 0, &handle);
  if (status.ok()) *file = File(handle, true);
  return status;
}

Status File::CreateNew(const std::string& path, File* file) {
  std::intptr_t handle = -1;
  const Status status = Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, &handle);
  if (status.ok()) *file = File(handle, true);
  return status;
}

bool File::is_open() const { return handle_ >= 0; }

Status File::Read(void* buffer, std::size_t count, std::size_t* got) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = read(Descriptor(handle_), bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *got = done;
      return Failure();
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return Status();
}

Status File::Write(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write(Descriptor(handle_), bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure();
    if (n == 0) return Status::Failed("no byte could be written");
    done += static_cast<std::size_t>(n);
  }
  return Status();
}

Status File::Describe(FileInfo* info) const {
  *info = FileInfo();
  struct stat st;
  if (fstat(Descriptor(handle_), &st) != 0) return Failure();
  Fill(st, info);
  return Status();
}

bool File::IsTerminal() const { return isatty(Descriptor(handle_)) == 1; }

Status File::Sync() {
  if (fsync(Descriptor(handle_)) == 0 || errno == EINVAL || errno == EROFS) return Status();
  return Failure();
}

Status File::SetAttributes(const FileInfo* like) {
  const int fd = Descriptor(handle_);
  if (like != nullptr && like->owner != static_cast<std::uint32_t>(geteuid())) like = nullptr;
  mode_t mode;
  if (like == nullptr) {
    // The process's mask is only read out by setting it; nothing else runs
    // meanwhile.
    const mode_t mask = umask(077);
    umask(mask);
    mode = 0666 & ~mask;
  } else {
    // The group first: a change of group may clear the set-id bits. A group
    // that the process may not set stays the process's, without the
    // set-group-id bit.
    mode = static_cast<mode_t>(like->mode);
    if (fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->group)) != 0) {
      mode &= ~static_cast<mode_t>(S_ISGID);
    }
  }
  if (fchmod(fd, mode) != 0) return Failure();
  return Status();
}

Status File::Close() {
  if (handle_ < 0) return Status();
  const int fd = Descriptor(handle_);
  const bool owned = owned_;
  handle_ = -1;
  if (owned && close(fd) != 0 && errno != EINTR) return Failure();
  return Status();
}

Status RenameFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return Failure();
  return Status();
}

Status RenameToNewName(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Status();
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Failure();
  // A file system without it: a second name, which link makes only while
  // nothing has it, and the first one removed.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return Status();
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return Failure();
  // Nor links (FAT): the name looked at just before.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return Status::Failed(strerror(EEXIST));
  if (errno != ENOENT) return Failure();
  return RenameFile(from, to);
}

Status RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return Failure();
  return Status();
}

}  // namespace platform
