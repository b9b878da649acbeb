// fuzz_driver: the file decompression driver over arbitrary container files.
// The input is written as a real file into a folder of the temporary
// directory and expanded by DecompressFile on the host's platform, through
// the recording double (which tracks open handles and memory blocks).
//
// A run must leave no handle open and no block held, and never change the
// input file. It succeeds exactly when the input is a container (8 bytes or
// more, starting with the magic), and then the output file holds what the
// in-memory expansion gives; after a failure no output is left.
//
// Each input is then run a second time with one platform call made to fail,
// picked from a hash of the input: a failed memory block, open, create, read
// or write (the run fails, and an output that the driver created is gone
// while a file it never replaced is left as it was), or a read that brings
// only 1 to 3 bytes (a buffer fill that comes short changes nothing; a short
// header read fails).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lzh/container.h"
#include "lzh/file_driver.h"
#include "lzh/memory_expand.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/recording_platform.h"

namespace {

namespace fs = std::filesystem;
using fuzz::BoundDeclaredSize;
using fuzz::Bytes;
using fuzz::ReadWhole;
using fuzz::Require;
using fuzz::WriteWhole;
using platform_testing::Op;
using platform_testing::RecordingPlatform;

struct Fault {
  Op op;
  int nth;
  std::int64_t result;  // -1: the call fails; else a read that brings this many bytes
};

Fault PickFault(const Bytes& file) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::uint8_t b : file) h = (h ^ b) * 16777619u;
  const int nth = 1 + static_cast<int>((h >> 8) % 4);
  switch (h % 8) {
    case 0: return {Op::GetMemory, 1 + nth % 2, -1};
    case 1: return {Op::OpenRead, 1, -1};
    case 2: return {Op::Create, 1, -1};
    case 3:
    case 4: return {Op::Read, nth, -1};
    case 5: return {Op::Read, nth, 1 + static_cast<int>((h >> 16) % 3)};
    default: return {Op::Write, nth, -1};
  }
}

// One run of the driver; checks what every run must leave.
std::int32_t RunDriver(RecordingPlatform& host, const Bytes& file, const fs::path& in) {
  lzh::SetDriverPlatform(&host);
  const std::int32_t result = lzh::DecompressFile();
  lzh::SetDriverPlatform(nullptr);
  Require(result == 1 || result == -1, "DecompressFile returned neither 1 nor -1");
  Require(host.OpenFiles().empty(), "a file handle was left open");
  Require(host.HeldBlocks() == 0, "a memory block was left held");
  Require(host.UnknownFrees() == 0, "a block was freed that was not held");
  Require(ReadWhole(in) == file, "the input file was changed");
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::WorkFolder folder("fuzz_driver");
  const fs::path in = folder.path() / "Setup.ex_";
  const fs::path out = folder.path() / "Setup.exe";
  lzh::InFileName = in.string();
  lzh::OutFileName = out.string();

  Bytes file(data, data + size);
  BoundDeclaredSize(file);
  WriteWhole(in, file);
  Bytes expected;
  const bool is_container = lzh::ExpandContainerInMemory(file.data(), file.size(), expected);

  // A clean run.
  std::error_code ignored;
  fs::remove(out, ignored);
  {
    RecordingPlatform host;
    const std::int32_t result = RunDriver(host, file, in);
    if (is_container) {
      Require(result == 1, "a container failed to expand");
      Require(ReadWhole(out) == expected, "the output file differs from the expansion in memory");
    } else {
      Require(result == -1, "a file that is no container was expanded");
      Require(!fs::exists(out), "an output file was left after a failure");
    }
  }

  // The same with one call failing, over an output file that already exists.
  const Bytes planted = {'p', 'l', 'a', 'n', 't', 'e', 'd'};
  WriteWhole(out, planted);
  const Fault fault = PickFault(file);
  RecordingPlatform host;
  if (fault.result < 0) {
    host.FailNth(fault.op, fault.nth);
  } else {
    host.FailNth(fault.op, fault.nth, fault.result);
  }
  const std::int32_t result = RunDriver(host, file, in);
  const bool reached = host.Count(fault.op) >= fault.nth;
  // Reads 1 and 2 are the header's; later ones fill the buffer.
  const bool harmless = !reached || (fault.result >= 0 && fault.nth > 2);
  if (harmless && is_container) {
    Require(result == 1, "a container failed to expand");
    Require(ReadWhole(out) == expected, "the output file differs from the expansion in memory");
  } else {
    Require(result == -1, "a run with a failing call succeeded");
    const bool created = host.Count(Op::Create) > 0 && !(fault.op == Op::Create && reached);
    if (created) {
      Require(!fs::exists(out), "an output file was left after a failure");
    } else {
      Require(ReadWhole(out) == planted, "a file that was never replaced was changed");
    }
  }
  return 0;
}
