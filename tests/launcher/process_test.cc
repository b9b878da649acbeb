// The launcher executables run as real processes with TMPDIR pointed at a
// fresh test folder: what lands in the staging folder, the report on
// standard error and the exit code.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/launcher/process_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_testing::LauncherProcessTest;
using launcher_testing::Outcome;
using launcher_testing::Quoted;
using platform_testing::FileExists;
using platform_testing::ReadWholeFile;
using platform_testing::WriteWholeFile;

TEST_F(LauncherProcessTest, StagesThe33PayloadFilesInManifestOrder) {
  const Outcome outcome = Run(LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.output, "");

  ExpectRowsStaged(1, 33);
  ASSERT_NE(NextStageLog(), "");
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(staging)) {
    (void)entry;
    ++entries;
  }
  // The 33 payload files, "Setup.exe" and the next stage's log.
  EXPECT_EQ(entries, 35u);
  // Written one after another in table order.
  for (std::size_t row = 2; row <= 33; ++row) {
    EXPECT_LE(fs::last_write_time(Staged(row - 1)), fs::last_write_time(Staged(row))) << row;
  }
}

TEST_F(LauncherProcessTest, ExpandsSetupAndHandsOverToIt) {
  const Outcome outcome = Run(LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(ReadWholeFile(staging + "/Setup.exe"), ReadWholeFile(SETUP_DEMO_EXE));

  const std::string log = NextStageLog();
  ASSERT_NE(log, "") << "the next stage did not run";
  EXPECT_NE(log.find("\narguments: 0\n"), std::string::npos) << log;
  // The log lies in the staging folder: the next stage ran there.
  EXPECT_NE(log.find("\ncommand line: \"" + staging + "/Setup.exe\"\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("missing "), std::string::npos) << log;
  EXPECT_NE(log.find("\nresult: 33 of 33 listed files present\n"), std::string::npos) << log;
}

// The report of a "Setup.exe" that is not the launcher's own expansion.
std::string SetupExeReport(const std::string& module) {
  return "Anwendungsfehler\nException EFCreateError im Modul " + module + " bei ";
}

TEST_F(LauncherProcessTest, SetupThatIsNoContainerStartsNothing) {
  const Outcome outcome = Run(LAUNCHER_PLAIN_SETUP_EXE);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.error.rfind(SetupExeReport("launcher_plain_setup"), 0), 0u)
      << outcome.error;
  EXPECT_NE(outcome.error.find("\nKann Datei " + staging + "/Setup.exe nicht erstellen.\n"),
            std::string::npos)
      << outcome.error;
  ExpectRowsStaged(1, 31);
  EXPECT_EQ(ReadWholeFile(staging + "/Setup.ex_"), ReadWholeFile(std::string(PAYLOAD_DIR) + "/Setup.lst"));
  EXPECT_FALSE(FileExists(staging + "/Setup.exe"));
}

// "Setup.exe" left read-only by an earlier run cannot be replaced: it is
// started only when it is what this launcher would have written.
TEST_F(LauncherProcessTest, EarlierSetupExeIsStartedOnlyWhenItIsTheExpansion) {
  fs::create_directories(staging);
  fs::permissions(staging, fs::perms::owner_all);
  const std::string earlier = staging + "/Setup.exe";
  WriteWholeFile(earlier, ReadWholeFile(SETUP_DEMO_EXE));
  fs::permissions(earlier, fs::perms::owner_read | fs::perms::owner_exec);

  Outcome outcome = Run(LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.error, "");
  EXPECT_NE(NextStageLog(), "") << "the identical earlier program did not run";
  fs::remove(staging + "/SetupDemo.log");

  // Another program in its place, as read-only: not started. The earlier
  // program may still be running, which keeps its file from being written:
  // the new one is a new file under its name.
  fs::remove(earlier);
  WriteWholeFile(earlier, "#!/bin/sh\necho planted > \"$PWD/planted-ran\"\n");
  fs::permissions(earlier, fs::perms::owner_read | fs::perms::owner_exec);
  outcome = Run(LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.error.rfind(SetupExeReport("Setup_Velmora9_Win64"), 0), 0u)
      << outcome.error;
  EXPECT_NE(outcome.error.find("\nKann Datei " + earlier + " nicht erstellen.\n"),
            std::string::npos)
      << outcome.error;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(FileExists(staging + "/planted-ran"));
  EXPECT_FALSE(FileExists(staging + "/SetupDemo.log"));
}

TEST_F(LauncherProcessTest, ALinkInTheOwnStagingFolderIsNotFollowed) {
  fs::create_directories(staging);
  fs::permissions(staging, fs::perms::owner_all);
  const std::string victim = scratch / "victim.txt";
  WriteWholeFile(victim, "the victim's own text");
  fs::create_symlink(victim, Staged(4));

  const Outcome outcome = Run(LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.error.find("\nKann Datei " + Staged(4) + " nicht erstellen.\n"),
            std::string::npos)
      << outcome.error;
  EXPECT_EQ(ReadWholeFile(victim), "the victim's own text");
  EXPECT_TRUE(fs::is_symlink(Staged(4)));
  ExpectRowsStaged(1, 3);
  ExpectRowsAbsent(5, 33);
}

TEST_F(LauncherProcessTest, ARelativeOrUtf8TemporaryDirectoryStagesAndHandsOver) {
  // Relative ones are taken against the working directory; names are bytes
  // ("Łukasz", "张伟" in UTF-8).
  for (const std::string tmpdir : {"rel", "x", "\xC5\x81ukasz", "\xE5\xBC\xA0\xE4\xBC\x9F"}) {
    const std::string folder = temp / tmpdir;
    const std::string staged_here = folder + "/Inst-Setup_Velmora9_Win64";
    const Outcome outcome = RunIn(temp.path(), tmpdir, LAUNCHER_EXE);
    EXPECT_EQ(outcome.exit_code, 0) << tmpdir;
    EXPECT_EQ(outcome.error, "") << tmpdir;
    EXPECT_EQ(ReadWholeFile(staged_here + "/Readme.txt"), Payload(4)) << tmpdir;
    std::string log;
    for (int i = 0; i < 200 && log.find("\nresult: ") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      log = FileExists(staged_here + "/SetupDemo.log") ? ReadWholeFile(staged_here + "/SetupDemo.log") : "";
    }
    // The log lies in the staging folder: the next stage ran there, started
    // by its absolute path.
    EXPECT_NE(log.find("\ncommand line: \"" + staged_here + "/Setup.exe\"\n"), std::string::npos)
        << tmpdir << ": " << log;
  }
}

TEST_F(LauncherProcessTest, SecondRunRewritesThePayloadAndLeavesOtherFiles) {
  ASSERT_EQ(Run(LAUNCHER_EXE).exit_code, 0);
  WriteWholeFile(Staged(4), "changed since the first run, and longer than before ......");
  WriteWholeFile(staging + "/notes.txt", "not ours");

  const Outcome outcome = Run(LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.error, "");
  ExpectRowsStaged(1, 33);
  EXPECT_EQ(ReadWholeFile(staging + "/notes.txt"), "not ours");
}

TEST_F(LauncherProcessTest, ArgumentsChangeNothing) {
  const Outcome outcome = Run(LAUNCHER_EXE, "/S --help -x 'Inst-Other' \"\"");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.error, "");
  ExpectRowsStaged(1, 33);
  EXPECT_FALSE(FileExists(temp.path() + "/Inst-Other"));
}

TEST_F(LauncherProcessTest, MissingTest17EndsThroughTheReport) {
  const Outcome outcome = Run(LAUNCHER_WITHOUT_TEST17_EXE);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_TRUE(std::regex_match(
      outcome.error,
      std::regex("Anwendungsfehler\n"
                 "Exception EResNotFound im Modul launcher_without_test17 bei [0-9A-F]{8}\\.\n"
                 "Ressource Test17 nicht gefunden\\.\n")))
      << outcome.error;
  ExpectRowsStaged(1, 16);
  ExpectRowsAbsent(17, 33);
}

TEST_F(LauncherProcessTest, ReadOnlyReadmeEndsAfterRowThree) {
  fs::create_directories(staging);
  WriteWholeFile(Staged(4), "an old read-only Readme");
  platform_testing::SetReadOnly(Staged(4), true);

  const Outcome outcome = Run(LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.error.find("Exception EFCreateError im Modul Setup_Velmora9_Win64 bei "),
            std::string::npos)
      << outcome.error;
  EXPECT_NE(outcome.error.find("\nKann Datei " + Staged(4) + " nicht erstellen.\n"),
            std::string::npos)
      << outcome.error;
  ExpectRowsStaged(1, 3);
  EXPECT_EQ(ReadWholeFile(Staged(4)), "an old read-only Readme");
  ExpectRowsAbsent(5, 33);
}

TEST_F(LauncherProcessTest, FileInPlaceOfTheStagingFolderFailsAtRowOne) {
  WriteWholeFile(staging, "not a folder");
  const Outcome outcome = Run(LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.error.find("\nKann Datei " + Staged(1) + " nicht erstellen.\n"),
            std::string::npos)
      << outcome.error;
  EXPECT_EQ(ReadWholeFile(staging), "not a folder");
}

}  // namespace
