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
// while a file it never replaced is left as it was), a read that brings
// only 1 to 3 bytes (a buffer fill that comes short changes nothing; a short
// header read fails), or every buffer fill bringing at most 1 to 32 bytes
// (the buffer's end then falls at every place of the stream, as a small
// file shows it; the run must succeed as the clean one).
//
// The files are in a folder in memory (tests/fuzz/fuzz_files.h) and are
// reused from input to input; the declared size is bounded so that the
// driver does not run far past the end of the file.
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
using fuzz::Require;
using fuzz::WriteWhole;
using platform_testing::Op;
using platform_testing::RecordingPlatform;

struct Fault {
  Op op;
  int nth;
  std::int64_t result;  // -1: the call fails; else a read that brings this many bytes
  bool from_then_on;    // the nth call and every later one
};

Fault PickFault(const Bytes& file) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::uint8_t b : file) h = (h ^ b) * 16777619u;
  const int nth = 1 + static_cast<int>((h >> 8) % 4);
  switch (h % 9) {
    case 0: return {Op::GetMemory, 1 + nth % 2, -1, false};
    case 1: return {Op::OpenRead, 1, -1, false};
    case 2: return {Op::Create, 1, -1, false};
    case 3:
    case 4: return {Op::Read, nth, -1, false};
    case 5: return {Op::Read, nth, 1 + static_cast<int>((h >> 16) % 3), false};
    case 6: return {Op::Read, 3, 1 + static_cast<int>((h >> 16) % 32), true};
    default: return {Op::Write, nth, -1, false};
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
  Require(fuzz::HoldsExactly(in, file), "the input file was changed");
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::WorkFolder folder("fuzz_driver");
  static const fs::path in = folder.path() / "Setup.ex_";
  static const fs::path out = folder.path() / "Setup.exe";
  lzh::InFileName = in.string();
  lzh::OutFileName = out.string();

  // Kept from input to input, so that their room is there already.
  static Bytes file;
  static Bytes expected;
  file.assign(data, data + size);
  BoundDeclaredSize(file);
  WriteWhole(in, file);
  const bool is_container = lzh::ExpandContainerInMemory(file.data(), file.size(), expected);

  // A clean run.
  std::error_code ignored;
  fs::remove(out, ignored);
  {
    RecordingPlatform host;
    const std::int32_t result = RunDriver(host, file, in);
    if (is_container) {
      Require(result == 1, "a container failed to expand");
      Require(fuzz::HoldsExactly(out, expected),
              "the output file differs from the expansion in memory");
    } else {
      Require(result == -1, "a file that is no container was expanded");
      Require(!fs::exists(out), "an output file was left after a failure");
    }
  }

  // The same with one call failing, over an output file that already exists.
  static const Bytes planted = {'p', 'l', 'a', 'n', 't', 'e', 'd'};
  WriteWhole(out, planted);
  const Fault fault = PickFault(file);
  RecordingPlatform host;
  if (fault.from_then_on) {
    host.FailFrom(fault.op, fault.nth, fault.result);
  } else {
    host.FailNth(fault.op, fault.nth, fault.result);
  }
  const std::int32_t result = RunDriver(host, file, in);
  const bool reached = host.Count(fault.op) >= fault.nth;
  // Reads 1 and 2 are the header's; later ones fill the buffer.
  const bool harmless = !reached || (fault.result >= 0 && fault.nth > 2);
  if (harmless && is_container) {
    Require(result == 1, "a container failed to expand");
    Require(fuzz::HoldsExactly(out, expected),
            "the output file differs from the expansion in memory");
  } else {
    Require(result == -1, "a run with a failing call succeeded");
    const bool created = host.Count(Op::Create) > 0 && !(fault.op == Op::Create && reached);
    if (created) {
      Require(!fs::exists(out), "an output file was left after a failure");
    } else {
      Require(fuzz::HoldsExactly(out, planted), "a file that was never replaced was changed");
    }
  }
  return 0;
}
