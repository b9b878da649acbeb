// The host's files, folders, temporary directory and memory: replacement of
// an existing file, read-only files, no sharing between openers, counts of
// reads and writes, and the temporary-directory call's size contract.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "path_separator.h"
#include "platform/platform.h"
#include "tests/support/recording_platform.h"
#include "tests/support/test_folder.h"

namespace {

using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

// The host's path separator, for joining names by hand where a plain std::string stands on the
// left of the join.
constexpr char S = platform::kPathSeparator;

// Each test gets the default host and a TestFolder of its own; paths inside it are built as folder
// / name.
class FilesTest : public ::testing::Test {
 protected:
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
};

// Create must cut an existing file to nothing: of the 100 bytes of 'o', none is left behind the 3
// new bytes, so the file reads "new" and not "new" followed by 97 'o's.
TEST_F(FilesTest, CreateReplacesALongerFile) {
  const std::string path = folder / "file.bin";
  WriteWholeFile(path, std::string(100, 'o'));
  const platform::FileHandle file = host.Create(path);
  ASSERT_GT(file, 0);
  EXPECT_EQ(host.Write(file, "new", 3), 3);
  host.Close(file);
  EXPECT_EQ(ReadWholeFile(path), "new");
}

// On a read-only file, Create fails with a negative handle and must not empty the file on the way.
TEST_F(FilesTest, CreateRefusesAReadOnlyFileAndLeavesIt) {
  const std::string path = folder / "read-only.txt";
  WriteWholeFile(path, "keep me");
  platform_testing::SetReadOnly(path, true);
  EXPECT_LT(host.Create(path), 0);
  EXPECT_EQ(ReadWholeFile(path), "keep me");
  // Reading it is fine.
  const platform::FileHandle file = host.OpenRead(path);
  EXPECT_GT(file, 0);
  host.Close(file);
}

// An open handle shuts out every other opener. While the reader holds the file, Create (which
// would truncate it) and a second OpenRead both fail. The same holds while a writer holds it.
TEST_F(FilesTest, NoSharingWhileAFileIsOpen) {
  const std::string path = folder / "busy.bin";
  WriteWholeFile(path, "in use");

  const platform::FileHandle reader = host.OpenRead(path);
  ASSERT_GT(reader, 0);
  EXPECT_LT(host.Create(path), 0);    // would cut the file that is being read
  EXPECT_LT(host.OpenRead(path), 0);
  host.Close(reader);
  EXPECT_EQ(ReadWholeFile(path), "in use");

  const platform::FileHandle writer = host.Create(path);
  ASSERT_GT(writer, 0);
  EXPECT_LT(host.Create(path), 0);
  EXPECT_LT(host.OpenRead(path), 0);
  host.Close(writer);

  // Closed: free again.
  const platform::FileHandle again = host.OpenRead(path);
  EXPECT_GT(again, 0);
  host.Close(again);
}

// OpenReadDenyWrite admits other deny-write readers but blocks Create. Writing through it returns
// -1. Read returns 11, the length of "the program", although the buffer has room for 16.
TEST_F(FilesTest, AFileHeldAgainstWritingCanBeReadButNotReplaced) {
  const std::string path = folder / "program.exe";
  WriteWholeFile(path, "the program");
  const platform::FileHandle held = host.OpenReadDenyWrite(path);
  ASSERT_GT(held, 0);
  EXPECT_LT(host.Create(path), 0);
  // Others may read it (and start it) as well.
  const platform::FileHandle second = host.OpenReadDenyWrite(path);
  EXPECT_GT(second, 0);
  host.Close(second);
  char buffer[16];
  EXPECT_EQ(host.Read(held, buffer, sizeof buffer), 11);
  EXPECT_EQ(std::string(buffer, 11), "the program");
  EXPECT_EQ(host.Write(held, "x", 1), -1);
  host.Close(held);
  EXPECT_EQ(ReadWholeFile(path), "the program");

  // A missing file and a folder both give negative handles.
  EXPECT_LT(host.OpenReadDenyWrite(folder / "missing"), 0);
  EXPECT_LT(host.OpenReadDenyWrite(folder.path()), 0);  // a folder
}

// HoldPrivateFolder reports the held path through its second argument, here equal to sub. Files
// can still be made inside the held folder. Called on a plain file, it fails and leaves the file's
// content as it was.
TEST_F(FilesTest, AFolderItMadeIsHeldUnderItsNameAndAFileIsNot) {
  const std::string sub = folder / "sub";
  ASSERT_TRUE(host.CreateFolder(sub));
  platform::Path held;
  const platform::FileHandle hold = host.HoldPrivateFolder(sub, &held);
  ASSERT_GT(hold, 0);
  EXPECT_EQ(held, sub);
  const platform::FileHandle file = host.Create(sub + S + "inside.txt");
  ASSERT_GT(file, 0);
  host.Close(file);
  EXPECT_EQ(ReadWholeFile(sub + S + "inside.txt"), "");
  host.Close(hold);

  WriteWholeFile(folder / "file", "x");
  EXPECT_LT(host.HoldPrivateFolder(folder / "file", &held), 0);
  EXPECT_EQ(ReadWholeFile(folder / "file"), "x");
}

TEST_F(FilesTest, OpenFailuresGiveNegativeHandles) {
  EXPECT_LT(host.OpenRead(folder / "missing"), 0);
  EXPECT_LT(host.Create(folder / "no-folder" + platform::kPathSeparator + "file"), 0);
  EXPECT_LT(host.Create(folder.path()), 0);  // a folder
}

// The 10 bytes are read back 8 at a time: 8, then 2, then 0 at end of file, and 0 again on a
// further read. Handle -1 makes both Read and Write return -1.
TEST_F(FilesTest, ReadAndWriteReportCounts) {
  const std::string path = folder / "counts.bin";
  const platform::FileHandle out = host.Create(path);
  ASSERT_GT(out, 0);
  EXPECT_EQ(host.Write(out, "0123456789", 10), 10);
  EXPECT_EQ(host.Write(out, "", 0), 0);
  host.Flush(out);
  host.Close(out);

  const platform::FileHandle in = host.OpenRead(path);
  ASSERT_GT(in, 0);
  // Flush on a read handle must not spoil the reads that follow.
  host.Flush(in);  // a read handle: nothing to flush, and it stays usable
  char buffer[8];
  EXPECT_EQ(host.Read(in, buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(host.Read(in, buffer, 8), 2);
  EXPECT_EQ(host.Read(in, buffer, 8), 0);  // end of file
  EXPECT_EQ(host.Read(in, buffer, 8), 0);
  EXPECT_EQ(host.Write(in, "x", 1), -1);   // opened for reading only
  host.Close(in);
  EXPECT_EQ(ReadWholeFile(path), "0123456789");

  EXPECT_EQ(host.Read(-1, buffer, 1), -1);
  EXPECT_EQ(host.Write(-1, "x", 1), -1);
}

TEST_F(FilesTest, DeleteFileRemovesIt) {
  const std::string path = folder / "gone.bin";
  WriteWholeFile(path, "x");
  // DeleteFile returns nothing, so the test can only check the file's absence, and a second delete
  // of the missing file must simply return.
  host.DeleteFile(path);
  EXPECT_FALSE(platform_testing::FileExists(path));
  host.DeleteFile(path);  // missing: nothing reported
}

TEST_F(FilesTest, FoldersAreTestedAndCreated) {
  const std::string sub = folder / "sub";
  EXPECT_TRUE(host.IsFolder(folder.path()));
  EXPECT_FALSE(host.IsFolder(sub));
  EXPECT_TRUE(host.CreateFolder(sub));
  EXPECT_TRUE(host.IsFolder(sub));
  // CreateFolder on a folder that already exists returns false.
  EXPECT_FALSE(host.CreateFolder(sub));
  WriteWholeFile(folder / "file", "x");
  EXPECT_FALSE(host.IsFolder(folder / "file"));
  platform_testing::LetGoOfMadeFolders(host, sub);
}

// A buffer that is too small gets back the size needed, terminating zero included. With exactly
// that size the call returns the length without the zero (needed - 1), and the path ends in the
// separator.
TEST(TempPathTest, FollowsTheSizeContract) {
  platform::Platform& host = *platform::Platform::Default();
  char tiny[2] = {'?', '?'};
  const std::uint32_t needed = host.GetTempPath(sizeof tiny, tiny);
  ASSERT_GT(needed, 2u);
  std::vector<char> buffer(needed, '?');
  const std::uint32_t length = host.GetTempPath(needed, buffer.data());
  EXPECT_EQ(length, needed - 1);
  const std::string path(buffer.data());
  EXPECT_EQ(path.size(), length);
  EXPECT_EQ(path.back(), platform::kPathSeparator);
}

// GetMemory(0) gives null and FreeMemory(nullptr) is harmless. The first and last bytes of the
// 32784-byte block are written to show that the whole block is usable.
TEST(MemoryTest, ZeroBytesGiveNullAndNullFreesNothing) {
  platform::Platform& host = *platform::Platform::Default();
  EXPECT_EQ(host.GetMemory(0), nullptr);
  host.FreeMemory(nullptr);
  auto* block = static_cast<char*>(host.GetMemory(32784));
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  block[32783] = 2;
  host.FreeMemory(block);
}

}  // namespace
