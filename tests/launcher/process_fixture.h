// The launcher executables run as real processes: a fixture that runs one
// with TMPDIR pointed at a fresh test folder and collects its exit code,
// standard output and standard error, and reads what it staged. Tests that
// use it are built with the launcher variants' paths defined (CMake).
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "launcher/manifest.h"
#include "tests/support/test_folder.h"

namespace launcher_testing {

using platform_testing::FileExists;
using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;

struct Outcome {
  int exit_code = -1;
  std::string error;  // standard error
  std::string output;
};

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class LauncherProcessTest : public ::testing::Test {
 protected:
  // The demo next stage runs on after the launcher: let it finish before the
  // test folder goes.
  void TearDown() override {
    if (!wait_for_next_stage) return;
    const std::string setup = staging + "/Setup.exe";
    if (FileExists(setup) && ReadWholeFile(setup) == ReadWholeFile(SETUP_DEMO_EXE)) NextStageLog();
  }

  Outcome Run(const std::string& exe, const std::string& arguments = "") {
    return RunIn(scratch.path(), temp.path(), exe, arguments);
  }

  // Runs exe from the working directory cwd with TMPDIR set to tmpdir, after
  // the shell commands of setup (limits, another user: "setpriv ... ").
  Outcome RunIn(const std::string& cwd, const std::string& tmpdir, const std::string& exe,
                const std::string& arguments = "", const std::string& setup = "") {
    const std::string command = "cd " + Quoted(cwd) + " && (" + setup + " env TMPDIR=" +
                                Quoted(tmpdir) + " " + Quoted(exe) + " " + arguments + ") >" +
                                Quoted(scratch / "out") + " 2>" + Quoted(scratch / "err") +
                                "; echo $? >" + Quoted(scratch / "rc");
    EXPECT_EQ(std::system(command.c_str()), 0);
    Outcome outcome;
    outcome.exit_code = std::stoi(ReadWholeFile(scratch / "rc"));
    outcome.error = ReadWholeFile(scratch / "err");
    outcome.output = ReadWholeFile(scratch / "out");
    return outcome;
  }

  std::string Staged(std::size_t row) const {
    return staging + "/" + launcher::PayloadManifest[row - 1].FileName;
  }
  // The bytes that the launcher carries for a row: containers as the build
  // staged them, other files as they lie in the payload folder.
  static std::string Payload(std::size_t row) {
    const std::string name = launcher::PayloadManifest[row - 1].FileName;
    const std::string dir = name.back() == '_' ? STAGED_PAYLOAD_DIR : PAYLOAD_DIR;
    return ReadWholeFile(dir + "/" + name);
  }

  // The log of the demo next-stage program in folder (the staging folder by
  // default), once it has finished writing it (the launcher does not wait
  // for it); empty after ten seconds.
  std::string NextStageLog(const std::string& folder = "") const {
    const std::string log = (folder.empty() ? staging : folder) + "/SetupDemo.log";
    for (int i = 0; i < 200; ++i) {
      if (FileExists(log)) {
        const std::string text = ReadWholeFile(log);
        if (text.find("\nresult: ") != std::string::npos) return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  // Rows first..last are on disk with the payload's bytes.
  void ExpectRowsStaged(std::size_t first, std::size_t last) const {
    for (std::size_t row = first; row <= last; ++row) {
      EXPECT_EQ(ReadWholeFile(Staged(row)), Payload(row)) << "row " << row;
    }
  }
  void ExpectRowsAbsent(std::size_t first, std::size_t last) const {
    for (std::size_t row = first; row <= last; ++row) {
      EXPECT_FALSE(FileExists(Staged(row))) << "row " << row;
    }
  }

  TestFolder temp;
  TestFolder scratch;
  const std::string staging = temp.path() + "/Inst-Setup_Velmora9_Win64";
  bool wait_for_next_stage = true;  // false where it is known not to start
};

}  // namespace launcher_testing
