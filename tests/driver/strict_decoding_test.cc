// The driver's strict mode (what `lzhpack expand` and `lzhpack test` run):
// every stream the writer makes passes; a stream cut anywhere, a declared
// size too large or one that ends inside the last match is refused, with the
// output removed; and the driver, which decodes through its look-ahead path,
// judges every stream as the plain one-byte-per-read decoder does.
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "lzh/container.h"
#include "lzh/file_driver.h"
#include "lzh/lzh_unpack.h"
#include "lzh/stream_end.h"
#include "packer/container_writer.h"
#include "platform/platform_wrapper.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pseudorandom(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 23);
  }
  return bytes;
}

// Words with repeats: long and short matches, literals between them.
Bytes Words(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"offset ", "window ", "a ", "literal\n", "match ",
                                       "tree, ", "x", "container "};
  Bytes out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    const std::string w = kWords[(seed >> 16) % 8];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(size);
  return out;
}

Bytes WithDeclaredSize(Bytes container, std::int32_t declared) {
  lzh::PutLittleEndian32(static_cast<std::uint32_t>(declared), container.data() + 4);
  return container;
}

// The driver's files in memory: the input from a byte vector, the output
// collected; everything else goes to the host.
class MemoryFiles : public platform::PlatformWrapper {
 public:
  explicit MemoryFiles(const Bytes& input)
      : PlatformWrapper(platform::Platform::Default()), input_(input) {}
  platform::FileHandle OpenRead(const platform::Path&) override { return 1; }
  platform::FileHandle Create(const platform::Path&) override { return 2; }
  std::int32_t Read(platform::FileHandle, void* buffer, std::int32_t count) override {
    if (at_ >= input_.size()) ++reads_at_end;
    const auto n = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(count), input_.size() - at_));
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(at_), n, static_cast<std::uint8_t*>(buffer));
    at_ += static_cast<std::size_t>(n);
    return n;
  }
  std::int32_t Write(platform::FileHandle, const void* buffer, std::int32_t count) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    output.insert(output.end(), bytes, bytes + count);
    return count;
  }
  void Flush(platform::FileHandle) override {}
  void Close(platform::FileHandle) override {}
  void DeleteFile(const platform::Path&) override { deleted = true; }

  Bytes output;
  bool deleted = false;
  int reads_at_end = 0;

 private:
  const Bytes& input_;
  std::size_t at_ = 0;
};

struct DriverRun {
  std::string failure;  // "" on success
  Bytes output;
  bool deleted = false;
  int reads_at_end = 0;
};

DriverRun RunDriver(const Bytes& container, bool strict = true) {
  MemoryFiles files(container);
  lzh::SetDriverPlatform(&files);
  lzh::StrictDecoding = strict;
  lzh::InFileName = "IN";
  lzh::OutFileName = "OUT";
  DriverRun run;
  try {
    lzh::ExpandContainer();
  } catch (const platform::Exception& failure) {
    run.failure = failure.Message();
  }
  lzh::StrictDecoding = false;
  lzh::SetDriverPlatform(nullptr);
  run.output = files.output;
  run.deleted = files.deleted;
  run.reads_at_end = files.reads_at_end;
  return run;
}

lzh::StreamEnd VerdictOf(const DriverRun& run) {
  if (run.failure.empty()) return lzh::StreamEnd::Exact;
  if (run.failure.find("stream ends before") != std::string::npos) return lzh::StreamEnd::EndsEarly;
  EXPECT_NE(run.failure.find("runs past"), std::string::npos) << run.failure;
  return lzh::StreamEnd::RunsPast;
}

// The plain decoder: one byte per read, no look-ahead, every read at the end
// answered with nothing; its end judged afterwards.
lzh::StreamEnd PlainVerdict(const Bytes& container) {
  struct Reader {
    const Bytes& data;
    std::size_t at = lzh::ContainerHeaderSize;
    std::uint32_t at_end = 0;
    void operator()(std::uint8_t* buffer, std::uint16_t, std::uint16_t& delivered) {
      if (at < data.size()) {
        *buffer = data[at++];
        delivered = 1;
      } else {
        ++at_end;
        delivered = 0;
      }
    }
  } reader{container};
  struct Sink {
    void operator()(const std::uint8_t*, std::uint16_t count, std::uint16_t& accepted) {
      accepted = count;
    }
  } sink;
  const std::int32_t declared = lzh::GetDeclaredSize(container.data());
  const lzh::UnpackEnd end = lzh::LzhUnpackWith(declared, reader, sink);
  return lzh::JudgeStreamEnd(declared, end, reader.at_end);
}

TEST(StrictDecoding, EveryWriterOutputExpands) {
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"empty", {}},
      {"one byte", {'q'}},
      {"two bytes", {0, 0}},
      {"spaces only", Bytes(5000, ' ')},
      {"one long run", Bytes(100000, 0)},
      {"random", Pseudorandom(70001, 1)},
      {"words", Words(65536, 2)},
      {"words, one buffer", Words(32768, 3)},
      {"words, a buffer and one", Words(32769, 4)},
  };
  for (const auto& input : inputs) {
    for (const lzh::WriterMode mode : {lzh::WriterMode::Lazy, lzh::WriterMode::Best}) {
      SCOPED_TRACE(std::string(input.name) + (mode == lzh::WriterMode::Best ? ", best" : ", lazy"));
      const Bytes container = lzh::WriteContainer(input.data.data(), input.data.size(), mode);
      const DriverRun run = RunDriver(container);
      EXPECT_EQ(run.failure, "");
      EXPECT_TRUE(run.output == input.data);
      EXPECT_LE(static_cast<std::int64_t>(input.data.size()),
                lzh::MaxOutputOfStream(static_cast<std::int64_t>(container.size()) - 8));
    }
  }
}

// A stream whose every symbol is the shortest there is for its output still
// keeps within the bound of the declared size: nothing well formed is refused
// before decoding.
TEST(StrictDecoding, TheSizeBoundHoldsForTheDensestStream) {
  const Bytes zeros(2000000, 0);
  const Bytes container = lzh::WriteContainer(zeros.data(), zeros.size(), lzh::WriterMode::Best);
  const auto stream = static_cast<std::int64_t>(container.size()) - 8;
  EXPECT_LE(static_cast<std::int64_t>(zeros.size()), lzh::MaxOutputOfStream(stream));
  EXPECT_GT(static_cast<std::int64_t>(zeros.size()), lzh::MaxOutputOfStream(stream) / 2)
      << "the bound is far looser than the densest stream";
}

TEST(StrictDecoding, EveryCutAndEveryWrongSizeIsRefusedAsThePlainDecoderJudgesIt) {
  for (const Bytes& data : {Words(3000, 5), Pseudorandom(900, 6)}) {
    const Bytes container = lzh::WriteContainer(data.data(), data.size());
    const auto declared = static_cast<std::int32_t>(data.size());
    std::vector<Bytes> cases;
    for (std::size_t length = 8; length <= container.size(); ++length) {
      cases.emplace_back(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(length));
    }
    for (std::int32_t size = declared - 70; size <= declared + 70; ++size) {
      cases.push_back(WithDeclaredSize(container, size));
    }
    cases.push_back(WithDeclaredSize(container, declared + 5000));
    for (const Bytes& c : cases) {
      const std::int32_t size = lzh::GetDeclaredSize(c.data());
      SCOPED_TRACE("stream of " + std::to_string(c.size() - 8) + " bytes, declared " +
                   std::to_string(size));
      const DriverRun run = RunDriver(c);
      const lzh::StreamEnd verdict = VerdictOf(run);
      EXPECT_EQ(verdict, PlainVerdict(c));
      // A cut always loses coded bits; a larger size always runs out.
      if (c.size() < container.size() || size > declared) {
        EXPECT_EQ(verdict, lzh::StreamEnd::EndsEarly);
      }
      if (c == container) {
        EXPECT_EQ(verdict, lzh::StreamEnd::Exact);
      }
      if (verdict != lzh::StreamEnd::Exact) {
        EXPECT_TRUE(run.deleted);
        EXPECT_EQ(run.failure.rfind("Lzrw1 : IN : ", 0), 0u) << run.failure;
      }
    }
  }
}

TEST(StrictDecoding, ASizeEndingInsideTheLastMatchIsRefused) {
  Bytes data;
  for (int i = 0; i < 100; ++i) data.insert(data.end(), {'x', 'y', 'z'});
  const Bytes container = lzh::WriteContainer(data.data(), data.size());
  const DriverRun run = RunDriver(WithDeclaredSize(container, 299));
  EXPECT_EQ(run.failure, "Lzrw1 : IN : its last match runs past the declared size of 299 bytes by 1 !");
  EXPECT_TRUE(run.deleted);
  // The launcher's mode writes it, a byte longer than declared.
  const DriverRun loose = RunDriver(WithDeclaredSize(container, 299), false);
  EXPECT_EQ(loose.failure, "");
  EXPECT_EQ(loose.output.size(), 300u);
}

TEST(StrictDecoding, StopsAtTheFirstBitBeyondTheEnd) {
  Bytes bomb = {'!', 'H', 'Z', 'L', 0, 0, 0, 0, 0x12, 0x34};
  bomb = WithDeclaredSize(bomb, 0x7FFFFFFF);
  const DriverRun run = RunDriver(bomb);
  EXPECT_EQ(run.failure, "Lzrw1 : IN : stream ends before its declared size of 2147483647 bytes !");
  EXPECT_TRUE(run.deleted);
  EXPECT_EQ(run.reads_at_end, 1);
  EXPECT_TRUE(run.output.empty());  // nothing reached the file
}

}  // namespace
