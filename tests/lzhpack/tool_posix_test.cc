// The lzhpack tool on POSIX hosts, where outputs come in more kinds: a
// device made with mknod, a FIFO, symbolic links, a file of mode 0600 owned
// by someone else; the input under another name; terminals; runs
// interrupted by SIGINT, SIGTERM and SIGHUP; a full disk; a folder that may
// not be written. What needs root (mknod, mount, another user) is skipped
// where it cannot be done.
#include <cstdlib>
#include <string>
#include <vector>

#include "packer/container_writer.h"
#include "tests/lzhpack/tool_fixture.h"

namespace {

using namespace lzhpack_test;

class LzhpackPosix : public ToolTest {
 protected:
  // "in" with some text and "packed" its container.
  Bytes MakeInput(std::size_t size = 40000) {
    const Bytes input = Text(size, 31);
    WriteFile(Path("in"), input);
    EXPECT_EQ(Run("compress in packed"), 0) << Stderr();
    return input;
  }
  bool Root() { return Shell("test \"$(id -u)\" = 0") == 0; }
};

TEST_F(LzhpackPosix, AnExistingDeviceIsWrittenAsItIs) {
  MakeInput();
  if (Shell("mknod null c 1 3 2>/dev/null") != 0) GTEST_SKIP() << "mknod needs root";
  for (const char* arguments : {"compress in null", "expand packed null", "compress - null < in"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(arguments), 0) << Stderr();
    EXPECT_TRUE(fs::is_character_file(Path("null")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"in", "null", "packed"}));
  }
}

TEST_F(LzhpackPosix, AFifoIsWrittenAsItIs) {
  const Bytes input = MakeInput();
  ASSERT_EQ(Shell("mkfifo fifo"), 0);
  for (const char* command : {"compress in fifo", "expand packed fifo"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Shell("cat fifo > \"$AUX/got\" & \"$LZHPACK\" " + std::string(command) +
                    " 2> stderr; status=$?; wait; exit $status"),
              0)
        << Stderr();
    EXPECT_TRUE(ReadFile(Aux("got")) == (command[0] == 'c' ? ReadFile(Path("packed")) : input));
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "in", "packed"}));
  }
}

TEST_F(LzhpackPosix, ASymbolicLinkLeadsToTheFileThatIsReplaced) {
  const Bytes input = MakeInput();
  fs::create_directories(Path("sub"));
  WriteFile(Path("sub/real"), Bytes{'o', 'l', 'd'});
  fs::create_symlink("sub/real", Path("link"));
  fs::create_symlink("link", Path("chain"));
  fs::create_symlink("sub/nothing", Path("dangling"));

  ASSERT_EQ(Run("compress in link"), 0) << Stderr();
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_EQ(fs::read_symlink(Path("link")), "sub/real");
  EXPECT_TRUE(ReadFile(Path("sub/real")) == ReadFile(Path("packed")));

  ASSERT_EQ(Run("expand packed chain"), 0) << Stderr();
  EXPECT_TRUE(fs::is_symlink(Path("chain")));
  EXPECT_TRUE(ReadFile(Path("sub/real")) == input);

  // A link to nothing is not written through.
  EXPECT_EQ(Run("compress in dangling"), 1);
  EXPECT_NE(Stderr().find("cannot write output 'dangling': cannot follow its symbolic link: "
                          "No such file or directory"),
            std::string::npos)
      << Stderr();
  EXPECT_TRUE(fs::is_symlink(Path("dangling")));

  EXPECT_EQ(Names(), (std::vector<std::string>{"chain", "dangling", "in", "link", "packed", "sub"}));
  EXPECT_EQ(fs::directory_iterator(Path("sub"))->path().filename(), "real");
}

TEST_F(LzhpackPosix, AReplacedFileKeepsItsModeAndOwner) {
  MakeInput();
  WriteFile(Path("private"), Bytes{'o', 'l', 'd'});
  fs::permissions(Path("private"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Run("expand packed private"), 0) << Stderr();
  EXPECT_EQ(fs::status(Path("private")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // A new file gets what the mask leaves of 0666.
  ASSERT_EQ(Shell("umask 027 && \"$LZHPACK\" expand packed new"), 0);
  EXPECT_EQ(fs::status(Path("new")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  if (!Root()) GTEST_SKIP() << "keeping another user's ownership needs root";
  ASSERT_EQ(Shell("chown 65534:65534 private && chmod 640 private"), 0);
  ASSERT_EQ(Run("compress in private"), 0) << Stderr();
  EXPECT_EQ(Shell("test \"$(stat -c %u:%g:%a private)\" = 65534:65534:640"), 0);
}

TEST_F(LzhpackPosix, TheInputUnderAnotherNameIsRefused) {
  const Bytes input = MakeInput();
  fs::create_hard_link(Path("in"), Path("hard"));
  fs::create_symlink("in", Path("soft"));
  for (const char* arguments :
       {"compress in hard", "compress in soft", "compress soft in", "compress in - >> hard"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(arguments), 1);
    EXPECT_NE(Stderr().find(": it is the input "), std::string::npos) << Stderr();
    EXPECT_TRUE(ReadFile(Path("in")) == input);
    EXPECT_EQ(Names(), (std::vector<std::string>{"hard", "in", "packed", "soft"}));
  }
}

TEST_F(LzhpackPosix, CompressedDataMeetsATerminalOnlyWithForce) {
  MakeInput();
  // script gives the tool a terminal for all three standard streams.
  const std::string on_terminal = "script -qec '\"$LZHPACK\" ";
  EXPECT_EQ(Shell(on_terminal + "compress in -' /dev/null > \"$AUX/said\""), 1);
  EXPECT_NE(Text(Aux("said")).find("compressed data not written to a terminal"), std::string::npos)
      << Text(Aux("said"));
  EXPECT_EQ(Shell(on_terminal + "compress --force in -' /dev/null > /dev/null"), 0);

  EXPECT_EQ(Shell(on_terminal + "expand - out' /dev/null < /dev/null > \"$AUX/said\""), 1);
  EXPECT_NE(Text(Aux("said")).find("compressed data not read from a terminal"), std::string::npos)
      << Text(Aux("said"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"in", "packed"}));
}

// A run killed in the middle by a signal: its temporary file is gone, the
// folder and $TMPDIR are as they were, and the status says which signal.
TEST_F(LzhpackPosix, InterruptedRunsLeaveNothingBehind) {
  const Bytes input = MakeInput(400000);
  WriteFile(Path("big"), Text(16000000, 32));  // seconds of --best
  const Bytes noise = RandomBytes(3000000, 33);
  const Bytes container = lzh::WriteContainer(noise.data(), noise.size());
  WriteFile(Aux("container"), container);
  WriteFile(Aux("text"), input);

  const struct {
    const char* name;
    const char* arguments;  // for the tool
    const char* feed;       // a file in $AUX, fed in part through a pipe that stays open
    const char* wait_for;   // find's test for the temporary file, or "" for none
  } runs[] = {
      {"a long compress --best", "compress --best big out", "", "-name 'out.lzhpack-*'"},
      {"compress of a stream", "compress - out", "text", "-name 'out.lzhpack-*'"},
      {"expand of a stream", "expand - out", "container", "-name 'out.lzhpack-*' -size +0c"},
      {"compress, standard streams", "compress - -", "text", ""},
      {"expand, standard streams", "expand - -", "container", ""},
  };
  const struct {
    const char* name;
    int number;
  } signals[] = {{"INT", 2}, {"TERM", 15}, {"HUP", 1}};

  const auto before = Names();
  for (const auto& run : runs) {
    for (const auto& signal : signals) {
      SCOPED_TRACE(std::string(run.name) + ", SIG" + signal.name);
      fs::remove_all(Aux("tmp"));
      fs::create_directories(Aux("tmp"));
      const std::string feed = run.feed;
      // Job control gives the background jobs the default signal handling.
      std::string script = "set -m\nexec 2> /dev/null\n";
      if (!feed.empty()) {
        script +=
            "rm -f \"$AUX/feed\"; mkfifo \"$AUX/feed\"\n"
            "{ head -c 2000000 \"$AUX/" + feed + "\"; sleep 60; } > \"$AUX/feed\" &\n"
            "feeder=$!\n";
      }
      script += std::string("TMPDIR=\"$AUX/tmp\" \"$LZHPACK\" ") + run.arguments +
                (feed.empty() ? " < /dev/null" : " < \"$AUX/feed\"") + " > /dev/null 2> \"$AUX/err\" &\n"
                "tool=$!\n";
      if (*run.wait_for != '\0') {
        script += std::string("for i in $(seq 400); do\n"
                              "  [ -n \"$(find . ") + run.wait_for + ")\" ] && break\n"
                  "  sleep 0.05\n"
                  "done\n";
      }
      script += std::string("sleep 0.3\n"
                            "kill -") + signal.name + " $tool\n"
                "wait $tool\n"
                "status=$?\n" +
                (feed.empty() ? "" : "kill -- -$feeder 2> /dev/null\n") +
                "exit $status\n";
      EXPECT_EQ(Shell(script), 128 + signal.number) << Text(Aux("err"));
      EXPECT_EQ(Names(), before);
      EXPECT_TRUE(fs::is_empty(Aux("tmp")));
    }
  }
}

// Unmounts what the test mounted, however it ends.
class Mount {
 public:
  explicit Mount(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    mounted_ = std::system(("mount -t tmpfs -o size=1m lzhpack-test \"" + at.string() +
                            "\" 2> /dev/null").c_str()) == 0;
  }
  ~Mount() {
    if (mounted_) (void)std::system(("umount \"" + at_.string() + "\"").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(LzhpackPosix, AFullDiskGivesTheReasonAndLeavesNothing) {
  const Bytes noise = RandomBytes(3000000, 34);
  WriteFile(Path("in"), noise);
  ASSERT_EQ(Run("compress in packed"), 0) << Stderr();
  Mount disk(Path("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";

  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"expand packed disk/out", "Lzrw1 : ERROR WRITING TO 'disk/out' ! (No space left on device)"},
      {"compress in disk/out", "cannot write output 'disk/out': No space left on device"},
      {"expand packed - > disk/out",
       "Lzrw1 : ERROR WRITING TO standard output ! (No space left on device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run(c.arguments), 1);
    EXPECT_EQ(Stderr(), std::string("lzhpack: ") + c.message + "\n");
    fs::remove(Path("disk/out"));  // made by the shell for standard output
    EXPECT_TRUE(fs::is_empty(Path("disk")));
  }

  // Nothing goes to the temporary folder: a full one changes nothing.
  ASSERT_EQ(Shell("head -c 2000000 /dev/zero > disk/filler 2> /dev/null; test -s disk/filler"), 0);
  ASSERT_EQ(Run("expand - - < packed > out"), 0) << Stderr();
  EXPECT_TRUE(ReadFile(Path("out")) == noise);
}

TEST_F(LzhpackPosix, AFolderThatMayNotBeWrittenGivesTheReason) {
  MakeInput();
  fs::create_directories(Path("locked"));
  fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  // Root may write anywhere: run as nobody then, who must reach the folder.
  const std::string as = Root() ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  if (!as.empty() && Shell(as + "test -r in -a -x .") != 0) {
    GTEST_SKIP() << "another user cannot reach the test folder";
  }
  for (const char* command : {"compress in locked/out", "expand packed locked/out"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Shell(as + "\"$LZHPACK\" " + command + " 2> stderr"), 1);
    EXPECT_EQ(Stderr(), "lzhpack: cannot create output 'locked/out': Permission denied\n");
    EXPECT_TRUE(fs::is_empty(Path("locked")));
  }
}

}  // namespace
