// lzhpack expand and test: the launcher's own file decompression driver does
// the work, in its strict mode, so the tool expands a container exactly as
// the launcher does and refuses one that is not well formed. The driver's
// two files are the tool's: its reads come straight from the input (a file
// or standard input, nothing spooled) and its writes go to the output (a
// temporary file renamed at the end, or a stream written as it goes), or
// nowhere for test. Before the driver runs, the tool reads the header
// itself for clearer messages, and refuses a declared size that the stream
// could never produce when the stream's length is known.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "lzh/container.h"
#include "lzh/file_driver.h"
#include "lzh/stream_end.h"
#include "platform/platform_wrapper.h"
#include "tools/lzhpack_commands.h"
#include "tools/lzhpack_io.h"
#include "tools/lzhpack_progress.h"

namespace lzhpack {
namespace {

// Of a stream input (standard input, a FIFO) this much is read ahead, so
// that the size of a short one is known before decoding.
constexpr std::size_t kStreamLookAhead = std::size_t{1} << 20;

// The driver's files: the handle it opens for reading is the tool's input,
// the one it creates the tool's output (or nothing). Closing and deleting
// are the tool's business, so they do nothing here: the output is
// committed or discarded by the tool. A failed read or write keeps the
// host's reason for the message.
class DriverFiles : public platform::PlatformWrapper {
 public:
  DriverFiles(Input& input, Output* output, ProgressBar& bar)
      : PlatformWrapper(platform::Platform::Default()), input_(input), output_(output), bar_(bar) {}

  platform::FileHandle OpenRead(const platform::Path&) override { return kInput; }
  platform::FileHandle Create(const platform::Path&) override { return kOutput; }

  std::int32_t Read(platform::FileHandle file, void* buffer, std::int32_t count) override {
    if (file != kInput || count < 0) return -1;
    std::size_t got = 0;
    const platform::Status status =
        input_.TryRead(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count), &got);
    if (!status.ok()) {
      reason_ = status.reason();
      return -1;
    }
    return static_cast<std::int32_t>(got);
  }

  std::int32_t Write(platform::FileHandle file, const void* buffer, std::int32_t count) override {
    if (file != kOutput || count < 0) return -1;
    if (output_ != nullptr) {
      const platform::Status status = output_->TryWrite(static_cast<const std::uint8_t*>(buffer),
                                                        static_cast<std::size_t>(count));
      if (!status.ok()) {
        reason_ = status.reason();
        return -1;
      }
    }
    bar_.Update(done_ += static_cast<std::uint64_t>(count));
    return count;
  }

  void Flush(platform::FileHandle) override {}
  void Close(platform::FileHandle) override {}
  void DeleteFile(const platform::Path&) override {}

  const std::string& reason() const { return reason_; }

 private:
  static constexpr platform::FileHandle kInput = 1;
  static constexpr platform::FileHandle kOutput = 2;

  Input& input_;
  Output* output_;
  ProgressBar& bar_;
  std::uint64_t done_ = 0;
  std::string reason_;
};

// The driver set up for one strict run of the tool, and back as it was.
class DriverRun {
 public:
  DriverRun(DriverFiles& files, const std::string& in, const std::string& out) {
    lzh::SetDriverPlatform(&files);
    lzh::StrictDecoding = true;
    lzh::InFileName = in;
    lzh::OutFileName = out;
  }
  ~DriverRun() {
    lzh::StrictDecoding = false;
    lzh::SetDriverPlatform(nullptr);
  }
  DriverRun(const DriverRun&) = delete;
  DriverRun& operator=(const DriverRun&) = delete;
};

std::int32_t CheckHeader(Input& input) {
  std::uint8_t header[lzh::ContainerHeaderSize];
  const std::size_t got = input.Peek(header, sizeof header);
  if (got >= 4 && lzh::GetLittleEndian32(header) != lzh::ContainerMagic) {
    throw ToolError(input.Label() + " is not a compressed file container");
  }
  if (got < sizeof header) {
    throw ToolError(input.Label() + ": container header cut short (" + std::to_string(got) +
                    " of 8 bytes)");
  }
  return lzh::GetDeclaredSize(header);
}

// Refused at once: a declared size that no stream of this length can
// produce. A stream whose length is not known yet is stopped by the driver
// at the first bit it wants beyond the end.
void CheckDeclaredSize(Input& input, std::int32_t declared) {
  if (!input.KnownSize()) input.ReadAhead(kStreamLookAhead);
  const std::optional<std::uint64_t> size = input.KnownSize();
  if (!size) return;
  const auto stream = static_cast<std::int64_t>(*size) - lzh::ContainerHeaderSize;
  const std::int64_t most = lzh::MaxOutputOfStream(std::max<std::int64_t>(stream, 0));
  if (declared > most) {
    throw ToolError(input.Label() + " declares " + std::to_string(declared) +
                    " bytes, more than its stream of " + std::to_string(stream) +
                    " bytes can produce (at most " + std::to_string(most) + ")");
  }
}

std::int32_t Decode(const std::string& in, const std::string* out, const Options& options) {
  Input input(in, /*compressed=*/true, options.force);
  const std::int32_t declared = CheckHeader(input);
  CheckDeclaredSize(input, declared);

  std::optional<Output> output;
  if (out != nullptr) output.emplace(*out, input, /*compressed=*/false, options.force);
  ProgressBar bar(out != nullptr ? "expanding" : "testing",
                  declared > 0 ? static_cast<std::uint64_t>(declared) : 0);
  DriverFiles files(input, output ? &*output : nullptr, bar);
  {
    DriverRun run(files, input.Label(), output ? output->Label() : std::string("nothing"));
    try {
      lzh::ExpandContainer();
    } catch (const platform::Exception& failure) {
      // The driver's message first, then the host's reason when it has one.
      std::string message = failure.Message();
      if (!files.reason().empty()) message += " (" + files.reason() + ")";
      throw ToolError(message);
    }
  }
  bar.Finish();
  if (output) output->Commit();
  return std::max<std::int32_t>(declared, 0);
}

}  // namespace

void Expand(const std::string& in, const std::string& out, const Options& options) {
  Decode(in, &out, options);
}

std::int32_t Test(const std::string& in, const Options& options) {
  return Decode(in, nullptr, options);
}

}  // namespace lzhpack
