// Windows files through the wide-character calls: names outside any code
// page are created, found, read and deleted under exactly their own name; a
// path that is not valid UTF-8 names no file; a file held against writing
// cannot be deleted either.
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/support/recording_platform.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::TestFolder;

TEST(Win32FilesTest, NamesOutsideTheCodePageKeepTheirCharacters) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  // "Łukasz", "张伟" and a character beyond the basic plane, in UTF-8.
  const std::string sub = folder / "\xC5\x81ukasz";
  ASSERT_TRUE(host.CreateFolder(sub));
  EXPECT_TRUE(host.IsFolder(sub));
  const std::string name = "\xE5\xBC\xA0\xE4\xBC\x9F \xF0\x9F\x98\x80.txt";
  const std::string path = sub + "\\" + name;

  const platform::FileHandle out = host.Create(path);
  ASSERT_GT(out, 0);
  EXPECT_EQ(host.Write(out, "content", 7), 7);
  host.Close(out);

  const fs::path expected = fs::u8path(folder.path()) / fs::path(u"\u0141ukasz") /
                            fs::path(u"\u5F20\u4F1F \U0001F600.txt");
  EXPECT_TRUE(fs::is_regular_file(expected));
  EXPECT_FALSE(fs::exists(fs::u8path(folder.path()) / "Lukasz"));
  const platform::FileHandle in = host.OpenRead(path);
  ASSERT_GT(in, 0);
  char buffer[16];
  EXPECT_EQ(host.Read(in, buffer, sizeof buffer), 7);
  host.Close(in);
  host.DeleteFile(path);
  EXPECT_FALSE(fs::exists(expected));
  platform_testing::LetGoOfMadeFolders(host, sub);
}

TEST(Win32FilesTest, APathThatIsNotUtf8NamesNoFile) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  for (const std::string bad : {"M\xFCller.txt", "cut\xE5\xBC", "\xC0\xAF"}) {
    const std::string path = folder / bad;
    EXPECT_LT(host.Create(path), 0) << bad;
    EXPECT_LT(host.OpenRead(path), 0) << bad;
    EXPECT_LT(host.OpenReadDenyWrite(path), 0) << bad;
    EXPECT_FALSE(host.CreateFolder(path)) << bad;
    EXPECT_FALSE(host.IsFolder(path)) << bad;
    platform::Path held;
    EXPECT_LT(host.HoldPrivateFolder(path, &held), 0) << bad;
  }
  EXPECT_TRUE(fs::is_empty(fs::u8path(folder.path())));
}

TEST(Win32FilesTest, AFileHeldAgainstWritingCannotBeDeleted) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  const std::string path = folder / "Setup.exe";
  platform_testing::WriteWholeFile(path, "MZ");
  const platform::FileHandle held = host.OpenReadDenyWrite(path);
  ASSERT_GT(held, 0);
  host.DeleteFile(path);
  EXPECT_TRUE(fs::exists(fs::u8path(path)));
  host.Close(held);
  host.DeleteFile(path);
  EXPECT_FALSE(fs::exists(fs::u8path(path)));
}

}  // namespace
