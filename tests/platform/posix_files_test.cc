// POSIX files in a folder that others may reach: links are never followed
// on creation, a file with a second name or anything but a plain file is
// not replaced, folders are created for their owner alone and count as
// private only when no one else can write into them, and a relative
// temporary directory is made absolute.
#include <algorithm>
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
  // Each row has a victim of its own: the symbolic link's has no other name,
  // so only the refusal to follow the link keeps it whole.
  const std::string victim = elsewhere / "victim.txt";
  const std::string named_twice = elsewhere / "named-twice.txt";
  WriteWholeFile(victim, "the victim's own text");
  WriteWholeFile(named_twice, "a second name's text");
  fs::create_symlink(victim, folder / "symlink");
  fs::create_symlink(elsewhere / "not-yet", folder / "dangling");
  fs::create_hard_link(named_twice, folder / "hardlink");
  ASSERT_EQ(std::system(("mkfifo '" + (folder / "fifo") + "'").c_str()), 0);
  ASSERT_EQ(fs::hard_link_count(victim), 1u);

  for (const char* name : {"symlink", "dangling", "hardlink", "fifo"}) {
    EXPECT_LT(host.Create(folder / name), 0) << name;
  }
  // Holding a file to read it: never through a link, never anything but a
  // plain file (a second name does no harm to a reader).
  for (const char* name : {"symlink", "dangling", "fifo"}) {
    EXPECT_LT(host.OpenReadDenyWrite(folder / name), 0) << name;
  }
  EXPECT_EQ(ReadWholeFile(victim), "the victim's own text");
  EXPECT_EQ(ReadWholeFile(named_twice), "a second name's text");
  EXPECT_FALSE(fs::exists(elsewhere / "not-yet"));
  EXPECT_TRUE(fs::is_symlink(folder / "symlink"));
}

TEST_F(PosixFilesTest, FoldersAreCreatedForTheOwnerAlone) {
  const std::string sub = folder / "sub";
  ASSERT_TRUE(host.CreateFolder(sub));
  EXPECT_EQ(fs::status(sub).permissions(), fs::perms::owner_all);
}

// A folder of this user's own that others can write into, or a link, is the
// user's to mend: it is neither used nor passed over.
TEST_F(PosixFilesTest, OnlyAnOwnFolderNoOneElseCanWriteIntoIsHeld) {
  const std::string own = folder / "own";
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  platform::Path held;
  const platform::FileHandle hold = host.HoldPrivateFolder(own + "/", &held);
  EXPECT_GT(hold, 0);
  EXPECT_EQ(held, own);
  host.Close(hold);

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
    EXPECT_LT(host.HoldPrivateFolder(path, &held), 0) << c.name;
  }
  fs::create_directory_symlink(own, folder / "link");
  EXPECT_LT(host.HoldPrivateFolder(folder / "link", &held), 0);
  EXPECT_LT(host.HoldPrivateFolder(folder / "no-parent/missing", &held), 0);
  EXPECT_EQ(held, folder / "no-parent/missing");  // the folder at fault
  // A name that is free (say, removed since it was made) is made anew, for
  // this user alone.
  const platform::FileHandle made = host.HoldPrivateFolder(folder / "missing", &held);
  EXPECT_GT(made, 0);
  EXPECT_EQ(held, folder / "missing");
  EXPECT_EQ(fs::status(folder / "missing").permissions(), fs::perms::owner_all);
  host.Close(made);
  const std::vector<std::string> names = {"group-writable", "link",  "missing",
                                          "own",            "sticky-world-writable",
                                          "world-writable"};
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, names);  // nothing made beside them
}

// In a shared temporary directory another user may have taken the name:
// their folder, file or link stays as it is, and a folder of this user's
// own beside it is used, made for this user alone.
TEST_F(PosixFilesTest, ANameTakenByAnotherUserIsPassedOver) {
  ASSERT_EQ(std::system(("id -u > '" + (elsewhere / "uid") + "'").c_str()), 0);
  std::string uid = ReadWholeFile(elsewhere / "uid");
  uid.erase(uid.find_last_not_of("\n") + 1);
  fs::remove(elsewhere / "uid");
  const std::string theirs = folder / "theirs";
  const std::string file = folder / "file";
  const std::string link = folder / "link";
  fs::create_directory(theirs);
  WriteWholeFile(file, "their file");
  fs::create_symlink(elsewhere.path(), link);
  if (std::system(("chown -h 65534:65534 '" + theirs + "' '" + file + "' '" + link +
                   "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot give files to another user here";
  }
  for (const std::string& taken : {theirs, file, link}) {
    platform::Path held;
    const platform::FileHandle hold = host.HoldPrivateFolder(taken, &held);
    ASSERT_GT(hold, 0) << taken;
    EXPECT_EQ(held, taken + "-" + uid);
    EXPECT_EQ(fs::status(held).permissions(), fs::perms::owner_all);
    host.Close(hold);
  }
  EXPECT_EQ(ReadWholeFile(file), "their file");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  // Their folder under the user's own name as well: a fresh one beside it.
  const std::string blocked = folder / "blocked";
  fs::create_directory(blocked);
  fs::create_directory(blocked + "-" + uid);
  ASSERT_EQ(std::system(("chown 65534:65534 '" + blocked + "' '" + blocked + "-" + uid + "'")
                            .c_str()),
            0);
  platform::Path held;
  const platform::FileHandle hold = host.HoldPrivateFolder(blocked, &held);
  ASSERT_GT(hold, 0);
  EXPECT_EQ(held.compare(0, blocked.size() + uid.size() + 2, blocked + "-" + uid + "-"), 0)
      << held;
  EXPECT_EQ(held.size(), blocked.size() + uid.size() + 8);
  host.Close(hold);
}

// Once held, the folder is reached through its descriptor: a folder renamed
// away and another put in its place change nothing, until the hold ends.
TEST_F(PosixFilesTest, EntriesAreReachedThroughTheHeldFolder) {
  const std::string staging = folder / "staging";
  const std::string moved = folder / "moved";
  fs::create_directory(staging);
  fs::permissions(staging, fs::perms::owner_all);
  WriteWholeFile(staging + "/old.txt", "ours");
  platform::Path held;
  const platform::FileHandle hold = host.HoldPrivateFolder(staging, &held);
  ASSERT_GT(hold, 0);

  fs::rename(staging, moved);
  fs::create_directory(staging);
  WriteWholeFile(staging + "/Readme.txt", "planted");
  WriteWholeFile(staging + "/old.txt", "planted");

  const platform::FileHandle out = host.Create(staging + "/Readme.txt");
  ASSERT_GT(out, 0);
  EXPECT_EQ(host.Write(out, "staged", 6), 6);
  host.Close(out);
  const platform::FileHandle in = host.OpenReadDenyWrite(staging + "/old.txt");
  ASSERT_GT(in, 0);
  char buffer[16];
  EXPECT_EQ(host.Read(in, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ours");
  host.Close(in);
  host.DeleteFile(staging + "/old.txt");

  EXPECT_EQ(ReadWholeFile(moved + "/Readme.txt"), "staged");
  EXPECT_FALSE(fs::exists(moved + "/old.txt"));
  EXPECT_EQ(ReadWholeFile(staging + "/Readme.txt"), "planted");
  EXPECT_EQ(ReadWholeFile(staging + "/old.txt"), "planted");

  // A path deeper down is no entry of the held folder: it goes by its path.
  fs::create_directory(staging + "/sub");
  const platform::FileHandle deeper = host.Create(staging + "/sub/x");
  ASSERT_GT(deeper, 0);
  host.Close(deeper);
  EXPECT_TRUE(fs::exists(staging + "/sub/x"));

  host.Close(hold);
  host.DeleteFile(staging + "/Readme.txt");
  EXPECT_FALSE(fs::exists(staging + "/Readme.txt"));
  EXPECT_EQ(ReadWholeFile(moved + "/Readme.txt"), "staged");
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
