// MakeExecutable, StartDetached and StartChild: fork, enter the folder,
// exec the held file or the path, and tell the parent through a pipe that
// closes on exec.
#include "platform/posix/program_start.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

void MakeExecutable(int fd) {
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) == 0) {
    fchmod(fd, (info.st_mode & 07777) | S_IXUSR);
  }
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

// In the process that becomes the program: never returns.
[[noreturn]] void BecomeProgram(const ProgramStart& start, int pipe_end) {
  const bool entered = start.folder_fd >= 0
                           ? fchdir(start.folder_fd) == 0
                           : start.directory[0] == '\0' || chdir(start.directory) == 0;
  if (entered && start.program_fd >= 0) ExecuteHeld(start.program_fd, start.argv);
  if (entered && start.program_fd < 0) execv(start.file, start.argv);
  SayNotStarted(pipe_end);
  _exit(127);
}

// End of file once the program runs; a byte when nothing was started.
bool StartedSaysPipe(int pipe_end) {
  char byte;
  ssize_t got;
  while ((got = read(pipe_end, &byte, 1)) < 0 && errno == EINTR) {
  }
  return got == 0;
}

void Reap(pid_t child, int* status) {
  while (waitpid(child, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void MakeExecutable(const ProgramStart& start) {
  if (start.program_fd >= 0) {
    MakeExecutable(start.program_fd);
    return;
  }
  const int fd = open(start.file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  MakeExecutable(fd);
  close(fd);
}

bool StartDetached(const ProgramStart& start) {
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(started[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) BecomeProgram(start, started[1]);
    if (grandchild < 0) SayNotStarted(started[1]);
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(started[1]);
  bool ran = false;
  if (child > 0) {
    int status = 0;
    Reap(child, &status);
    ran = StartedSaysPipe(started[0]) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  close(started[0]);
  return ran;
}

bool StartChild(const ProgramStart& start, pid_t* child) {
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return false;
  *child = fork();
  if (*child == 0) {
    close(started[0]);
    BecomeProgram(start, started[1]);
  }
  close(started[1]);
  bool ran = false;
  if (*child > 0) {
    ran = StartedSaysPipe(started[0]);
    if (!ran) {
      int status = 0;
      Reap(*child, &status);
    }
  }
  close(started[0]);
  return ran;
}

}  // namespace platform
