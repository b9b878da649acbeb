// The shell's "open" on POSIX: the file is made executable for its owner and
// started as a program in the given working directory, detached (double
// fork, new session) and not waited for. When the caller holds the program
// open, the very file behind that descriptor is started (fexecve), and a
// working directory that is the held folder is entered through its
// descriptor (fchdir): renaming or swapping names afterwards changes
// neither. The call returns once the program has replaced the started
// process, or once that has failed: a pipe that closes on exec tells which,
// and a byte written into it says that nothing was started. The
// intermediate child is reaped at once; a grandchild whose exec fails ends
// with _exit, so no second copy of the caller ever runs on.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/posix_platform.h"

namespace platform {

namespace {

// Adds the owner's execute bit to a plain file (never through a link).
void MakeExecutable(int fd) {
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) == 0) {
    fchmod(fd, (info.st_mode & 07777) | S_IXUSR);
  }
}

void MakeExecutable(const Path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  MakeExecutable(fd);
  close(fd);
}

// Runs the program behind fd. A script's interpreter opens the script
// through the descriptor, which then has to stay open across the exec: it
// is let through only for the retry that needs it.
void ExecuteHeld(int fd, char* const argv[]) {
  fexecve(fd, argv, environ);
  if (errno != ENOENT) return;
  const int flags = fcntl(fd, F_GETFD);
  if (flags == -1 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) return;
  fexecve(fd, argv, environ);
}

void SayNotStarted(int pipe_end) {
  const char failed = 1;
  ssize_t ignored = write(pipe_end, &failed, 1);
  (void)ignored;
}

}  // namespace

bool PosixPlatform::ShellExecute(const char* verb, const Path& file, FileHandle program,
                                 const char* parameters, const Path& directory,
                                 int /*show_command*/) {
  if (verb == nullptr || std::strcmp(verb, "open") != 0) return false;
  const int program_fd = program > 0 ? program - 1 : -1;
  if (program_fd >= 0) {
    MakeExecutable(program_fd);
  } else {
    MakeExecutable(file);
  }
  // Everything the children need is prepared before fork.
  const int folder_fd = HeldFolderAt(directory);
  const bool has_parameters = parameters != nullptr && parameters[0] != '\0';
  char* argv[] = {const_cast<char*>(file.c_str()),
                  has_parameters ? const_cast<char*>(parameters) : nullptr, nullptr};
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return false;

  const pid_t child = fork();
  if (child == 0) {
    close(started[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      const bool entered = folder_fd >= 0 ? fchdir(folder_fd) == 0
                                          : directory.empty() || chdir(directory.c_str()) == 0;
      if (entered && program_fd >= 0) ExecuteHeld(program_fd, argv);
      if (entered && program_fd < 0) execv(argv[0], argv);
      SayNotStarted(started[1]);
      _exit(127);
    }
    if (grandchild < 0) SayNotStarted(started[1]);
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(started[1]);
  bool ran = false;
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file once the grandchild has run its program; a byte when
    // nothing was started.
    char byte;
    ssize_t got;
    while ((got = read(started[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ran = got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  close(started[0]);
  return ran;
}

}  // namespace platform
