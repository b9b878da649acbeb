// The lock between two runs on Windows, seen from two processes: a helper
// holds it as a first run does (staging_lock_holder), and this process is
// the second run. It waits as long as it is told to and no longer, gets the
// lock once the holder lets go or is killed while it waits, and the lock is the folder's:
// the same path in other letters is the same lock, another path another.
#include "platform/win32/windows_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "platform/win32/testing/child_process.h"
#include "tests/support/test_folder.h"

namespace {

using platform_testing::Child;
using platform_testing::FileExists;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

class Win32StagingLockTest : public ::testing::Test {
 protected:
  // Starts the holder of folder's lock; false when it could not be started
  // or did not take the lock within a minute.
  ::testing::AssertionResult StartHolder() {
    holder_ = std::make_unique<Child>(platform_testing::ChildCommand{
        STAGING_LOCK_HOLDER_EXE, {ready_, release_, folder_}, temp_.path(), "", "", false, ""});
    if (!holder_->outcome().started) {
      return ::testing::AssertionFailure() << "no holder started: " << holder_->outcome().failure;
    }
    for (int i = 0; i < 600 && !FileExists(ready_); ++i) {
      if (holder_->Wait(100).ended) {
        return ::testing::AssertionFailure()
               << "the holder ended with " << holder_->outcome().exit_code;
      }
    }
    if (!FileExists(ready_)) return ::testing::AssertionFailure() << "the holder never got ready";
    return ::testing::AssertionSuccess();
  }

  // How long LockFolder(path, wait_ms) took, in ms; its result in locked.
  static DWORD TimedLock(const std::string& path, std::int32_t wait_ms, bool* locked) {
    const DWORD start = GetTickCount();
    *locked = host().LockFolder(path, wait_ms);
    return GetTickCount() - start;
  }

  static platform::Platform& host() { return *platform::Platform::Default(); }

  TestFolder temp_;
  const std::string folder_ = temp_ / "Inst-Setup_Velmora9_Win64";
  const std::string ready_ = temp_ / "ready";
  const std::string release_ = temp_ / "release";
  std::unique_ptr<Child> holder_;
};

TEST_F(Win32StagingLockTest, ARunWaitsForTheHolderBoundedlyAndGoesOnOnceItLetsGo) {
  ASSERT_TRUE(StartHolder());
  bool locked = true;
  const DWORD waited = TimedLock(folder_, 500, &locked);
  EXPECT_FALSE(locked) << "got the lock that another process holds";
  EXPECT_GE(waited, 450u);
  EXPECT_LT(waited, 30000u);
  if (locked) host().UnlockFolder(folder_);

  std::string upper = folder_;
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  if (host().LockFolder(upper, 0)) {
    ADD_FAILURE() << "the same folder in other letters is another lock: " << upper;
    host().UnlockFolder(upper);
  }
  ASSERT_TRUE(host().LockFolder(folder_ + "-another", 0));
  host().UnlockFolder(folder_ + "-another");

  WriteWholeFile(release_, "");
  EXPECT_LT(TimedLock(folder_, 60000, &locked), 30000u);
  EXPECT_TRUE(locked);
  EXPECT_TRUE(holder_->Wait(30000).ended);
  EXPECT_EQ(holder_->outcome().exit_code, 0);
  if (locked) host().UnlockFolder(folder_);
}

// Killed while this run waits for it: the lock is handed on (abandoned).
TEST_F(Win32StagingLockTest, AHolderThatIsKilledHandsTheLockOn) {
  ASSERT_TRUE(StartHolder());
  std::thread killer([this] {
    Sleep(1000);
    holder_->Kill();
  });
  bool locked = false;
  const DWORD waited = TimedLock(folder_, 60000, &locked);
  killer.join();
  EXPECT_TRUE(locked);
  EXPECT_GE(waited, 900u);
  EXPECT_LT(waited, 30000u);
  if (locked) host().UnlockFolder(folder_);
}

}  // namespace
