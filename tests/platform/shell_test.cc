// The POSIX shell "open": the file is made executable for its owner and
// started in the given working directory without being waited for; a held
// program and a held folder are the ones started and entered, whatever
// their names lead to by then; a file that cannot be started is reported,
// and leaves no second copy of the caller running.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

bool WaitFor(const std::string& path, const std::string& content) {
  for (int i = 0; i < 100; ++i) {
    if (ReadWholeFile(path) == content) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(ShellTest, OpenStartsTheFileDetachedInTheWorkingDirectory) {
  TestFolder folder;
  TestFolder work;
  const std::string program = folder / "program";
  // Waits until the caller has gone on: the start is not waited for.
  WriteWholeFile(program,
                 "#!/bin/sh\n"
                 "i=0; while [ ! -e go ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                 "pwd -P > started.txt\n"
                 "printf '%s' \"$#\" >> started.txt\n");
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_TRUE(platform::Platform::Default()->ShellExecute("open", program, 0, "", work.path(), 5));
  WriteWholeFile(work / "go", "");

  const std::string expected = fs::canonical(work.path()).string() + "\n0";
  EXPECT_TRUE(WaitFor(work / "started.txt", expected)) << ReadWholeFile(work / "started.txt");
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(ShellTest, AFileThatCannotStartLeavesOnlyTheCaller) {
  TestFolder folder;
  const std::string not_a_program = folder / "data.bin";
  WriteWholeFile(not_a_program, std::string("\x01\x02\x03", 3));
  const std::string marker = folder / "after-open.txt";

  platform::Platform& host = *platform::Platform::Default();
  EXPECT_FALSE(host.ShellExecute("open", not_a_program, 0, "", folder.path(), 5));
  EXPECT_FALSE(host.ShellExecute("open", folder / "missing", 0, "", folder.path(), 5));
  EXPECT_FALSE(host.ShellExecute("open", folder / "data.bin", 0, "", folder / "no-folder", 5));
  const platform::FileHandle held = host.OpenReadDenyWrite(not_a_program);
  ASSERT_GT(held, 0);
  EXPECT_FALSE(host.ShellExecute("open", not_a_program, held, "", folder.path(), 5));
  host.Close(held);
  // A child that came back from a failed start would run this line too.
  {
    std::FILE* out = std::fopen(marker.c_str(), "a");
    ASSERT_NE(out, nullptr);
    std::fputs("x", out);
    std::fclose(out);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadWholeFile(marker), "x");
}

// The program behind the held handle is started (a script too, whose
// interpreter reads it through the descriptor), in the held folder, though
// both names lead elsewhere by then.
TEST(ShellTest, TheHeldProgramIsStartedInTheHeldFolder) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder temp;
  const std::string staging = temp / "staging";
  const std::string program = staging + "/Setup.exe";
  fs::create_directory(staging);
  fs::permissions(staging, fs::perms::owner_all);
  WriteWholeFile(program, "#!/bin/sh\necho ours > ran.txt\n");
  platform::Path held_folder;
  const platform::FileHandle folder = host.HoldPrivateFolder(staging, &held_folder);
  ASSERT_GT(folder, 0);
  const platform::FileHandle held = host.OpenReadDenyWrite(program);
  ASSERT_GT(held, 0);

  fs::rename(staging, temp / "moved");
  fs::create_directory(staging);
  WriteWholeFile(program, "#!/bin/sh\necho planted > ran.txt\n");
  fs::permissions(program, fs::perms::owner_all);

  EXPECT_TRUE(host.ShellExecute("open", program, held, "", staging, 5));
  host.Close(held);
  host.Close(folder);
  EXPECT_TRUE(WaitFor(temp / "moved" + "/ran.txt", "ours\n"));
  EXPECT_EQ(ReadWholeFile(staging + "/ran.txt"), "<missing>");
}

}  // namespace
