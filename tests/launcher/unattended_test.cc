// The launcher sequence on an UnattendedHost over the recording double, with
// a next stage that is only pretended (its start and wait are the test's;
// files are told apart and removed by the host's own NextStage): when the
// lock is let go, when the wait comes, what is removed while the folder is
// held, and that a wait that fails is no success.
#include "launcher/unattended.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "launcher/sequence.h"
#include "path_separator.h"
#include "platform/application.h"
#include "tests/support/recording_platform.h"
#include "tests/support/test_folder.h"

namespace {

using platform_testing::RecordingPlatform;
using platform_testing::TestFolder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char S = platform::kPathSeparator;
const std::string kStaging = "Inst-Setup_Velmora9_Win64";

// Notes each call with the last lines of the double's log at that moment.
class PretendedNextStage : public platform::NextStage {
 public:
  explicit PretendedNextStage(RecordingPlatform& host) : host_(host) {}

  platform::CommandLineSize Measure(const platform::Path& /*file*/,
                                    platform::FileHandle /*program*/, bool /*forward*/) override {
    return size_;
  }
  bool Start(const platform::Path& /*file*/, platform::FileHandle /*program*/,
             platform::FileHandle /*folder*/, const platform::Path& /*directory*/,
             int /*show_command*/, bool forward, bool keep) override {
    Note(std::string("Start") + (forward ? " forward" : "") + (keep ? " keep" : ""));
    return true;
  }
  bool Wait(int* exit_code) override {
    Note("Wait");
    *exit_code = exit_code_;
    return waits_;
  }
  platform::FileIdentity Identify(platform::FileHandle file) override {
    return real_->Identify(file);
  }
  void Recheck(platform::FileHandle folder, const platform::Path& path,
               platform::FileIdentity* identity) override {
    real_->Recheck(folder, path, identity);
  }
  bool RemoveFile(platform::FileHandle folder, const platform::Path& path,
                  const platform::FileIdentity& identity) override {
    ++removed_files_;
    if (removed_files_ == 1) Note("RemoveFile");
    return real_->RemoveFile(folder, path, identity);
  }
  bool RemoveFolder(const platform::Path& path,
                    const platform::FileIdentity& identity) override {
    Note("RemoveFolder");
    return real_->RemoveFolder(path, identity);
  }

  // "<call> after | <the double's last line then>".
  std::vector<std::string> calls;
  int removed_files_ = 0;
  bool waits_ = true;
  int exit_code_ = 3010;
  platform::CommandLineSize size_ = {100, 32767};

 private:
  void Note(const std::string& call) {
    const std::vector<std::string> log = host_.Log();
    calls.push_back(call + " after | " + (log.empty() ? "" : log.back()));
  }

  RecordingPlatform& host_;
  platform::NextStage* real_ = platform::NextStage::Default(nullptr);
};

class UnattendedTest : public ::testing::Test {
 protected:
  UnattendedTest() {
    recording.SetPathRoot(temp.path());
    recording.SetTempPath(temp.path() + S);
  }

  int Run(const launcher::UnattendedKeys& keys) {
    launcher::UnattendedHost host(&recording, &next_stage, keys);
    const int code = platform::RunOn(host, launcher::RunLauncher);
    exit_code = host.ExitCode();
    return code;
  }

  TestFolder temp;
  RecordingPlatform recording;
  PretendedNextStage next_stage{recording};
  int exit_code = -1;
};

TEST_F(UnattendedTest, LetsGoOfTheLockThenWaitsThenRemovesTheRunWhileHoldingTheFolder) {
  ASSERT_EQ(Run({true, true, true}), 0);
  const std::string program = kStaging + S + "Setup.exe";
  EXPECT_THAT(next_stage.calls,
              ElementsAre("Start forward keep after | Read " + program + " 65536 -> 0",
                          "Wait after | RunMessageLoop", "RemoveFile after | RunMessageLoop",
                          "RemoveFolder after | Close " + kStaging));
  EXPECT_EQ(exit_code, 3010);
  // Every row and the program; the lock let go once, right after the start.
  EXPECT_EQ(next_stage.removed_files_, 34);
  EXPECT_THAT(recording.Log({platform_testing::Op::UnlockFolder}),
              ElementsAre("UnlockFolder " + kStaging));
  const std::vector<std::string> log = recording.Log();
  EXPECT_THAT(std::vector<std::string>(log.end() - 4, log.end()),
              ElementsAre("UnlockFolder " + kStaging, "Close " + program, "RunMessageLoop",
                          "Close " + kStaging));
  EXPECT_FALSE(platform_testing::FileExists(temp / kStaging));
  EXPECT_THAT(recording.OpenFiles(), IsEmpty());
}

TEST_F(UnattendedTest, AWaitThatFailsEndsWithTheReportAndRemovesNothing) {
  next_stage.waits_ = false;
  EXPECT_EQ(Run({false, true, true}), 1);
  EXPECT_THAT(recording.Reports(),
              ElementsAre("Exception: Kann nicht auf " + (temp / kStaging) + S +
                          "Setup.exe warten"));
  EXPECT_EQ(next_stage.removed_files_, 0);
  EXPECT_TRUE(platform_testing::FileExists((temp / kStaging) + S + "Setup.exe"));
  EXPECT_THAT(recording.OpenFiles(), IsEmpty());
}

// A command line that reaches the limit is started; one unit more is
// refused before anything starts, with a report that names both.
TEST_F(UnattendedTest, ACommandLineLongerThanTheHostTakesIsRefusedNotCut) {
  const std::string program = (temp / kStaging) + S + "Setup.exe";
  const struct {
    std::uint64_t length;
    std::uint64_t limit;
    int code;
  } cases[] = {{32767, 32767, 0}, {32768, 32767, 1}, {2097153, 2097152, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    RecordingPlatform fresh;
    fresh.SetPathRoot(temp.path());
    fresh.SetTempPath(temp.path() + S);
    PretendedNextStage stage(fresh);
    stage.size_ = {c.length, c.limit};
    launcher::UnattendedHost host(&fresh, &stage, {true, true, false});
    EXPECT_EQ(platform::RunOn(host, launcher::RunLauncher), c.code);
    if (c.code == 0) {
      EXPECT_EQ(stage.calls.size(), 2u);  // started, waited for
      EXPECT_THAT(fresh.Reports(), IsEmpty());
      continue;
    }
    EXPECT_THAT(stage.calls, IsEmpty());
    EXPECT_THAT(fresh.Reports(),
                ElementsAre("EFExecuteError: Die Befehlszeile für " + program + " ist zu lang: " +
                            std::to_string(c.length) + " Zeichen, höchstens " +
                            std::to_string(c.limit) + "."));
    EXPECT_THAT(fresh.OpenFiles(), IsEmpty());
  }
}

TEST_F(UnattendedTest, WithoutWaitNothingIsWaitedForOrRemoved) {
  ASSERT_EQ(Run({true, false, false}), 0);
  EXPECT_EQ(next_stage.calls.size(), 1u);
  EXPECT_EQ(next_stage.calls[0].rfind("Start forward after", 0), 0u);
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(platform_testing::FileExists((temp / kStaging) + S + "Setup.exe"));
}

}  // namespace
