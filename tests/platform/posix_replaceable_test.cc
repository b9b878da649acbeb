// POSIX: a file is compared before it is replaced only when Create could
// replace it: never through a link, never a file with a second name or
// anything but a plain file; and what Create makes keeps the owner's write
// bit whatever the umask.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

TEST(PosixReplaceableTest, LinksHardLinksAndSpecialFilesAreNotOpenedToCompare) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  TestFolder elsewhere;
  WriteWholeFile(elsewhere / "victim", "the victim's own text");
  fs::create_symlink(elsewhere / "victim", folder / "symlink");
  fs::create_symlink(elsewhere / "not-yet", folder / "dangling");
  fs::create_hard_link(elsewhere / "victim", folder / "hardlink");
  ASSERT_EQ(std::system(("mkfifo '" + (folder / "fifo") + "'").c_str()), 0);
  for (const char* name : {"symlink", "dangling", "hardlink", "fifo"}) {
    EXPECT_LT(host.OpenReplaceable(folder / name), 0) << name;
  }
}

TEST(PosixReplaceableTest, CreatedFilesKeepTheOwnersWriteBitWhateverTheUmask) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  const mode_t before = umask(0277);
  const platform::FileHandle file = host.Create(folder / "file");
  const bool made = host.CreateFolder(folder / "sub");
  umask(before);
  ASSERT_GT(file, 0);
  host.Close(file);
  ASSERT_TRUE(made);
  struct stat info;
  ASSERT_EQ(stat((folder / "file").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(0600));
  ASSERT_EQ(stat((folder / "sub").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(0700));
  // So a later run may replace it.
  const platform::FileHandle again = host.OpenReplaceable(folder / "file");
  EXPECT_GT(again, 0);
  host.Close(again);
}

}  // namespace
