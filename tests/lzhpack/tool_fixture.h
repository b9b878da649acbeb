// The lzhpack tool as a process, for its tests: a fresh working folder per
// test (under the build's working folder, so on the tool's drive under wine
// too), runs of the tool with its exit code and standard error, whole-file
// helpers, and (POSIX) shell scripts run in the folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/lzhpack/round_trip.h"

namespace lzhpack_test {

namespace fs = std::filesystem;

Bytes ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const Bytes& bytes);
std::string Text(const fs::path& path);

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Runs the tool with the given argument string (names relative to the
  // test's folder, shell redirections allowed); standard error goes to the
  // file "stderr". Returns the exit code.
  int Run(const std::string& arguments);
  // Standard error with its line ends as "\n" (Windows writes "\r\n").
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
