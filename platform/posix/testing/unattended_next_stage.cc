// A next stage for the tests of unattended runs (POSIX). What it does is
// told by its environment, so that its arguments are only what it was given:
//   UNATTENDED_ARGUMENTS=FILE    writes its arguments (argv[1] on), each
//                                ended by a zero byte, into FILE
//   UNATTENDED_GRANDCHILD=FILE   leaves a process behind that writes FILE a
//                                second after this one has ended
//   UNATTENDED_REPLACE=NAME      puts a file of its own in the place of NAME
//                                in its working directory
//   UNATTENDED_LINK=NAME:TARGET  puts a symbolic link to TARGET there instead
//   UNATTENDED_SLEEP_MS=N        waits N ms
//   UNATTENDED_WRITE=NAME        then writes a file NAME of its own there
//   UNATTENDED_EXIT=CODE         ends with exit code CODE, or "signal N":
//                                by signal N
#include <signal.h>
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

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = Told("UNATTENDED_ARGUMENTS")) {
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments.append(argv[i], std::strlen(argv[i]) + 1);
    if (!WriteFile(path, arguments)) return 90;
  }
  if (const char* path = Told("UNATTENDED_GRANDCHILD")) {
    const pid_t child = fork();
    if (child < 0) return 91;
    if (child == 0) {
      // Outlives its parent: the launcher must still wait for it.
      Sleep(1000);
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
