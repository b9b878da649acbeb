// The lock between two runs of the launcher on POSIX: an exclusive flock()
// on a descriptor of the staging folder, taken before the folder is held.
// It belongs to that open folder, so it ends when the process ends, however
// it ends (a killed run never blocks the next), and no started program
// inherits it (the descriptor is closed on exec). Only a folder that the
// hold could take is locked (this user's, its name or the one with the user
// id that the hold passes to, and no one else may enter it): another user
// cannot open it and so cannot keep a run waiting. The wait is a poll,
// bounded by the caller's time. Single thread: the one lock is kept here.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_platform.h"

namespace platform {

namespace {

constexpr long kPollMs = 20;
int lock_fd = -1;

std::int64_t NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The folder at path opened as it is, when it is this user's own and closed
// to everyone else; else -1.
int OpenOwnClosedFolder(const Path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool PosixPlatform::LockFolder(const Path& folder, std::int32_t wait_ms) {
  if (lock_fd >= 0) return false;
  Path path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  int fd = OpenOwnClosedFolder(path);
  if (fd < 0) fd = OpenOwnClosedFolder(path + "-" + std::to_string(geteuid()));
  if (fd < 0) return false;
  const std::int64_t until = NowMs() + wait_ms;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if ((errno != EWOULDBLOCK && errno != EINTR) || NowMs() >= until) {
      close(fd);
      return false;
    }
    const struct timespec poll = {0, kPollMs * 1000000L};
    nanosleep(&poll, nullptr);
  }
  lock_fd = fd;
  return true;
}

void PosixPlatform::UnlockFolder(const Path& /*folder*/) {
  if (lock_fd < 0) return;
  close(lock_fd);  // the lock goes with the descriptor
  lock_fd = -1;
}

}  // namespace platform
