// The lzhpack tool as a process, for its tests: a fresh working folder per
// test (under the build's working folder, so on the tool's drive under wine
// too), runs of the tool with its exit code and standard error, whole-file
// helpers, and (POSIX) shell scripts run in the folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/lzhpack/round_trip.h"

namespace lzhpack_test {

namespace fs = std::filesystem;

Bytes ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const Bytes& bytes);
std::string Text(const fs::path& path);
// A text the tool wrote, its line ends as "\n" (Windows writes "\r\n").
std::string TextLines(const fs::path& path);

// Thrown when no process could be started for a run, after a few tries: the
// test ends there, with a message that says so, instead of taking the
// failure for an exit code of the tool's.
class CouldNotStart : public std::runtime_error {
 public:
  explicit CouldNotStart(const std::string& why);
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Runs the tool with the given argument string (names relative to the
  // test's folder, double quotes group, redirections allowed: on Windows
  // "<", ">" and ">>", on POSIX whatever the shell reads); standard error
  // goes to the file "stderr". Returns the exit code. On Windows the tool
  // is started without a shell.
  int Run(const std::string& arguments);
  // Standard error, as TextLines gives it.
  std::string Stderr() const;

  // The folder's names, "stderr" aside, sorted.
  std::vector<std::string> Names() const;

  // POSIX: runs a bash script in the folder, with $LZHPACK the tool; its
  // files of its own go to $AUX, a folder beside. Returns the exit status.
  int Shell(const std::string& script);
  fs::path Aux(const std::string& name) const { return aux_ / name; }

  fs::path dir_;
  fs::path aux_;
};

}  // namespace lzhpack_test
