// POSIX files in a folder that others may reach: links are never followed
// on creation, a file with a second name or anything but a plain file is
// not replaced, folders are created for their owner alone and count as
// private only when no one else can write into them, and a relative
// temporary directory is made absolute.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

class PosixFilesTest : public ::testing::Test {
 protected:
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  TestFolder elsewhere;
};

TEST_F(PosixFilesTest, CreateLeavesLinksHardLinksAndSpecialFilesAlone) {
  const std::string victim = elsewhere / "victim.txt";
  WriteWholeFile(victim, "the victim's own text");
  fs::create_symlink(victim, folder / "symlink");
  fs::create_symlink(elsewhere / "not-yet", folder / "dangling");
  fs::create_hard_link(victim, folder / "hardlink");
  ASSERT_EQ(std::system(("mkfifo '" + (folder / "fifo") + "'").c_str()), 0);

  for (const char* name : {"symlink", "dangling", "hardlink", "fifo"}) {
    EXPECT_LT(host.Create(folder / name), 0) << name;
  }
  // Holding a file to read it: never through a link, never anything but a
  // plain file (a second name does no harm to a reader).
  for (const char* name : {"symlink", "dangling", "fifo"}) {
    EXPECT_LT(host.OpenReadDenyWrite(folder / name), 0) << name;
  }
  EXPECT_EQ(ReadWholeFile(victim), "the victim's own text");
  EXPECT_FALSE(fs::exists(elsewhere / "not-yet"));
  EXPECT_TRUE(fs::is_symlink(folder / "symlink"));
}

TEST_F(PosixFilesTest, FoldersAreCreatedForTheOwnerAlone) {
  const std::string sub = folder / "sub";
  ASSERT_TRUE(host.CreateFolder(sub));
  EXPECT_EQ(fs::status(sub).permissions(), fs::perms::owner_all);
}

TEST_F(PosixFilesTest, AFolderOthersCanWriteIntoOrALinkIsNotPrivate) {
  const std::string own = folder / "own";
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  EXPECT_TRUE(host.IsPrivateFolder(own));

  const struct {
    const char* name;
    fs::perms perms;
  } open_folders[] = {
      {"group-writable", fs::perms::owner_all | fs::perms::group_all},
      {"world-writable", fs::perms::all},
      {"sticky-world-writable", fs::perms::all | fs::perms::sticky_bit},
  };
  for (const auto& c : open_folders) {
    const std::string path = folder / c.name;
    fs::create_directory(path);
    fs::permissions(path, c.perms);
    EXPECT_FALSE(host.IsPrivateFolder(path)) << c.name;
  }
  fs::create_directory_symlink(own, folder / "link");
  EXPECT_FALSE(host.IsPrivateFolder(folder / "link"));
}

TEST_F(PosixFilesTest, AFolderOfAnotherUserIsNotPrivate) {
  const std::string theirs = folder / "theirs";
  fs::create_directory(theirs);
  fs::permissions(theirs, fs::perms::owner_all);
  if (std::system(("chown 65534:65534 '" + theirs + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot give a folder to another user here";
  }
  EXPECT_FALSE(host.IsPrivateFolder(theirs));
}

TEST(PosixTempPathTest, ARelativeTemporaryDirectoryIsMadeAbsolute) {
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  const std::string cwd = fs::current_path().string();
  platform::Platform& host = *platform::Platform::Default();
  const struct {
    const char* tmpdir;
    std::string expected;
  } cases[] = {
      {"rel", cwd + "/rel/"},
      {"x", cwd + "/x/"},
      {"./a/b/", cwd + "/./a/b/"},
      {"/abs/dir", "/abs/dir/"},
  };
  for (const auto& c : cases) {
    setenv("TMPDIR", c.tmpdir, 1);
    std::vector<char> buffer(4096, '\0');
    const std::uint32_t length = host.GetTempPath(static_cast<std::uint32_t>(buffer.size()),
                                                  buffer.data());
    EXPECT_EQ(std::string(buffer.data(), length), c.expected) << c.tmpdir;
  }
  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
