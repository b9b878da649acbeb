// Fresh names beside the staging folder come from the system's random
// generator, and a name that is taken is passed over for the next. The
// generator (RtlGenRandom, exported as SystemFunction036) is wrapped at link
// time for this test program, so that a test can say which names come
// first and plant a folder under one of them.
#include "platform/win32/windows_api.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "platform/win32/security.h"
#include "tests/support/test_folder.h"

namespace {

std::deque<std::uint32_t> scripted;  // the values the generator gives next

}  // namespace

extern "C" BOOLEAN WINAPI __real_SystemFunction036(PVOID buffer, ULONG length);
extern "C" BOOLEAN WINAPI __wrap_SystemFunction036(PVOID buffer, ULONG length) {
  if (scripted.empty() || length != sizeof(std::uint32_t)) {
    return __real_SystemFunction036(buffer, length);
  }
  std::memcpy(buffer, &scripted.front(), sizeof(std::uint32_t));
  scripted.pop_front();
  return TRUE;
}

namespace {

namespace fs = std::filesystem;
using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

TEST(FreshNamesTest, AnAsideNameThatIsTakenIsPassedOver) {
  if (!platform::IsElevated()) GTEST_SKIP() << "needs an elevated process";
  platform::Platform& host = *platform::Platform::Default();
  TestFolder temp;
  const std::string staging = temp / "Inst-Setup_Velmora9_Win64";
  ASSERT_TRUE(CreateDirectoryW(fs::u8path(staging).c_str(), nullptr));
  WriteWholeFile(staging + "\\left-by-the-user.txt", "theirs");
  // Someone who guessed the first name has taken it already.
  const std::string taken = staging + ".0000002A";
  ASSERT_TRUE(CreateDirectoryW(fs::u8path(taken).c_str(), nullptr));
  WriteWholeFile(taken + "\\taken.txt", "taken first");

  scripted = {0x2A, 0x2A, 0xB0B};
  platform::Path held;
  const platform::FileHandle folder = host.HoldPrivateFolder(staging, &held);
  ASSERT_GT(folder, 0);
  EXPECT_TRUE(scripted.empty());
  EXPECT_EQ(held, staging);
  EXPECT_TRUE(fs::is_empty(fs::u8path(staging)));  // made anew
  EXPECT_EQ(ReadWholeFile(staging + ".00000B0B\\left-by-the-user.txt"), "theirs");
  EXPECT_EQ(ReadWholeFile(taken + "\\taken.txt"), "taken first");
  EXPECT_FALSE(fs::exists(fs::u8path(taken + "\\left-by-the-user.txt")));
  host.Close(folder);
}

}  // namespace
