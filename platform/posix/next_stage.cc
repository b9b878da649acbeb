// The next stage of an unattended run on POSIX: started with the launcher's
// argv[1] on; when kept, as the launcher's own child, with the launcher the
// subreaper of everything it starts (PR_SET_CHILD_SUBREAPER), so that a
// process that outlives its parent is handed to the launcher, which reaps
// every one before it ends. While it waits, SIGINT, SIGTERM and SIGHUP are
// taken (blocked, and read with sigwaitinfo together with SIGCHLD, so that
// none slips in between) and passed on to the next stage. Files are told
// apart by device, inode and time of birth, with their size and times of
// last write and last change (statx), and removed relative to the held
// folder's descriptor, never through a link.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/next_stage.h"
#include "platform/posix/program_start.h"

namespace platform {

namespace {

constexpr unsigned kIdentityMask =
    STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME | STATX_CTIME;

// The kernel takes at most three quarters of its default stack limit (8 MiB)
// for an exec's strings, whatever ARG_MAX says with a larger stack.
constexpr std::uint64_t kKernelArgumentCap = 6 * 1024 * 1024;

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
  identity.changed = info.stx_ctime.tv_sec * 1000000000LL + info.stx_ctime.tv_nsec;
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

// The signals passed on to the next stage while the launcher waits, and
// SIGCHLD, which ends a wait for them.
sigset_t WaitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, number);
  return set;
}

// Sends signal number to each child of the launcher that is not reaped yet
// (the processes that the next stage left behind, handed to the launcher as
// their subreaper). Their numbers cannot be taken by others meanwhile.
void SignalChildren(int number) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
  std::FILE* list = std::fopen(path, "re");
  if (list == nullptr) return;
  int child = 0;
  while (std::fscanf(list, "%d", &child) == 1) kill(child, number);
  std::fclose(list);
}

std::uint64_t StringsSize(char* const* strings, std::uint64_t* count) {
  std::uint64_t size = 0;
  for (; strings != nullptr && *strings != nullptr; ++strings, ++*count) {
    size += std::strlen(*strings) + 1;
  }
  return size;
}

// The part of path after its last separator.
const char* Leaf(const Path& path) {
  const std::size_t slash = path.find_last_of('/');
  return path.c_str() + (slash == Path::npos ? 0 : slash + 1);
}

class PosixNextStage final : public NextStage {
 public:
  explicit PosixNextStage(char** argv) : argv_(argv) {}

  // As the kernel counts an exec's strings: the file name it is given (a
  // held program is started as /dev/fd/<descriptor>), then the arguments
  // and the environment, each with its zero byte, and a pointer for each
  // argument and variable.
  CommandLineSize Measure(const Path& file, FileHandle program, bool forward) override {
    CommandLineSize size;
    char held[32];
    std::snprintf(held, sizeof held, "/dev/fd/%d", Descriptor(program));
    size.length = (Descriptor(program) >= 0 ? std::strlen(held) : file.size()) + 1;
    std::uint64_t pointers = 1;
    size.length += file.size() + 1;
    if (forward && argv_ != nullptr && argv_[0] != nullptr) {
      size.length += StringsSize(argv_ + 1, &pointers);
    }
    size.length += StringsSize(environ, &pointers);
    size.length += pointers * sizeof(char*);
    const long limit = sysconf(_SC_ARG_MAX);
    size.limit = limit > 0 ? static_cast<std::uint64_t>(limit) : 131072;
    if (size.limit > kKernelArgumentCap) size.limit = kKernelArgumentCap;
    return size;
  }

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
    if (!StartChild(start, &child_)) return false;
    // From here on the signals that would end the launcher wait for Wait,
    // which passes them on (the program has its own mask already: it runs).
    const sigset_t waited = WaitedSignals();
    sigprocmask(SIG_BLOCK, &waited, nullptr);
    return true;
  }

  // Reaps every process of the run that has ended, and waits for the next
  // signal while any is left: SIGCHLD goes round again, any other is passed
  // on. The signals stay blocked afterwards, so that the files are removed
  // whatever comes then.
  bool Wait(int* exit_code) override {
    if (child_ <= 0) return false;
    bool seen = false;
    const sigset_t waited = WaitedSignals();
    for (;;) {
      int status = 0;
      const pid_t ended = waitpid(-1, &status, WNOHANG);
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0) break;  // ECHILD: no process of the run is left
      if (ended == child_) {
        seen = true;
        *exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      }
      if (ended > 0) continue;
      siginfo_t info;
      const int number = sigwaitinfo(&waited, &info);
      if (number <= 0 || number == SIGCHLD) continue;
      // The terminal sent its SIGINT to its whole foreground group already.
      if (number == SIGINT && info.si_code == SI_KERNEL) continue;
      if (seen) {
        SignalChildren(number);
      } else {
        kill(child_, number);
      }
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

  void Recheck(FileHandle folder, const Path& path, FileIdentity* identity) override {
    const int fd = Descriptor(folder);
    const FileIdentity now = fd >= 0 ? IdentityAt(fd, Leaf(path), S_IFREG) : FileIdentity();
    if (now.SameFile(*identity) && now.size == identity->size &&
        now.written == identity->written) {
      identity->changed = now.changed;
    } else {
      *identity = FileIdentity();
    }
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
