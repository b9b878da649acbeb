// The POSIX flush: it forces a handle's written bytes to the disk, and does
// nothing for a handle opened for reading only, as on Windows. The test
// program's own fsync stands in for the C library's and counts the calls.
#include <string>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/support/test_folder.h"

namespace {
int fsync_calls = 0;
}  // namespace

extern "C" int fsync(int) {
  ++fsync_calls;
  return 0;
}

namespace {

using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

TEST(PosixFlushTest, SyncsAWriteHandleOnly) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  const std::string path = folder / "Setup.ex_";
  WriteWholeFile(path, "freshly written");

  fsync_calls = 0;
  const platform::FileHandle in = host.OpenRead(path);
  ASSERT_GT(in, 0);
  host.Flush(in);
  EXPECT_EQ(fsync_calls, 0) << "a read handle forced the file to disk";
  char byte;
  EXPECT_EQ(host.Read(in, &byte, 1), 1);  // still usable
  host.Close(in);

  const platform::FileHandle out = host.Create(folder / "Setup.exe");
  ASSERT_GT(out, 0);
  EXPECT_EQ(host.Write(out, "x", 1), 1);
  host.Flush(out);
  EXPECT_EQ(fsync_calls, 1);
  host.Close(out);

  host.Flush(0);
  host.Flush(-1);
  EXPECT_EQ(fsync_calls, 1);
  EXPECT_EQ(ReadWholeFile(path), "freshly written");
}

}  // namespace
