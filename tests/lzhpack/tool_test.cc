// The lzhpack tool as a process, on every host: round trips through files
// and standard streams, the commands and options, the one-line messages,
// containers that are not well formed (cut short, too large or too small a
// size, a last match past the size, bytes after the stream, a size bomb), a
// negative size, the demo payload's containers, an output that is the
// input, an existing output replaced only with --force, and that a failing
// run leaves no output (and no temporary file) behind and an old OUT
// untouched.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "lzh/container.h"
#include "lzh/stream_end.h"
#include "packer/container_writer.h"
#include "tests/lzhpack/tool_fixture.h"

namespace {

using namespace lzhpack_test;

class LzhpackTool : public ToolTest {};

Bytes WithDeclaredSize(Bytes container, std::int32_t declared) {
  lzh::PutLittleEndian32(static_cast<std::uint32_t>(declared), container.data() + 4);
  return container;
}

Bytes Container(const Bytes& data) { return lzh::WriteContainer(data.data(), data.size()); }

TEST_F(LzhpackTool, CompressesExpandsAndTestsFilesInBothModes) {
  const Bytes input = Text(50000, 21);
  WriteFile(Path("in.txt"), input);
  for (const char* mode : {"", "--best "}) {
    // The second round replaces the first one's files.
    const std::string force = mode[0] == '\0' ? "" : "--force ";
    ASSERT_EQ(Run("compress " + force + mode + "in.txt packed"), 0) << Stderr();
    EXPECT_EQ(Stderr(), "");
    const Bytes packed = ReadFile(Path("packed"));
    EXPECT_LT(packed.size(), input.size() / 2);
    ASSERT_EQ(Run("expand " + force + "packed out.txt"), 0) << Stderr();
    EXPECT_TRUE(ReadFile(Path("out.txt")) == input);
    ASSERT_EQ(Run("test packed > said"), 0) << Stderr();
    EXPECT_EQ(Text(Path("said")), "'packed': well formed, expands to 50000 bytes\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.txt", "out.txt", "packed", "said"}));
  }
}

TEST_F(LzhpackTool, StandardStreamsStandForDash) {
  // Every byte value, so that a text-mode stream would change something.
  Bytes input = RandomBytes(20000, 22);
  for (int b = 0; b < 256; ++b) input.push_back(static_cast<std::uint8_t>(b));
  input.push_back('\r');
  input.push_back('\n');
  WriteFile(Path("in.bin"), input);
  ASSERT_EQ(Run("compress - - < in.bin > packed"), 0) << Stderr();
  ASSERT_EQ(Run("expand - - < packed > out.bin"), 0) << Stderr();
  EXPECT_TRUE(ReadFile(Path("out.bin")) == input);
  ASSERT_EQ(Run("test - < packed > said"), 0) << Stderr();
  EXPECT_EQ(Text(Path("said")), "standard input: well formed, expands to 20258 bytes\n");
}

// As gzip and zstd: an existing OUT is left alone unless --force (or -f)
// says to replace it, before any work is done.
TEST_F(LzhpackTool, AnExistingOutputIsReplacedOnlyWithForce) {
  WriteFile(Path("in"), Bytes{1, 2, 3});
  const Bytes old_container = Container(Bytes(5000, 7));
  WriteFile(Path("packed"), old_container);
  WriteFile(Path("out"), Bytes(70000, 9));
  for (const char* arguments : {"compress in packed", "expand packed out"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(arguments), 1);
    const std::string name = std::string(arguments).substr(std::string(arguments).rfind(' ') + 1);
    EXPECT_EQ(Stderr(), "lzhpack: output '" + name +
                            "' already exists; not overwritten (--force replaces it)\n");
  }
  EXPECT_TRUE(ReadFile(Path("packed")) == old_container);
  EXPECT_TRUE(ReadFile(Path("out")) == Bytes(70000, 9));
  EXPECT_EQ(Names(), (std::vector<std::string>{"in", "out", "packed"}));

  ASSERT_EQ(Run("compress --force in packed"), 0) << Stderr();
  ASSERT_EQ(Run("expand -f packed out"), 0) << Stderr();
  EXPECT_TRUE(ReadFile(Path("out")) == (Bytes{1, 2, 3}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"in", "out", "packed"}));
}

// A read-only OUT is replaced with --force as any other (on Windows the
// read-only attribute is taken off for it), and left alone without.
TEST_F(LzhpackTool, AReadOnlyOutputIsReplacedOnlyWithForce) {
  WriteFile(Path("in"), Bytes{1, 2, 3});
  WriteFile(Path("out"), Bytes{'o', 'l', 'd'});
  fs::permissions(Path("out"), fs::perms::owner_read);
  const Bytes packed = Container(Bytes{1, 2, 3});
  WriteFile(Path("packed"), packed);
  EXPECT_EQ(Run("expand packed out"), 1);
  EXPECT_EQ(Text(Path("out")), "old");
  ASSERT_EQ(Run("expand --force packed out"), 0) << Stderr();
  EXPECT_TRUE(ReadFile(Path("out")) == (Bytes{1, 2, 3}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"in", "out", "packed"}));
  fs::permissions(Path("out"), fs::perms::owner_all);
}

TEST_F(LzhpackTool, AnOutputThatIsTheInputIsRefusedBeforeAnythingIsWritten) {
  const Bytes data = Text(3000, 24);
  const Bytes packed = Container(data);
  for (const char* arguments : {"compress in in", "compress ./in in", "expand packed packed",
                                "expand packed ./packed", "compress in - >> in",
                                "expand - packed < packed"}) {
    SCOPED_TRACE(arguments);
    WriteFile(Path("in"), data);
    WriteFile(Path("packed"), packed);
    EXPECT_EQ(Run(arguments), 1);
#ifdef _WIN32
    // The shell holds the file open for writing: Windows refuses the input
    // itself ("Sharing violation").
    const bool shell_holds_it = std::string(arguments).find(">>") != std::string::npos;
#else
    const bool shell_holds_it = false;
#endif
    if (!shell_holds_it) {
      EXPECT_NE(Stderr().find(": it is the input "), std::string::npos) << Stderr();
    }
    EXPECT_TRUE(ReadFile(Path("in")) == data);
    EXPECT_TRUE(ReadFile(Path("packed")) == packed);
    EXPECT_EQ(Names(), (std::vector<std::string>{"in", "packed"}));
  }
}

TEST_F(LzhpackTool, HelpVersionOptionsAndMisuse) {
  EXPECT_EQ(Run("--help > help"), 0);
  const std::string help = Text(Path("help"));
  for (const char* line : {"\n  compress ", "\n  expand ", "\n  test ", "\n  --best ",
                           "\n  -f, --force ", "\n  -h, --help ", "\n  -V, --version ", "\n  -- "}) {
    EXPECT_NE(help.find(line), std::string::npos) << "no line for '" << line + 3 << "' in\n" << help;
  }
  EXPECT_EQ(Run("--version > version"), 0);
  EXPECT_EQ(TextLines(Path("version")), "lzhpack " PROJECT_VERSION "\n");  // the one version

  // After "--" a name that starts with "-" is a file.
  WriteFile(Path("-in"), Bytes{'h', 'i'});
  ASSERT_EQ(Run("compress -- -in -packed"), 0) << Stderr();
  ASSERT_EQ(Run("expand --force -- -packed --help"), 0) << Stderr();
  EXPECT_EQ(Text(Path("--help")), "hi");

  const struct {
    const char* arguments;
    const char* message;
  } misuses[] = {
      {"", "no command given"},
      {"pack a b", "unknown command 'pack'"},
      {"compress", "compress needs IN and OUT"},
      {"compress a", "compress needs OUT after IN"},
      {"expand a b c", "unexpected operand 'c'"},
      {"expand --best a b", "--best is an option of compress"},
      {"test", "test needs IN"},
      {"test a b", "unexpected operand 'b'"},
      {"test --best a", "--best is an option of compress"},
      {"compress --fast a b", "unknown option '--fast'"},
      {"compress a \"\"", "an empty file name"},
  };
  for (const auto& misuse : misuses) {
    SCOPED_TRACE(misuse.arguments);
    EXPECT_EQ(Run(misuse.arguments), 2);
    EXPECT_EQ(Stderr(), std::string("lzhpack: ") + misuse.message + "\nTry 'lzhpack --help'.\n");
  }
}

struct FailureCase {
  const char* name;
  Bytes input;            // written to "in" unless the name says it is missing
  const char* arguments;  // OUT is "out" unless the case says otherwise
  std::string message;    // a part of the one-line message
};

TEST_F(LzhpackTool, EveryBadInputFailsWithOneLineAndLeavesNoOutput) {
  const Bytes magic = {'!', 'H', 'Z', 'L'};
  const Bytes zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
  const Bytes text = Text(20000, 23);
  const Bytes packed = Container(text);
  const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  Bytes xyz;
  for (int i = 0; i < 100; ++i) xyz.insert(xyz.end(), {'x', 'y', 'z'});
  Bytes appended = packed;
  appended.push_back(0);
  const auto stream = static_cast<std::int64_t>(packed.size()) - 8;
  const auto too_large = static_cast<std::int32_t>(lzh::MaxOutputOfStream(stream) + 1);

  const FailureCase cases[] = {
      {"missing input", {}, "expand missing out", "cannot open input 'missing': "},
      {"missing input, compress", {}, "compress missing out", "cannot open input 'missing': "},
      {"input is a folder", {}, "expand sub out", "cannot open input 'sub': Is a directory"},
      {"not a container", zip, "expand in out", "'in' is not a compressed file container"},
      {"magic reversed", {'L', 'Z', 'H', '!', 0, 0, 0, 0}, "expand in out", "not a compressed"},
      {"empty file", {}, "expand in out", "header cut short (0 of 8 bytes)"},
      {"three bytes", {'!', 'H', 'Z'}, "expand in out", "header cut short (3 of 8 bytes)"},
      {"magic and part of the size", {'!', 'H', 'Z', 'L', 5, 0}, "expand in out",
       "header cut short (6 of 8 bytes)"},
      {"stream cut short", cut, "expand in out",
       "Lzrw1 : 'in' : stream ends before its declared size of 20000 bytes !"},
      {"stream cut short, from standard input", cut, "expand - out < in",
       "Lzrw1 : standard input : stream ends before its declared size of 20000 bytes !"},
      {"stream cut short, tested", cut, "test in", "stream ends before its declared size"},
      {"size 5000 larger than the stream holds", WithDeclaredSize(packed, 25000), "expand in out",
       "stream ends before its declared size of 25000 bytes !"},
      {"size ends inside the last match", WithDeclaredSize(Container(xyz), 299), "expand in out",
       "Lzrw1 : 'in' : its last match runs past the declared size of 299 bytes by 1 !"},
      {"size lowered", WithDeclaredSize(packed, 10), "expand in out",
       " bytes left over after the end of the stream at its declared size of 10 bytes !"},
      {"a byte appended", appended, "test in",
       "Lzrw1 : 'in' : 1 byte left over after the end of the stream at its declared size of "
       "20000 bytes !"},
      {"a byte appended, from standard input", appended, "test - < in",
       "Lzrw1 : standard input : 1 byte left over"},
      {"a stream after a negative size", WithDeclaredSize(packed, -1), "expand in out",
       "bytes left over after the end of the stream at its declared size of -1 bytes, which "
       "expands to nothing !"},
      {"size more than the stream can produce", WithDeclaredSize(packed, too_large),
       "expand in out",
       "'in' declares " + std::to_string(too_large) + " bytes, more than its stream of " +
           std::to_string(stream) + " bytes can produce (at most " +
           std::to_string(too_large - 1) + ")"},
      {"size without a stream", WithDeclaredSize({'!', 'H', 'Z', 'L', 0, 0, 0, 0}, 1), "test in",
       "'in' declares 1 bytes, more than its stream of 0 bytes can produce (at most 0)"},
      {"output folder missing", packed, "expand in nowhere/out", "cannot create output 'nowhere/out': "},
      {"output folder missing, compress", magic, "compress in nowhere/out",
       "cannot create output 'nowhere/out': "},
      {"output is a folder", magic, "compress in sub", "cannot write output 'sub': Is a directory"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    if (std::string(c.name).find("missing input") == std::string::npos) WriteFile(Path("in"), c.input);
    WriteFile(Path("out"), Bytes{'o', 'l', 'd'});
    const auto before = Names();

    // --force: the old OUT may be replaced, but only by a complete output.
    EXPECT_EQ(Run(std::string("--force ") + c.arguments), 1);
    const std::string err = Stderr();
    EXPECT_EQ(err.rfind("lzhpack: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
    // Nothing new in the folder, no temporary left, the old OUT untouched.
    EXPECT_EQ(Names(), before);
    EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
    EXPECT_EQ(Text(Path("out")), "old");
  }
}

// A negative size expands to nothing, as in the launcher, and reads nothing.
TEST_F(LzhpackTool, ANegativeSizeWithoutAStreamIsAnEmptyContainer) {
  WriteFile(Path("in"), {'!', 'H', 'Z', 'L', 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(Run("test in > said"), 0) << Stderr();
  EXPECT_EQ(Text(Path("said")), "'in': well formed, expands to 0 bytes\n");
  ASSERT_EQ(Run("expand in out"), 0) << Stderr();
  EXPECT_TRUE(ReadFile(Path("out")).empty());
}

TEST_F(LzhpackTool, FailedExpandLeavesAnOldOutputAsItWas) {
  WriteFile(Path("in"), Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0});
  WriteFile(Path("out"), Bytes{'o', 'l', 'd'});
  EXPECT_EQ(Run("expand --force in out"), 1);
  EXPECT_EQ(Text(Path("out")), "old");
}

// Ten bytes that declare 2 GiB - 1: refused before decoding, at once.
TEST_F(LzhpackTool, ASizeBombIsRefusedAtOnce) {
  WriteFile(Path("bomb"), {'!', 'H', 'Z', 'L', 0xFF, 0xFF, 0xFF, 0x7F, 0x12, 0x34});
  for (const char* arguments :
       {"expand bomb out", "expand - out < bomb", "test bomb", "expand - - < bomb > sink"}) {
    SCOPED_TRACE(arguments);
    fs::remove(Path("sink"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(arguments), 1);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Decoding it at all would take minutes; this bound leaves room for a
    // slow emulator's start.
    EXPECT_LT(seconds, 10.0);
    EXPECT_NE(Stderr().find("declares 2147483647 bytes, more than its stream of 2 bytes"),
              std::string::npos)
        << Stderr();
    fs::remove(Path("sink"));  // made by the shell
    EXPECT_EQ(Names(), (std::vector<std::string>{"bomb"}));
  }
}

// The containers that the build made for the payload (the demo's unless
// another folder was chosen), each tested and expanded back into the file
// it was made from.
TEST_F(LzhpackTool, TheDemoPayloadsContainersExpand) {
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(STAGED_PAYLOAD_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.back() != '_') continue;
    SCOPED_TRACE(name);
    ++seen;
    const std::string path = "\"" + entry.path().string() + "\"";
    ASSERT_EQ(Run("test " + path + " > said"), 0) << Stderr();
    ASSERT_EQ(Run("expand --force " + path + " out"), 0) << Stderr();
    // The build made it from the payload folder's file, or for a missing
    // "Setup.ex_" from the demo next-stage program; a file that already was
    // a container was taken as it is.
    fs::path source = fs::path(DEMO_PAYLOAD_DIR) / name;
    if (!fs::exists(source)) source = SETUP_DEMO_EXE;
    const Bytes original = ReadFile(source);
    if (Bytes(original.begin(), original.begin() + std::min<std::size_t>(4, original.size())) !=
        Bytes{'!', 'H', 'Z', 'L'}) {
      EXPECT_TRUE(ReadFile(Path("out")) == original);
    }
  }
  EXPECT_EQ(seen, 12);
}

TEST_F(LzhpackTool, RefusesAnInputTooLargeForAContainer) {
  {
    std::ofstream create(Path("huge"), std::ios::binary);
  }
  std::error_code ec;
  fs::resize_file(Path("huge"), std::uintmax_t{1} << 31, ec);  // sparse where possible
  if (ec) GTEST_SKIP() << "cannot make a 2 GiB file here: " << ec.message();
  EXPECT_EQ(Run("compress huge out"), 1);
  EXPECT_NE(Stderr().find("'huge' is too large for a container"), std::string::npos) << Stderr();
  EXPECT_EQ(Names(), (std::vector<std::string>{"huge"}));
  fs::remove(Path("huge"));
}

#ifdef _WIN32
// The NUL device is written to, not replaced by a file.
TEST_F(LzhpackTool, TheNulDeviceIsWrittenAsItIs) {
  WriteFile(Path("in"), Text(5000, 25));
  ASSERT_EQ(Run("compress in NUL"), 0) << Stderr();
  ASSERT_EQ(Run("compress in packed"), 0) << Stderr();
  ASSERT_EQ(Run("expand packed NUL"), 0) << Stderr();
  EXPECT_EQ(Names(), (std::vector<std::string>{"in", "packed"}));
}
#endif

}  // namespace
