// Opening a file to compare it before it is replaced, and giving a file
// another name in one step: nothing there gives 0, a file that Create could
// replace opens for reading, one that it would refuse gives a negative
// handle; a move replaces the file under the new name whole.
#include <string>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/support/test_folder.h"

namespace {

using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

class ReplaceableFilesTest : public ::testing::Test {
 protected:
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
};

TEST_F(ReplaceableFilesTest, OpensOnlyAFileThatCouldBeReplaced) {
  EXPECT_EQ(host.OpenReplaceable(folder / "missing"), 0);

  WriteWholeFile(folder / "plain", "plain bytes");
  const platform::FileHandle file = host.OpenReplaceable(folder / "plain");
  ASSERT_GT(file, 0);
  char bytes[32];
  EXPECT_EQ(host.Read(file, bytes, sizeof bytes), 11);
  // Compared while no one may write it.
  EXPECT_LT(host.Create(folder / "plain"), 0);
  host.Close(file);

  WriteWholeFile(folder / "read-only", "keep");
  platform_testing::SetReadOnly(folder / "read-only", true);
  EXPECT_LT(host.OpenReplaceable(folder / "read-only"), 0);
  EXPECT_TRUE(host.CreateFolder(folder / "sub"));
  EXPECT_LT(host.OpenReplaceable(folder / "sub"), 0);
}

TEST_F(ReplaceableFilesTest, MoveOverReplacesTheFileWhole) {
  WriteWholeFile(folder / "target", std::string(1000, 'o'));
  WriteWholeFile(folder / "new", "new bytes");
  EXPECT_TRUE(host.MoveOver(folder / "new", folder / "target"));
  EXPECT_EQ(ReadWholeFile(folder / "target"), "new bytes");
  EXPECT_FALSE(platform_testing::FileExists(folder / "new"));
  EXPECT_FALSE(host.MoveOver(folder / "new", folder / "target"));
  EXPECT_EQ(ReadWholeFile(folder / "target"), "new bytes");
}

}  // namespace
