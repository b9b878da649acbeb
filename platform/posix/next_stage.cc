// The next stage of an unattended run on POSIX: started with the launcher's
// argv[1] on; when kept, as the launcher's own child, with the launcher the
// subreaper of everything it starts (PR_SET_CHILD_SUBREAPER), so that a
// process that outlives its parent is handed to the launcher, which reaps
// every one before it ends. Files are told apart by device, inode and time
// of birth, with their size and time of last write (statx), and removed
// relative to the held folder's descriptor, never through a link.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/next_stage.h"
#include "platform/posix/program_start.h"

namespace platform {

namespace {

constexpr unsigned kIdentityMask =
    STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME;

int Descriptor(FileHandle file) { return file > 0 ? file - 1 : -1; }

// The identity of what statx found, with whether it is of the wanted type.
FileIdentity IdentityOf(const struct statx& info) {
  FileIdentity identity;
  identity.known = (info.stx_mask & (STATX_INO | STATX_TYPE)) == (STATX_INO | STATX_TYPE);
  identity.volume = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  identity.file = info.stx_ino;
  if ((info.stx_mask & STATX_BTIME) != 0) {
    identity.born = info.stx_btime.tv_sec * 1000000000LL + info.stx_btime.tv_nsec;
  }
  identity.size = info.stx_size;
  identity.written = info.stx_mtime.tv_sec * 1000000000LL + info.stx_mtime.tv_nsec;
  return identity;
}

// What is at name in the folder fd, not following a link; known is false
// when it is not of type (S_IFREG, S_IFDIR).
FileIdentity IdentityAt(int fd, const char* name, mode_t type) {
  struct statx info;
  if (statx(fd, name, AT_SYMLINK_NOFOLLOW, kIdentityMask, &info) != 0 ||
      (info.stx_mode & S_IFMT) != type) {
    return {};
  }
  return IdentityOf(info);
}

// The part of path after its last separator.
const char* Leaf(const Path& path) {
  const std::size_t slash = path.find_last_of('/');
  return path.c_str() + (slash == Path::npos ? 0 : slash + 1);
}

class PosixNextStage final : public NextStage {
 public:
  explicit PosixNextStage(char** argv) : argv_(argv) {}

  bool Start(const Path& file, FileHandle program, FileHandle folder, const Path& directory,
             int /*show_command*/, bool forward, bool keep) override {
    // Everything the children need is prepared before fork.
    std::vector<char*> argv = {const_cast<char*>(file.c_str())};
    if (forward && argv_ != nullptr && argv_[0] != nullptr) {
      for (char** argument = argv_ + 1; *argument != nullptr; ++argument) {
        argv.push_back(*argument);
      }
    }
    argv.push_back(nullptr);
    const ProgramStart start = {file.c_str(), Descriptor(program), Descriptor(folder),
                                directory.c_str(), argv.data()};
    MakeExecutable(start);
    if (!keep) return StartDetached(start);
    // Processes left behind by the program become the launcher's children,
    // and their ends are kept to be reaped, whatever the launcher's own
    // parent set for SIGCHLD (an ignored one would reap them unseen).
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    signal(SIGCHLD, SIG_DFL);
    return StartChild(start, &child_);
  }

  bool Wait(int* exit_code) override {
    if (child_ <= 0) return false;
    bool seen = false;
    for (;;) {
      int status = 0;
      const pid_t ended = waitpid(-1, &status, 0);
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0) break;  // ECHILD: no process of the run is left
      if (ended != child_) continue;
      seen = true;
      *exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    child_ = -1;
    return seen;
  }

  FileIdentity Identify(FileHandle file) override {
    struct statx info;
    if (Descriptor(file) < 0 ||
        statx(Descriptor(file), "", AT_EMPTY_PATH, kIdentityMask, &info) != 0) {
      return {};
    }
    return IdentityOf(info);
  }

  bool RemoveFile(FileHandle folder, const Path& path, const FileIdentity& identity) override {
    const int fd = Descriptor(folder);
    const char* name = Leaf(path);
    return fd >= 0 && IdentityAt(fd, name, S_IFREG).Unchanged(identity) &&
           unlinkat(fd, name, 0) == 0;
  }

  bool RemoveFolder(const Path& path, const FileIdentity& identity) override {
    const std::size_t slash = path.find_last_of('/');
    if (slash == Path::npos) return false;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const char* name = path.c_str() + slash + 1;
    const bool removed =
        IdentityAt(fd, name, S_IFDIR).SameFile(identity) && unlinkat(fd, name, AT_REMOVEDIR) == 0;
    close(fd);
    return removed;
  }

 private:
  char** argv_;
  pid_t child_ = -1;
};

}  // namespace

NextStage* NextStage::Default(char** argv) {
  static PosixNextStage next_stage(argv);
  return &next_stage;
}

}  // namespace platform
