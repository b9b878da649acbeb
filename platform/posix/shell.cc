// The shell's "open" on POSIX: the file is made executable for its owner and
// started as a program in the given working directory, detached (double
// fork, new session) and not waited for. The call returns once the program
// has replaced the started process, or once that has failed: a pipe that
// closes on exec tells which. The intermediate child is reaped at once; a
// grandchild whose exec fails ends with _exit, so no second copy of the
// caller ever runs on.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/posix_platform.h"

namespace platform {

namespace {

// Adds the owner's execute bit, on the file itself and never through a link.
void MakeExecutable(const Path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) == 0) {
    fchmod(fd, (info.st_mode & 07777) | S_IXUSR);
  }
  close(fd);
}

}  // namespace

void PosixPlatform::ShellExecute(const char* verb, const Path& file, const char* parameters,
                                 const Path& directory, int /*show_command*/) {
  if (verb == nullptr || std::strcmp(verb, "open") != 0) return;
  MakeExecutable(file);
  // Everything the children need is prepared before fork.
  const bool has_parameters = parameters != nullptr && parameters[0] != '\0';
  char* argv[] = {const_cast<char*>(file.c_str()),
                  has_parameters ? const_cast<char*>(parameters) : nullptr, nullptr};
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return;

  const pid_t child = fork();
  if (child == 0) {
    close(started[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      if (directory.empty() || chdir(directory.c_str()) == 0) execv(argv[0], argv);
      const char failed = 1;
      ssize_t ignored = write(started[1], &failed, 1);
      (void)ignored;
      _exit(127);
    }
    _exit(0);
  }
  close(started[1]);
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file once the grandchild has run its program (or has ended).
    char byte;
    while (read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  close(started[0]);
}

}  // namespace platform
