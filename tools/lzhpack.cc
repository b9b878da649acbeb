// lzhpack: makes compressed file containers from a user's own files, expands
// them again and checks them, for building a launcher around one's own
// payload. Exit codes: 0 success, 1 failure (one line on standard error),
// 2 misuse; an interrupted run ends killed by its signal (status 128 +
// signal) after removing its temporary files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/interruption.h"
#include "platform/terminal.h"
#include "platform/tool_files.h"
#include "tools/lzhpack_commands.h"
#include "tools/lzhpack_io.h"

namespace {

// The project's version, from the build.
const char kVersion[] = "lzhpack " LZHPACK_VERSION "\n";

// Printed to standard output by --help or -h, which ends the run at once with exit code 0 unless
// that output fails.
const char kUsage[] =
    "usage: lzhpack compress [--best] [--force] IN OUT\n"
    "       lzhpack expand [--force] IN OUT\n"
    "       lzhpack test [--force] IN\n"
    "       lzhpack --help | --version\n"
    "\n"
    "commands:\n"
    "  compress       makes a compressed file container of IN (at most 2147483647 bytes)\n"
    "  expand         expands the container IN; refuses one that is not well formed\n"
    "  test           checks that the container IN is well formed, writing nothing\n"
    "\n"
    "options:\n"
    "  --best         compress: a slower, closer parse for a smaller container\n"
    "  -f, --force    replaces an existing OUT; writes compressed data to a\n"
    "                 terminal, or reads it from one\n"
    "  -h, --help     shows this text\n"
    "  -V, --version  shows the version\n"
    "  --             ends the options: every later argument is a file name\n"
    "\n"
    "A file name of - stands for standard input or output. OUT is written as\n"
    "a new file that takes its name only when the command succeeds; an\n"
    "existing file or symbolic link of that name is replaced only with\n"
    "--force (a link itself, never the file it leads to). A device or FIFO\n"
    "is written as it is. OUT may not be IN.\n";

// Misuse of the command line gives exit code 2, with a pointer to the help text after the message.
int Misuse(const std::string& what) {
  std::fprintf(stderr, "lzhpack: %s\nTry 'lzhpack --help'.\n", what.c_str());
  return 2;
}

// Any failure while a command runs gives exit code 1 after one line on standard error.
int Fail(const std::string& message) {
  std::fprintf(stderr, "lzhpack: %s\n", message.c_str());
  return 1;
}

// What went to standard output through the C library counts only once it
// is out: a write error (a full disk, a closed stream) fails the command,
// as with GNU tools.
int FinishStandardOutput(int code) {
  // Cleared first so that a value left by an earlier call is not reported; a failure that sets no
  // errno gives the message without a reason.
  errno = 0;
  // ferror also catches an error from an earlier write that the flush itself did not meet.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    return Fail(std::string("write error on standard output") +
                (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ReserveStandardStreams();
  lzhpack::Options options;
  std::vector<std::string> operands;
  bool options_ended = false;
  // Options and operands may be mixed in any order, so "compress in --best out" parses as
  // "compress --best in out". --help and --version answer as soon as they are met, before the
  // command is checked, so "lzhpack nonsense --help" still prints the help.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An argument shorter than two characters is "-" (a standard stream) or an empty one; both are
    // kept as operands, and the empty one is refused below.
    if (options_ended || a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
    } else if (a == "--") {
      options_ended = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return FinishStandardOutput(0);
    } else if (a == "--version" || a == "-V") {
      std::fputs(kVersion, stdout);
      return FinishStandardOutput(0);
    } else if (a == "--best") {
      options.best = true;
    } else if (a == "--force" || a == "-f") {
      options.force = true;
    } else {
      return Misuse("unknown option '" + a + "'");
    }
  }
  if (operands.empty()) return Misuse("no command given");

  const std::string command = operands[0];
  const std::vector<std::string> files(operands.begin() + 1, operands.end());
  if (command != "compress" && command != "expand" && command != "test") {
    return Misuse("unknown command '" + command + "'");
  }
  if (options.best && command != "compress") return Misuse("--best is an option of compress");
  // Too many operands are reported before too few: "test a b" names 'b' as unexpected, and "expand
  // a" says that OUT is missing.
  const std::size_t wanted = command == "test" ? 1 : 2;
  if (files.size() > wanted) return Misuse("unexpected operand '" + files[wanted] + "'");
  if (files.empty()) return Misuse(command + (wanted == 1 ? " needs IN" : " needs IN and OUT"));
  if (files.size() < wanted) return Misuse(command + " needs OUT after IN");
  for (const std::string& file : files) {
    if (file.empty()) return Misuse("an empty file name");
  }

  // Set up only once the command line is accepted and before the command runs, so the temporary
  // files a command creates are covered by the clean-up of an interrupted run.
  platform::UseBinaryStandardStreams();
  platform::InstallInterruptionCleanup();
  try {
    if (command == "compress") {
      lzhpack::Compress(files[0], files[1], options);
    } else if (command == "expand") {
      lzhpack::Expand(files[0], files[1], options);
    } else {
      // test reports on standard output, so its line also goes through the final flush check.
      const std::int32_t size = lzhpack::Test(files[0], options);
      std::printf("%s: well formed, expands to %ld bytes\n",
                  lzhpack::InputLabel(files[0]).c_str(), static_cast<long>(size));
    }
  } catch (const platform::Exception& failure) {
    return Fail(failure.Message());
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& failure) {
    return Fail(failure.what());
  }
  // A command that succeeded still ends with 1 when standard output cannot be flushed, for example
  // when the line of test goes to a full disk.
  return FinishStandardOutput(0);
}
