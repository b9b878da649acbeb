// A next stage for the tests of unattended runs (POSIX). What it does is
// told by its environment, so that its arguments are only what it was given:
//   UNATTENDED_ARGUMENTS=FILE    writes its arguments (argv[1] on), each
//                                ended by a zero byte, into FILE
//   UNATTENDED_DESCRIPTORS=FILE  writes the descriptors it holds besides 0 to
//                                2, one line each: number and what it leads to
//   UNATTENDED_GRANDCHILD=FILE   leaves a process behind that writes FILE a
//                                second (UNATTENDED_GRANDCHILD_MS=N: N ms)
//                                after this one has ended
//   UNATTENDED_REPLACE=NAME      puts a file of its own in the place of NAME
//                                in its working directory
//   UNATTENDED_LINK=NAME:TARGET  puts a symbolic link to TARGET there instead
//   UNATTENDED_CHANGE=NAME       changes the first byte of NAME there in
//                                place, then sets its times back (as cp -p,
//                                touch -r and tar do)
//   UNATTENDED_SWAP=files|empty  renames its working directory to
//                                <name>.aside and makes a folder under its
//                                name: with files, holding a file of its own
//                                under each name that the renamed one holds
//   UNATTENDED_SLEEP_MS=N        waits N ms
//   UNATTENDED_WRITE=NAME        then writes a file NAME of its own there
//   UNATTENDED_EXIT=CODE         ends with exit code CODE, or "signal N":
//                                by signal N
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteFile(const char* path, const std::string& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

const char* Told(const char* name) { return std::getenv(name); }

void Sleep(long ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// "<n> <target>\n" for every descriptor above 2 but the listing's own.
std::string Descriptors() {
  std::string lines;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "<no /proc/self/fd>\n";
  while (const dirent* entry = readdir(folder)) {
    const int number = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || number <= 2 || number == dirfd(folder)) continue;
    char target[4096] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    lines += std::string(entry->d_name) + " " + (length > 0 ? target : "?") + "\n";
  }
  closedir(folder);
  return lines;
}

// The first byte of name changed in place, its times set back.
bool ChangeInPlace(const char* name) {
  struct stat before;
  const int fd = open(name, O_RDWR | O_NOFOLLOW);
  char byte = 0;
  if (fd < 0 || fstat(fd, &before) != 0 || pread(fd, &byte, 1, 0) != 1) return false;
  byte = static_cast<char>(byte ^ 0x20);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  const bool changed = pwrite(fd, &byte, 1, 0) == 1 && futimens(fd, times) == 0;
  return close(fd) == 0 && changed;
}

// The working directory renamed to <name>.aside, and a folder made under
// its name: empty, or with a file of its own under each name of the other.
bool SwapFolder(const std::string& how) {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return false;
  const std::string aside = std::string(here) + ".aside";
  if (rename(here, aside.c_str()) != 0 || mkdir(here, 0700) != 0) return false;
  if (how != "files") return true;
  DIR* folder = opendir(aside.c_str());
  if (folder == nullptr) return false;
  bool written = true;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    written = WriteFile((std::string(here) + "/" + entry->d_name).c_str(),
                        "the next stage's own\n") && written;
  }
  closedir(folder);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = Told("UNATTENDED_ARGUMENTS")) {
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments.append(argv[i], std::strlen(argv[i]) + 1);
    if (!WriteFile(path, arguments)) return 90;
  }
  if (const char* path = Told("UNATTENDED_DESCRIPTORS")) {
    if (!WriteFile(path, Descriptors())) return 96;
  }
  if (const char* path = Told("UNATTENDED_GRANDCHILD")) {
    const char* ms = Told("UNATTENDED_GRANDCHILD_MS");
    const pid_t child = fork();
    if (child < 0) return 91;
    if (child == 0) {
      // Outlives its parent: the launcher must still wait for it.
      Sleep(ms != nullptr ? std::atol(ms) : 1000);
      WriteFile(path, "the grandchild ended\n");
      _exit(0);
    }
  }
  if (const char* name = Told("UNATTENDED_REPLACE")) {
    if (unlink(name) != 0 || !WriteFile(name, "the next stage's own\n")) return 92;
  }
  if (const char* told = Told("UNATTENDED_LINK")) {
    const std::string link = told;
    const std::size_t colon = link.find(':');
    const std::string name = link.substr(0, colon);
    if (colon == std::string::npos || unlink(name.c_str()) != 0 ||
        symlink(link.c_str() + colon + 1, name.c_str()) != 0) {
      return 93;
    }
  }
  if (const char* name = Told("UNATTENDED_CHANGE")) {
    if (!ChangeInPlace(name)) return 97;
  }
  if (const char* how = Told("UNATTENDED_SWAP")) {
    if (!SwapFolder(how)) return 98;
  }
  if (const char* ms = Told("UNATTENDED_SLEEP_MS")) Sleep(std::atol(ms));
  if (const char* name = Told("UNATTENDED_WRITE")) {
    if (!WriteFile(name, "the next stage's own\n")) return 94;
  }
  const char* code = Told("UNATTENDED_EXIT");
  if (code != nullptr && std::strncmp(code, "signal ", 7) == 0) {
    const int number = std::atoi(code + 7);
    signal(number, SIG_DFL);
    kill(getpid(), number);
    return 95;
  }
  return code == nullptr ? 0 : static_cast<int>(std::strtol(code, nullptr, 0));
}
