// The lzhpack tool on POSIX hosts, where outputs come in more kinds: a
// device made with mknod, a FIFO, symbolic links (also one planted by
// another user, and /dev/stdout), hard links, read-only files and files of
// another user, replaced only with --force; the input under another name;
// terminals; runs ended by every signal that ends a process, and by a file
// size limit; write errors on standard output and closed standard streams;
// a full disk; a folder that may not be written. What needs root (mknod,
// mount, another user) is skipped where it cannot be done.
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

// A symbolic link at OUT is never written through: it stands for an
// existing OUT, which only --force replaces, and then the link itself is
// replaced (as gzip -f does), whatever it leads to.
TEST_F(LzhpackPosix, ALinkAtTheOutputIsReplacedItselfAndOnlyWithForce) {
  const Bytes input = MakeInput();
  fs::create_directories(Path("sub"));
  WriteFile(Path("sub/real"), Bytes{'o', 'l', 'd'});
  fs::create_symlink("sub/real", Path("link"));
  fs::create_symlink("link", Path("chain"));
  fs::create_symlink("sub/nothing", Path("dangling"));
  fs::create_symlink("loop", Path("loop"));
  for (const std::string name : {"link", "chain", "dangling", "loop"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run("expand packed " + name), 1);
    EXPECT_EQ(Stderr(), "lzhpack: output '" + name +
                            "' already exists as a symbolic link; not overwritten (--force "
                            "replaces the link itself)\n");
    EXPECT_TRUE(fs::is_symlink(Path(name)));
    ASSERT_EQ(Run("expand --force packed " + name), 0) << Stderr();
    EXPECT_FALSE(fs::is_symlink(Path(name)));
    EXPECT_TRUE(ReadFile(Path(name)) == input);
  }
  // What the links led to is as it was.
  EXPECT_EQ(Text(Path("sub/real")), "old");
  EXPECT_EQ(fs::directory_iterator(Path("sub"))->path().filename(), "real");

  // A link to a folder is refused as the folder is.
  fs::create_symlink("sub", Path("folder"));
  EXPECT_EQ(Run("expand --force packed folder"), 1);
  EXPECT_EQ(Stderr(), "lzhpack: cannot write output 'folder': Is a directory\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"chain", "dangling", "folder", "in", "link", "loop",
                                               "packed", "sub"}));
}

// Streams stay streams when a link names them: a device, and standard
// output as /dev/stdout, whether that is a pipe or a file.
TEST_F(LzhpackPosix, ALinkToADeviceOrToStandardOutputIsWrittenThrough) {
  const Bytes input = MakeInput();
  fs::create_symlink("/dev/null", Path("devnull"));
  ASSERT_EQ(Run("compress in devnull"), 0) << Stderr();
  EXPECT_TRUE(fs::is_symlink(Path("devnull")));
  for (const char* to : {"> \"$AUX/got\"", "| cat > \"$AUX/got\""}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(Shell(std::string("set -o pipefail; \"$LZHPACK\" expand packed /dev/stdout 2> stderr ") + to),
              0)
        << Stderr();
    EXPECT_TRUE(ReadFile(Aux("got")) == input);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"devnull", "in", "packed"}));
}

// The case of a planted link: as root, in a sticky folder where another user
// has put a link to a file of root's. The link is never followed, so root's
// file keeps its bytes and its mode; --force replaces the link.
TEST_F(LzhpackPosix, APlantedLinkNeverLeadsTheOutputElsewhere) {
  const Bytes input = MakeInput();
  if (!Root()) GTEST_SKIP() << "a link of another user needs root";
  ASSERT_EQ(Shell("mkdir -m 1777 \"$AUX/sticky\" && printf secret > \"$AUX/secret\" && "
                  "chmod 600 \"$AUX/secret\" && setpriv --reuid=65534 --regid=65534 "
                  "--clear-groups ln -s \"$AUX/secret\" \"$AUX/sticky/out\""),
            0);
  const std::string out = "\"" + Aux("sticky/out").string() + "\"";
  EXPECT_EQ(Run("expand packed " + out), 1);
  EXPECT_NE(Stderr().find("already exists as a symbolic link; not overwritten"), std::string::npos)
      << Stderr();
  ASSERT_EQ(Run("expand --force packed " + out), 0) << Stderr();
  EXPECT_EQ(Text(Aux("secret")), "secret");
  EXPECT_EQ(Shell("test \"$(stat -c %u:%a \"$AUX/secret\")\" = 0:600"), 0);
  EXPECT_FALSE(fs::is_symlink(Aux("sticky/out")));
  EXPECT_TRUE(ReadFile(Aux("sticky/out")) == input);
  EXPECT_EQ(Shell("test \"$(stat -c %u \"$AUX/sticky/out\")\" = 0"), 0);
}

// --force replaces a file as a new one: its other hard links keep the old
// bytes; a file of one's own passes its permission bits on (also read-only
// ones), a new file gets what the mask leaves of 0666, and a file of
// another user passes nothing on, so root's output never becomes theirs.
TEST_F(LzhpackPosix, AReplacedFileIsANewFile) {
  MakeInput();
  WriteFile(Path("private"), Bytes{'o', 'l', 'd'});
  fs::permissions(Path("private"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_hard_link(Path("private"), Path("other_name"));
  ASSERT_EQ(Run("expand --force packed private"), 0) << Stderr();
  EXPECT_EQ(fs::status(Path("private")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Text(Path("other_name")), "old");
  EXPECT_EQ(fs::hard_link_count(Path("private")), 1u);

  WriteFile(Path("read_only"), Bytes{'o', 'l', 'd'});
  fs::permissions(Path("read_only"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Run("compress in read_only"), 1);
  EXPECT_EQ(Text(Path("read_only")), "old");
  ASSERT_EQ(Run("compress --force in read_only"), 0) << Stderr();
  EXPECT_TRUE(ReadFile(Path("read_only")) == ReadFile(Path("packed")));
  EXPECT_EQ(Shell("test \"$(stat -c %a read_only)\" = 444"), 0);

  ASSERT_EQ(Shell("umask 027 && \"$LZHPACK\" expand packed new"), 0);
  EXPECT_EQ(fs::status(Path("new")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  if (!Root()) GTEST_SKIP() << "a file of another user needs root";
  ASSERT_EQ(Shell("printf old > theirs && chown 65534:65534 theirs && chmod 666 theirs"), 0);
  ASSERT_EQ(Shell("umask 077 && \"$LZHPACK\" compress --force in theirs"), 0);
  EXPECT_EQ(Shell("test \"$(stat -c %u:%g:%a theirs)\" = 0:0:600"), 0);
}

// An unprivileged user and a file of root's that the user may not write:
// without --force it is left alone; with it, the folder decides, as for gzip
// -f and rm -f: in a folder the user may write, the file is replaced by one
// of the user's own (nothing of root's passes on); in a sticky folder the
// system refuses, and nothing is left behind.
TEST_F(LzhpackPosix, AnotherUsersFileIsReplacedOnlyWhereTheFolderAllowsIt) {
  const Bytes input = MakeInput();
  if (!Root()) GTEST_SKIP() << "another user needs root";
  const std::string as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (Shell(as + "test -r packed -a -x .") != 0) GTEST_SKIP() << "another user cannot reach the test folder";
  ASSERT_EQ(Shell("mkdir -m 777 open && mkdir -m 1777 sticky && for d in open sticky; do "
                  "printf old > $d/out && chmod 644 $d/out; done"),
            0);
  for (const std::string folder : {"open", "sticky"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Shell(as + "\"$LZHPACK\" expand packed " + folder + "/out 2> stderr"), 1);
    EXPECT_EQ(Stderr(), "lzhpack: output '" + folder +
                            "/out' already exists; not overwritten (--force replaces it)\n");
    EXPECT_EQ(Text(Path(folder + "/out")), "old");
  }
  ASSERT_EQ(Shell(as + "\"$LZHPACK\" expand --force packed open/out 2> stderr"), 0) << Stderr();
  EXPECT_TRUE(ReadFile(Path("open/out")) == input);
  EXPECT_EQ(Shell("test \"$(stat -c %u:%g open/out)\" = 65534:65534"), 0);

  EXPECT_EQ(Shell(as + "\"$LZHPACK\" expand --force packed sticky/out 2> stderr"), 1);
  EXPECT_EQ(Stderr(), "lzhpack: cannot write output 'sticky/out': Operation not permitted\n");
  EXPECT_EQ(Text(Path("sticky/out")), "old");
  EXPECT_EQ(fs::directory_iterator(Path("sticky"))->path().filename(), "out");
  EXPECT_EQ(Shell("test \"$(stat -c %u:%a sticky/out)\" = 0:644"), 0);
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

// Every signal whose default action ends the process removes the temporary
// file first; the process then ends killed by it. A run of expand that waits
// for more of its input holds a temporary file with output in it.
TEST_F(LzhpackPosix, EverySignalThatEndsTheProcessRemovesTheTemporaryFile) {
  const Bytes noise = RandomBytes(3000000, 35);
  WriteFile(Aux("container"), lzh::WriteContainer(noise.data(), noise.size()));
  const char* const signals[] = {"HUP",  "INT",  "QUIT",   "ILL",  "TRAP",  "ABRT",    "BUS",
                                 "FPE",  "USR1", "SEGV",   "USR2", "PIPE",  "ALRM",    "TERM",
                                 "STKFLT", "XCPU", "XFSZ", "VTALRM", "PROF", "IO",     "PWR",
                                 "SYS",  "RTMIN", "RTMIN+5", "RTMAX"};
  for (const char* signal : signals) {
    SCOPED_TRACE(std::string("SIG") + signal);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Job control gives the background jobs the default signal handling;
    // no core files; the sanitizers leave the faults to the tool.
    const std::string script = std::string(
        "set -m\n"
        "ulimit -c 0\n"
        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:"
        "handle_sigfpe=0:handle_abort=0:handle_sigill=0\"\n"
        "rm -f \"$AUX/feed\"; mkfifo \"$AUX/feed\"\n"
        "{ head -c 2000000 \"$AUX/container\"; sleep 60; } > \"$AUX/feed\" &\n"
        "feeder=$!\n"
        "\"$LZHPACK\" expand - out < \"$AUX/feed\" 2> \"$AUX/err\" &\n"
        "tool=$!\n"
        "for i in $(seq 400); do\n"
        "  [ -n \"$(find . -name 'out.lzhpack-*' -size +0c)\" ] && break\n"
        "  sleep 0.05\n"
        "done\n"
        "kill -s ") + signal + " $tool\n"
        "wait $tool\n"
        "status=$?\n"
        "kill -- -$feeder 2> /dev/null\n"
        "echo $status > \"$AUX/status\"\n"
        "test $status = $((128 + $(kill -l " + signal + ")))\n";
    EXPECT_EQ(Shell(script), 0) << "status " << Text(Aux("status")) << Text(Aux("err"));
    EXPECT_EQ(Names(), std::vector<std::string>{});
  }
}

// A file size limit (ulimit -f) ends the run by SIGXFSZ as it ends gzip:
// status 128 + 25, and no temporary file left.
TEST_F(LzhpackPosix, AFileSizeLimitLeavesNoTemporaryFile) {
  const Bytes noise = RandomBytes(3000000, 36);
  WriteFile(Path("in"), noise);
  WriteFile(Path("big.lzh"), lzh::WriteContainer(noise.data(), noise.size()));
  for (const char* arguments : {"expand big.lzh out", "compress in out"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Shell(std::string("(ulimit -f 100; \"$LZHPACK\" ") + arguments + ") 2> /dev/null"),
              128 + 25);
    EXPECT_EQ(Names(), (std::vector<std::string>{"big.lzh", "in"}));
  }
}

// A write error on standard output fails the command, as with GNU tools,
// and a closed standard stream is said to be one (it never becomes a file
// that the tool opens).
TEST_F(LzhpackPosix, WriteErrorsAndClosedStandardStreamsFail) {
  MakeInput();
  const std::string full = "lzhpack: write error on standard output: No space left on device\n";
  const std::string closed = "lzhpack: write error on standard output: Bad file descriptor\n";
  const std::string cannot_write = "lzhpack: cannot write output standard output: Bad file descriptor\n";
  const std::string cannot_read = "lzhpack: cannot read input standard input: Bad file descriptor\n";
  const struct {
    const char* arguments;
    const std::string& message;
  } cases[] = {
      {"--version > /dev/full", full},     {"--help > /dev/full", full},
      {"test packed > /dev/full", full},   {"--version >&-", closed},
      {"test packed >&-", closed},         {"expand packed - >&-", cannot_write},
      {"compress in - >&-", cannot_write}, {"expand - out <&-", cannot_read},
      {"compress - out <&-", cannot_read},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run(c.arguments), 1);
    EXPECT_EQ(Stderr(), c.message);
    EXPECT_EQ(Names(), (std::vector<std::string>{"in", "packed"}));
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
