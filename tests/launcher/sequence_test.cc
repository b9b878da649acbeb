// The launcher sequence on the recording double, with the real payload
// resources linked into this test and a test folder as the temporary
// directory: the order of the steps and rows, the paths it builds, the
// hand-over, and where a failure ends it.
#include "launcher/sequence.h"

#include <cstring>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "launcher/manifest.h"
#include "lzh/file_driver.h"
#include "path_separator.h"
#include "tests/launcher/host_facts.h"
#include "tests/support/recording_platform.h"
#include "tests/support/test_folder.h"

namespace {

using platform_testing::Op;
using platform_testing::RecordingPlatform;
using platform_testing::TestFolder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr char S = platform::kPathSeparator;
const std::string kStaging = "Inst-Setup_Velmora9_Win64";

class SequenceTest : public ::testing::Test {
 protected:
  SequenceTest() {
    host.SetPathRoot(temp.path());
    host.SetTempPath(temp.path() + S);
  }

  // Runs the sequence; the failure's class and message, or "ok".
  std::string Run() {
    try {
      launcher::RunLauncher(host);
    } catch (const platform::Exception& failure) {
      return std::string(failure.ClassName()) + ": " + failure.Message();
    }
    return "ok";
  }

  std::vector<std::string> CreatesOfRows(std::size_t first, std::size_t last) const {
    std::vector<std::string> lines;
    for (std::size_t row = first; row <= last; ++row) {
      lines.push_back("Create " + kStaging + S + launcher::PayloadManifest[row - 1].FileName +
                      ".~new -> ok");
    }
    return lines;
  }

  TestFolder temp;
  RecordingPlatform host;
};

TEST_F(SequenceTest, StagesEveryRowInManifestOrderThenHandsOver) {
  ASSERT_EQ(Run(), "ok");

  const std::vector<std::string> log = host.Log(
      {Op::InitializeApplication, Op::SetTitle, Op::GetTempPath, Op::CreateFolder,
       Op::LockFolder, Op::HoldPrivateFolder, Op::OpenRead, Op::OpenReadDenyWrite,
       Op::ShellExecute, Op::RunMessageLoop});
  EXPECT_THAT(log, ElementsAre("InitializeApplication", "SetTitle Setup_Velmora9_Win64",
                               "GetTempPath 255 -> " + std::to_string(temp.path().size() + 1),
                               "CreateFolder " + kStaging + " -> ok",
                               "LockFolder " + kStaging + " 60000 -> ok",
                               "HoldPrivateFolder " + kStaging + " -> " + kStaging,
                               "OpenRead " + kStaging + S + "Setup.ex_ -> ok",
                               "OpenReadDenyWrite " + kStaging + S + "Setup.exe -> ok",
                               "ShellExecute open " + kStaging + S + "Setup.exe held \"\" " +
                                   kStaging + " 5",
                               "RunMessageLoop"));
  std::vector<std::string> creates = CreatesOfRows(1, 33);
  creates.push_back("Create " + kStaging + S + "Setup.exe -> ok");
  EXPECT_THAT(host.Log({Op::Create}), ElementsAreArray(creates));
  // One write per non-empty resource, every file closed.
  int payload_writes = 0;
  for (const auto& call : host.calls()) {
    if (call.op == Op::Write && call.subject.find("Setup.exe") == std::string::npos) {
      ++payload_writes;
    }
  }
  EXPECT_EQ(payload_writes, 33);
  EXPECT_THAT(host.OpenFiles(), IsEmpty());
  EXPECT_EQ(host.HeldBlocks(), 0u);
  // Each payload file took its name in one step, in table order.
  std::vector<std::string> moves;
  for (const launcher::PayloadRow& row : launcher::PayloadManifest) {
    const std::string file = kStaging + S + row.FileName;
    moves.push_back("MoveOver " + file + ".~new " + file + " -> ok");
  }
  EXPECT_THAT(host.Log({Op::MoveOver}), ElementsAreArray(moves));
  // "Setup.exe" is held from before it is compared until the shell has it,
  // the folder from before the first file until the end, and the lock
  // between runs until the folder is let go.
  const std::vector<std::string> tail = host.Log();
  EXPECT_THAT(std::vector<std::string>(tail.end() - 5, tail.end()),
              ElementsAre("ShellExecute open " + kStaging + S + "Setup.exe held \"\" " + kStaging +
                              " 5",
                          "Close " + kStaging + S + "Setup.exe", "RunMessageLoop",
                          "Close " + kStaging, "UnlockFolder " + kStaging));

  const std::string staging = temp / kStaging;
  EXPECT_EQ(launcher::StagingFolder, staging);
  EXPECT_EQ(lzh::InFileName, staging + S + "Setup.ex_");
  EXPECT_EQ(lzh::OutFileName, staging + S + "Setup.exe");
  EXPECT_EQ(launcher::SetupProgramPath, staging + S + "Setup.exe");
  // The demo next-stage program, expanded: a program file of this target.
  const std::string program = platform_testing::ReadWholeFile(staging + S + "Setup.exe");
  ASSERT_GT(program.size(), 4u);
  EXPECT_TRUE(program.compare(0, 2, "MZ") == 0 || program.compare(0, 4, "\x7f" "ELF") == 0);
}

// A second run over the folder of the first (a double click, a retry) finds
// every payload file right: it reads them and writes none, so a next stage
// still at work in the folder sees nothing change.
TEST_F(SequenceTest, ASecondRunOverItsOwnFolderWritesNoPayloadFile) {
  if (!launcher_testing::HoldKeepsWhatAFolderHolds(*platform::Platform::Default())) {
    GTEST_SKIP() << "this host makes the staging folder anew: no earlier file stays in it";
  }
  ASSERT_EQ(Run(), "ok");
  host.ClearLog();
  ASSERT_EQ(Run(), "ok");
  EXPECT_EQ(host.Count(Op::OpenReplaceable), 33);
  EXPECT_EQ(host.Count(Op::MoveOver), 0);
  EXPECT_THAT(host.Log({Op::Create}), ElementsAre("Create " + kStaging + S + "Setup.exe -> ok"));
  EXPECT_EQ(host.Count(Op::ShellExecute), 1);
  EXPECT_THAT(host.OpenFiles(), IsEmpty());
}

// The hand-over follows what lies in "Setup.exe" once the expansion is over,
// whatever the expansion reported.
struct HandOverCase {
  const char* name;
  const char* earlier;  // a "Setup.exe" there before the run: "" none, "same", or other bytes
  bool expansion_fails;
  bool hands_over;
};

class HandOverTest : public SequenceTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOverTest, StartsOnlyTheExpansionOfTheOwnContainer) {
  const HandOverCase& c = GetParam();
  const std::string setup_exe = (temp / kStaging) + S + "Setup.exe";
  int earlier_creates = 0;
  if (std::string(c.earlier) != "" &&
      !launcher_testing::HoldKeepsWhatAFolderHolds(*platform::Platform::Default())) {
    GTEST_SKIP() << "this host makes the staging folder anew: no earlier file stays in it";
  }
  if (std::string(c.earlier) != "") {
    // Written by a first run, then changed as the case needs.
    ASSERT_EQ(Run(), "ok");
    if (std::string(c.earlier) != "same") platform_testing::WriteWholeFile(setup_exe, c.earlier);
    earlier_creates = host.Count(Op::Create);
    host.ClearLog();
  }
  const std::string before = platform_testing::ReadWholeFile(setup_exe);
  // "Setup.exe" is the 34th creation of a run in a fresh folder; over the
  // folder of the first run the payload files are right already and only
  // read, and it is the first.
  if (c.expansion_fails) host.FailFrom(Op::Create, earlier_creates + (earlier_creates ? 1 : 34));

  const std::string outcome = Run();
  if (c.hands_over) {
    EXPECT_EQ(outcome, "ok");
    EXPECT_EQ(host.Count(Op::ShellExecute), 1);
  } else {
    EXPECT_EQ(outcome, "EFCreateError: Kann Datei " + setup_exe + " nicht erstellen");
    EXPECT_EQ(host.Count(Op::ShellExecute), 0);
    EXPECT_EQ(host.Count(Op::RunMessageLoop), 0);
  }
  if (c.expansion_fails) {
    EXPECT_EQ(platform_testing::ReadWholeFile(setup_exe), before);
  }
  EXPECT_THAT(host.OpenFiles(), IsEmpty());
  EXPECT_EQ(host.HeldBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOverTest,
    ::testing::Values(HandOverCase{"NoEarlierFileExpansionFails", "", true, false},
                      HandOverCase{"EarlierSameFileExpansionFails", "same", true, true},
                      HandOverCase{"EarlierOtherFileExpansionFails", "MZ other program", true,
                                   false},
                      HandOverCase{"EarlierOtherFileReplaced", "MZ other program", false, true}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return info.param.name; });

// A platform on which someone swaps "Setup.exe" after the expansion wrote it
// and before the launcher holds it.
class SwappingPlatform : public RecordingPlatform {
 public:
  platform::FileHandle OpenReadDenyWrite(const platform::Path& path) override {
    platform_testing::WriteWholeFile(path, "MZ planted after the expansion");
    return RecordingPlatform::OpenReadDenyWrite(path);
  }
};

TEST_F(SequenceTest, SetupExeSwappedAfterTheExpansionIsNotStarted) {
  SwappingPlatform swapping;
  swapping.SetTempPath(temp.path() + S);
  try {
    launcher::RunLauncher(swapping);
    ADD_FAILURE() << "the swapped program was handed over";
  } catch (const platform::EFCreateError& failure) {
    EXPECT_EQ(failure.Message(),
              "Kann Datei " + (temp / kStaging) + S + "Setup.exe nicht erstellen");
  }
  EXPECT_EQ(swapping.Count(Op::ShellExecute), 0);
  EXPECT_THAT(swapping.OpenFiles(), IsEmpty());
}

TEST_F(SequenceTest, AShellThatStartsNothingEndsInTheReport) {
  host.FailNth(Op::ShellExecute, 1);
  const std::string setup_exe = (temp / kStaging) + S + "Setup.exe";
  EXPECT_EQ(Run(), "EFExecuteError: Kann Datei " + setup_exe + " nicht ausführen");
  EXPECT_EQ(host.Count(Op::RunMessageLoop), 0);
  // The program was asked for once, as held, and is let go on the way out.
  EXPECT_THAT(host.Log({Op::ShellExecute}),
              ElementsAre("ShellExecute open " + kStaging + S + "Setup.exe held \"\" " + kStaging +
                          " 5 -> failed"));
  EXPECT_THAT(host.OpenFiles(), IsEmpty());
}

TEST_F(SequenceTest, StagingFolderThatCannotBeHeldGetsNothing) {
  host.FailNth(Op::HoldPrivateFolder, 1);
  EXPECT_EQ(Run(), "EFCreateError: Kann Datei " + (temp / kStaging) + S + "Velmora.ex_" +
                       " nicht erstellen");
  EXPECT_EQ(host.Count(Op::Create), 0);
  EXPECT_EQ(host.Count(Op::FindResource), 0);
  EXPECT_EQ(host.Count(Op::ShellExecute), 0);
}

TEST_F(SequenceTest, ResourcesAreAskedForUnderTheirManifestNames) {
  ASSERT_EQ(Run(), "ok");
  std::vector<std::string> expected;
  for (int row = 1; row <= 33; ++row) {
    // A launcher with "check_payload" looks its digest up before each row.
    if (launcher::kCheckPayload) expected.push_back("FindResource DIGEST PAYLOAD");
    expected.push_back("FindResource FILE Test" + std::to_string(row));
  }
  std::vector<std::string> asked;
  for (const auto& call : host.calls()) {
    if (call.op == Op::FindResource) asked.push_back("FindResource " + call.subject);
  }
  // Once more for the container that the hand-over checks against.
  expected.push_back("FindResource FILE Test32");
  EXPECT_EQ(asked, expected);
}

TEST_F(SequenceTest, MissingResourceEndsAfterTheRowsBeforeIt) {
  host.HideResource("Test17");
  EXPECT_EQ(Run(), "EResNotFound: Ressource Test17 nicht gefunden");
  EXPECT_THAT(host.Log({Op::Create}), ElementsAreArray(CreatesOfRows(1, 16)));
  EXPECT_EQ(host.Count(Op::ShellExecute), 0);
  EXPECT_EQ(host.Count(Op::RunMessageLoop), 0);
}

TEST_F(SequenceTest, ShortWriteEndsTheSequenceWithTheFileClosed) {
  host.FailNth(Op::Write, 4, 1);
  EXPECT_EQ(Run(), "EWriteError: Stream-Write-Fehler ");
  EXPECT_EQ(host.Count(Op::Create), 4);
  EXPECT_THAT(host.OpenFiles(), IsEmpty());
  EXPECT_EQ(host.Count(Op::ShellExecute), 0);
}

TEST_F(SequenceTest, NoTemporaryDirectoryEndsBeforeAnythingIsWritten) {
  host.FailNth(Op::GetTempPath, 1, 0);
  EXPECT_NE(Run(), "ok");
  EXPECT_EQ(host.Count(Op::CreateFolder), 0);
  EXPECT_EQ(host.Count(Op::IsFolder), 0);
  EXPECT_EQ(host.Count(Op::Create), 0);
  EXPECT_EQ(host.Count(Op::ShellExecute), 0);
}

TEST_F(SequenceTest, FolderThatCannotBeCreatedShowsAtTheFirstRow) {
  platform_testing::WriteWholeFile(temp / kStaging, "a file, not a folder");
  EXPECT_EQ(Run(), "EFCreateError: Kann Datei " + (temp / kStaging) + S + "Velmora.ex_" +
                       " nicht erstellen");
  EXPECT_THAT(host.Log({Op::CreateFolder}), ElementsAre("CreateFolder " + kStaging + " -> failed"));
}

TEST(PayloadManifestTest, RowsAreTest1ToTest33WithTwelveContainers) {
  int containers = 0;
  for (std::size_t row = 1; row <= launcher::kPayloadRowCount; ++row) {
    const launcher::PayloadRow& entry = launcher::PayloadManifest[row - 1];
    EXPECT_EQ(std::string(entry.ResourceName), "Test" + std::to_string(row));
    if (std::string(entry.FileName).back() == '_') ++containers;
  }
  EXPECT_EQ(containers, 12);
  EXPECT_STREQ(launcher::PayloadManifest[31].FileName, "Setup.ex_");
}

}  // namespace
