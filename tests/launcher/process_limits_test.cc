// The launcher as a process under the limits a shell can set: a size limit
// on files (ulimit -f) fails a write as a full disk does, with the report
// and without a partial file left, and a umask that takes the owner's write
// bit does not make the launcher's own files read-only to its next run.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "gtest/gtest.h"
#include "tests/launcher/process_fixture.h"

namespace {

using launcher_testing::LauncherProcessTest;
using launcher_testing::Outcome;
using platform_testing::FileExists;
using platform_testing::ReadWholeFile;

// The report's first lines for a failure class.
std::string ReportOf(const std::string& failure) {
  return "Anwendungsfehler\nException " + failure + " im Modul Setup_Velmora9_Win64 bei ";
}

// The shell's ulimit -f counts blocks of 512 bytes. 4: the first payload
// file does not fit. Then a limit at which every payload file fits and
// "Setup.exe" does not.
TEST_F(LauncherProcessTest, AFileSizeLimitEndsInTheReportAsAFullDiskDoes) {
  wait_for_next_stage = false;
  ASSERT_GT(Payload(1).size(), 2048u);
  std::size_t largest = 0;
  for (std::size_t row = 1; row <= 33; ++row) largest = std::max(largest, Payload(row).size());
  const std::size_t blocks = largest / 512 + 2;
  ASSERT_GT(ReadWholeFile(SETUP_DEMO_EXE).size(), blocks * 512);

  const Outcome row = RunIn(scratch.path(), temp.path(), LAUNCHER_EXE, "", "ulimit -f 4 &&");
  EXPECT_EQ(row.exit_code, 1);
  EXPECT_EQ(row.error.rfind(ReportOf("EWriteError"), 0), 0u) << row.error;
  EXPECT_NE(row.error.find("\nStream-Write-Fehler .\n"), std::string::npos) << row.error;
  EXPECT_FALSE(FileExists(Staged(1)));
  EXPECT_FALSE(FileExists(Staged(1) + ".~new"));

  const Outcome setup = RunIn(scratch.path(), temp.path(), LAUNCHER_EXE, "",
                              "ulimit -f " + std::to_string(blocks) + " &&");
  EXPECT_EQ(setup.exit_code, 1);
  EXPECT_EQ(setup.error.rfind(ReportOf("EFCreateError"), 0), 0u) << setup.error;
  EXPECT_NE(setup.error.find("\nKann Datei " + staging + "/Setup.exe nicht erstellen.\n"),
            std::string::npos)
      << setup.error;
  for (std::size_t n = 1; n <= 33; ++n) EXPECT_TRUE(ReadWholeFile(Staged(n)) == Payload(n)) << n;
  EXPECT_FALSE(FileExists(staging + "/Setup.exe"));
}

// A umask of 0222 asks for files without write bits; the launcher's own
// keep the owner's, so that the next run finds files it may replace and
// not read-only ones of someone else's. The rest of the mode follows the
// umask.
TEST_F(LauncherProcessTest, AUmaskWithoutTheOwnersWriteBitTwice) {
  for (int run = 1; run <= 2; ++run) {
    const Outcome outcome = RunIn(scratch.path(), temp.path(), LAUNCHER_EXE, "", "umask 0222 &&");
    EXPECT_EQ(outcome.exit_code, 0) << "run " << run << ": " << outcome.error;
    EXPECT_EQ(outcome.error, "") << "run " << run;
    ExpectRowsStaged(1, 33);
    EXPECT_NE(NextStageLog(), "") << "run " << run;
    for (const std::string& file : {Staged(1), Staged(33), staging + "/Setup.exe"}) {
      struct stat info;
      ASSERT_EQ(stat(file.c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_mode & 0222, static_cast<mode_t>(S_IWUSR)) << file;
      EXPECT_NE(info.st_mode & S_IRGRP, 0u) << file;
    }
    struct stat folder;
    ASSERT_EQ(stat(staging.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, static_cast<mode_t>(0700));
  }
}

}  // namespace
