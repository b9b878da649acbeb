// The launcher as a process among others that reach its temporary directory
// first or at the same time: another user's folder, file or link under the
// staging folder's name, another user renaming names while it runs, and a
// next stage that cannot start. These need root (to act as another user
// with setpriv, or to mount a file system) and are skipped without it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/launcher/process_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_testing::LauncherProcessTest;
using launcher_testing::Outcome;
using launcher_testing::Quoted;
using platform_testing::FileExists;
using platform_testing::ReadWholeFile;
using platform_testing::WriteWholeFile;

const std::string kAsOther = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

class HostileFolderTest : public LauncherProcessTest {
 protected:
  void SetUp() override {
    if (std::system("test \"$(id -u)\" = 0 && command -v setpriv >/dev/null") != 0) {
      GTEST_SKIP() << "needs root and setpriv";
    }
    ASSERT_EQ(std::system(("id -u > " + Quoted(scratch / "uid")).c_str()), 0);
    uid = ReadWholeFile(scratch / "uid");
    uid.erase(uid.find_last_not_of('\n') + 1);
    own = staging + "-" + uid;
  }

  // Runs the shell commands as the other user (uid 65534).
  int AsOther(const std::string& commands) {
    const std::string script = scratch / "as-other.sh";
    WriteWholeFile(script, commands + "\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::others_read);
    return std::system((kAsOther + "sh " + Quoted(script)).c_str());
  }

  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every row staged in folder, and the next stage ran there and found them.
  void ExpectStagedAndStartedIn(const std::string& folder) const {
    for (std::size_t row = 1; row <= 33; ++row) {
      EXPECT_TRUE(ReadWholeFile(folder + "/" + launcher::PayloadManifest[row - 1].FileName) ==
                  Payload(row))
          << folder << " row " << row;
    }
    EXPECT_NE(NextStageLog(folder).find("\nresult: 33 of 33 listed files present\n"),
              std::string::npos)
        << folder;
  }

  std::string uid;
  std::string own;  // the staging folder's name with the user id
};

// Another user has made the staging folder first in a shared (sticky)
// temporary folder, with a link to a file of ours and a program of theirs in
// it: their folder is left as it is, and the run goes on in a folder of our
// own beside it.
TEST_F(HostileFolderTest, AFolderPlantedByAnotherUserIsPassedOver) {
  fs::permissions(temp.path(), fs::perms::all | fs::perms::sticky_bit);
  const std::string victim = scratch / "victim.txt";
  WriteWholeFile(victim, "the victim's own text");
  const std::string marks = scratch / "marks";
  fs::create_directory(marks);
  fs::permissions(marks, fs::perms::all);
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_exec);
  ASSERT_EQ(AsOther("mkdir -m 777 " + Quoted(staging) + " && ln -s " + Quoted(victim) + " " +
                    Quoted(staging + "/Readme.txt") + " && printf '#!/bin/sh\\ntouch " +
                    marks + "/planted-ran\\n' > " + Quoted(staging + "/Setup.exe") +
                    " && chmod 777 " + Quoted(staging + "/Setup.exe")),
            0);

  const Outcome outcome = Run(LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  EXPECT_EQ(outcome.error, "");
  ExpectStagedAndStartedIn(own);
  EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);

  EXPECT_EQ(ReadWholeFile(victim), "the victim's own text");
  EXPECT_EQ(Names(staging), (std::vector<std::string>{"Readme.txt", "Setup.exe"}));
  EXPECT_FALSE(FileExists(marks + "/planted-ran"));
}

// One user's run leaves the folder of the fixed name behind, theirs; every
// other user (root too) can still run, in a folder of their own, and the
// first user goes on using theirs.
TEST_F(HostileFolderTest, AnotherUsersRunDoesNotBlockThisOne) {
  fs::permissions(temp.path(), fs::perms::all | fs::perms::sticky_bit);
  const Outcome theirs = RunIn(temp.path(), temp.path(), LAUNCHER_EXE, "", kAsOther);
  ASSERT_EQ(theirs.exit_code, 0) << theirs.error;
  ASSERT_NE(NextStageLog(staging), "");

  const Outcome ours = Run(LAUNCHER_EXE);
  EXPECT_EQ(ours.exit_code, 0) << ours.error;
  ExpectStagedAndStartedIn(own);

  fs::remove(staging + "/SetupDemo.log");
  const Outcome again = RunIn(temp.path(), temp.path(), LAUNCHER_EXE, "", kAsOther);
  EXPECT_EQ(again.exit_code, 0) << again.error;
  EXPECT_NE(NextStageLog(staging), "") << "their own folder was not used again";
}

// Root runs with TMPDIR in a folder that another user owns (a user's TMPDIR
// kept after su), while that user swaps the staging folder's name, over and
// over, with a folder of theirs holding their own program, and with a link
// to a folder of root's. Whatever name leads where at each moment, root never
// starts their program and never writes into either of the two.
TEST_F(HostileFolderTest, NamesSwappedWhileItRunsNeverLeadElsewhere) {
  const std::string parent = temp / "theirs";
  const std::string marks = scratch / "marks";
  const std::string root_folder = scratch / "roots";
  fs::create_directory(parent);
  fs::create_directory(marks);
  fs::create_directory(root_folder);
  fs::permissions(marks, fs::perms::all);
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_exec);
  WriteWholeFile(root_folder + "/Readme.txt", "root's own text");
  WriteWholeFile(root_folder + "/roots.tag", "");
  fs::permissions(root_folder, fs::perms::owner_all);
  ASSERT_EQ(std::system(("chown 65534:65534 " + Quoted(parent)).c_str()), 0);
  const std::string decoy = parent + "/decoy";
  const std::string link = parent + "/link";
  ASSERT_EQ(AsOther("mkdir " + Quoted(decoy) + " && touch " + Quoted(decoy + "/decoy.tag") +
                    " && printf '#!/bin/sh\\ntouch " + marks + "/planted-ran\\n' > " +
                    Quoted(decoy + "/Setup.exe") + " && chmod 755 " +
                    Quoted(decoy + "/Setup.exe") + " && ln -s " + Quoted(root_folder) + " " +
                    Quoted(link)),
            0);

  const std::string name = parent + "/Inst-Setup_Velmora9_Win64";
  const std::string stop = marks + "/stop";
  const std::string done = marks + "/done";
  ASSERT_EQ(AsOther(std::string(SWAP_NAMES_EXE) + " " + Quoted(name) + " " + Quoted(stop) + " " +
                    Quoted(done) + " 60 " + Quoted(decoy) + " " + Quoted(link) +
                    " </dev/null >/dev/null 2>&1 &"),
            0);
  int succeeded = 0;
  for (int run = 0; run < 40; ++run) {
    const Outcome outcome = RunIn(scratch.path(), parent, LAUNCHER_EXE);
    EXPECT_TRUE(outcome.exit_code == 0 || outcome.exit_code == 1) << outcome.exit_code;
    if (outcome.exit_code == 0) ++succeeded;
    if (outcome.exit_code == 1) std::printf("%s", outcome.error.c_str());
  }
  WriteWholeFile(stop, "");
  for (int i = 0; i < 200 && !FileExists(done); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(FileExists(done));
  std::printf("%d of 40 runs succeeded while the names were swapped %s times\n", succeeded,
              ReadWholeFile(done).c_str());
  EXPECT_GT(succeeded, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // next stages still running

  EXPECT_FALSE(FileExists(marks + "/planted-ran"));
  EXPECT_EQ(Names(root_folder), (std::vector<std::string>{"Readme.txt", "roots.tag"}));
  EXPECT_EQ(ReadWholeFile(root_folder + "/Readme.txt"), "root's own text");
  // Their folder, wherever the swaps left it, holds only what they put in.
  for (const std::string& place : {name, decoy, link}) {
    if (!fs::is_symlink(place) && FileExists(place + "/decoy.tag")) {
      EXPECT_EQ(Names(place), (std::vector<std::string>{"Setup.exe", "decoy.tag"}));
    }
  }
}

// In a shared (sticky) temporary folder another user makes and removes the
// staging folder's name and the name of root's own beside it, over and
// over. Whatever the names hold at each moment, every run of root's stages
// in a folder of its own and starts its next stage there: what another user
// does never ends a run with the report.
TEST_F(HostileFolderTest, NamesMadeAndRemovedByAnotherUserNeverStopARun) {
  fs::permissions(temp.path(), fs::perms::all | fs::perms::sticky_bit);
  const std::string marks = scratch / "marks";
  fs::create_directory(marks);
  fs::permissions(marks, fs::perms::all);
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_exec);
  const std::string stop = marks + "/stop";
  const std::string done = marks + "/done";
  ASSERT_EQ(AsOther(std::string(FLIP_NAMES_EXE) + " " + Quoted(stop) + " " + Quoted(done) +
                    " 120 " + Quoted(staging) + " " + Quoted(own) +
                    " </dev/null >/dev/null 2>&1 &"),
            0);
  // Root's folders of earlier runs go, so that every run meets the race.
  const auto roots_folders = [&] {
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      const std::string path = entry.path().string();
      if (path.rfind(staging, 0) == 0 && fs::is_directory(fs::symlink_status(path)) &&
          ReadWholeFile(path + "/Setup.lst") != "<missing>") {
        folders.push_back(path);
      }
    }
    return folders;
  };
  constexpr int kRuns = 100;
  int started = 0;
  for (int run = 0; run < kRuns; ++run) {
    for (const std::string& folder : roots_folders()) fs::remove_all(folder);
    const Outcome outcome = Run(LAUNCHER_EXE);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    std::string log;
    for (int i = 0; i < 200 && log.empty(); ++i) {
      for (const std::string& folder : roots_folders()) {
        const std::string text = ReadWholeFile(folder + "/SetupDemo.log");
        if (text.find("\nresult: ") != std::string::npos) log = text;
      }
      if (log.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (log.find("\nresult: 33 of 33 listed files present\n") != std::string::npos) ++started;
  }
  WriteWholeFile(stop, "");
  for (int i = 0; i < 200 && !FileExists(done); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(FileExists(done));
  std::printf("%d of %d runs started their next stage while another user made the names %ld "
              "times\n",
              started, kRuns, std::stol(ReadWholeFile(done)));
  EXPECT_EQ(started, kRuns);
  EXPECT_GT(std::stol(ReadWholeFile(done)), 0);
  for (const std::string& folder : roots_folders()) fs::remove_all(folder);
  wait_for_next_stage = false;
}

// Running as root, a temporary folder on a file system that another
// process serves (here a FUSE mount, bindfs) is no place to stage: what is
// compared there need not be what is started. The run goes on in root's own
// folder under /tmp, and nothing is staged on the mount.
TEST_F(HostileFolderTest, AFileSystemServedByOthersGivesWayToTmp) {
  const std::string source = scratch / "served";
  const std::string mount = scratch / "mount";
  fs::create_directory(source);
  fs::create_directory(mount);
  if (std::system(("bindfs " + Quoted(source) + " " + Quoted(mount) + " 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "cannot mount a FUSE file system here (bindfs)";
  }
  const std::string fallback = "/tmp/Inst-Setup_Velmora9_Win64-" + uid;
  fs::remove_all(fallback);

  const Outcome outcome = RunIn(scratch.path(), mount, LAUNCHER_EXE);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  EXPECT_EQ(outcome.error, "");
  ExpectStagedAndStartedIn(fallback);
  const std::string on_mount = mount + "/Inst-Setup_Velmora9_Win64";
  EXPECT_TRUE(!fs::exists(on_mount) || fs::is_empty(on_mount));

  EXPECT_EQ(std::system(("umount " + Quoted(mount)).c_str()), 0);
  fs::remove_all(fallback);
  wait_for_next_stage = false;
}

// A next stage that cannot be started is a failure, reported, with exit
// code 1: a temporary folder on a file system that runs no programs, or no
// descriptor left for the start.
TEST_F(HostileFolderTest, ANextStageThatCannotStartEndsInTheReport) {
  wait_for_next_stage = false;
  const std::string noexec = scratch / "noexec";
  fs::create_directory(noexec);
  const bool mounted =
      std::system(("mount -t tmpfs -o noexec,size=16m tmpfs " + Quoted(noexec) + " 2>/dev/null")
                      .c_str()) == 0;
  const struct {
    const char* name;
    std::string tmpdir;
    std::string setup;
  } cases[] = {
      {"noexec", noexec, ""},
      // Descriptors 0 to 2, the lock between runs, the folder and the held
      // program: no room for the pipe that watches the start (what the
      // caller left open, closed).
      {"descriptors", temp.path(),
       "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>&-\"; done; ulimit -n 7 &&"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "noexec" && !mounted) {
      std::printf("cannot mount a file system here: the noexec case is left out\n");
      continue;
    }
#ifdef LAUNCHER_SANITIZED
    if (std::string(c.name) == "descriptors") {
      std::printf("the sanitizers' run time needs descriptors of its own: left out\n");
      continue;
    }
#endif
    const std::string folder = c.tmpdir + "/Inst-Setup_Velmora9_Win64";
    const Outcome outcome = RunIn(scratch.path(), c.tmpdir, LAUNCHER_EXE, "", c.setup);
    EXPECT_EQ(outcome.exit_code, 1) << c.name;
    EXPECT_EQ(outcome.error.rfind("Anwendungsfehler\nException EFExecuteError im Modul "
                                  "Setup_Velmora9_Win64 bei ",
                                  0),
              0u)
        << c.name << ": " << outcome.error;
    EXPECT_NE(outcome.error.find("\nKann Datei " + folder + "/Setup.exe nicht ausführen.\n"),
              std::string::npos)
        << c.name << ": " << outcome.error;
    EXPECT_TRUE(ReadWholeFile(folder + "/Setup.exe") == ReadWholeFile(SETUP_DEMO_EXE)) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(FileExists(folder + "/SetupDemo.log")) << c.name;
  }
  if (mounted) {
    EXPECT_EQ(std::system(("umount " + Quoted(noexec)).c_str()), 0);
  }
}

}  // namespace
