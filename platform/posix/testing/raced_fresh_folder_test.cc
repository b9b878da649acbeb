// A fresh folder that another user takes between its making and its opening
// (the name of the made folder swapped for a folder of theirs): passed over
// for another fresh one. mkdtemp is wrapped at link time for this test
// program, so that the test can swap the first folder it makes. Needs root,
// to give a folder to another user.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/support/test_folder.h"

namespace {

int swaps_left = 0;                // how many folders mkdtemp still swaps
std::vector<std::string> swapped;  // the names it swapped, in order

}  // namespace

extern "C" char* __real_mkdtemp(char* name);
extern "C" char* __wrap_mkdtemp(char* name) {
  char* made = __real_mkdtemp(name);
  if (made == nullptr || swaps_left == 0) return made;
  --swaps_left;
  // Ours moved away, theirs in its place.
  const std::string path = made;
  if (rename(path.c_str(), (path + ".ours").c_str()) == 0 && mkdir(path.c_str(), 0777) == 0 &&
      chown(path.c_str(), 65534, 65534) == 0) {
    swapped.push_back(path);
  }
  return made;
}

namespace {

using platform_testing::TestFolder;

TEST(RacedFreshFolderTest, AFreshFolderTakenBeforeItIsOpenedIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
  platform::Platform& host = *platform::Platform::Default();
  TestFolder temp;
  // Another user holds the name and the name with the user id: the hold
  // makes a fresh folder beside them.
  const std::string staging = temp / "Inst-Setup_Velmora9_Win64";
  const std::string own = staging + "-" + std::to_string(geteuid());
  for (const std::string& theirs : {staging, own}) {
    ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  }

  swaps_left = 1;
  swapped.clear();
  platform::Path held;
  const platform::FileHandle folder = host.HoldPrivateFolder(staging, &held);
  swaps_left = 0;
  ASSERT_EQ(swapped.size(), 1u);
  ASSERT_GT(folder, 0) << "the run ended at the raced folder " << swapped[0];
  EXPECT_EQ(held.compare(0, own.size() + 1, own + "-"), 0) << held;
  EXPECT_NE(held, swapped[0]);
  struct stat info;
  ASSERT_EQ(stat(held.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // Theirs is left as it is.
  ASSERT_EQ(stat(swapped[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  host.Close(folder);
}

}  // namespace
