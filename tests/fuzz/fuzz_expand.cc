// fuzz_expand: the well-formedness check of `lzhpack expand` and `lzhpack
// test` (the file driver in its strict mode) against a plain decode of the
// same container that counts the bits it takes.
//
// A stream is well formed when decoding to its declared size takes no bit
// from beyond the end of the file (the bit reader's one byte of look-ahead
// is no fault: its bits are fetched, not taken), its last symbol ends at
// the declared size (nothing is produced for a size of 0 or below), and the
// file ends with the byte that holds the last bit taken: the stream is as
// many bytes as the bits taken fill, the last one padded. The strict driver
// must accept exactly the well-formed containers, with the output of the
// plain decode, and leave no output for any other. A well-formed stream
// must also stay within the bound that the tool checks before decoding
// (lzh::MaxOutputOfStream).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "lzh/container.h"
#include "lzh/file_driver.h"
#include "lzh/lzh_unpack.h"
#include "lzh/stream_end.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using fuzz::Bytes;
using fuzz::Require;

// One byte per call, as the bit reader asks; every call counted, also those
// at the end of the stream (which deliver nothing: zero bits).
struct CountingReader {
  const std::uint8_t* at;
  const std::uint8_t* end;
  std::uint64_t calls = 0;
  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered) {
    ++calls;
    delivered = 0;
    if (count == 1 && at < end) {
      *buffer = *at++;
      delivered = 1;
    }
  }
};

struct KeepingWriter {
  Bytes& out;
  void operator()(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& accepted) {
    out.insert(out.end(), buffer, buffer + count);
    accepted = count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes file(data, data + size);
  fuzz::BoundDeclaredSize(file);
  // The header is checked before any decoding; what is looked at here is
  // the stream behind a sound header.
  if (file.size() < static_cast<std::size_t>(lzh::ContainerHeaderSize) ||
      lzh::GetLittleEndian32(file.data()) != lzh::ContainerMagic) {
    return 0;
  }
  const std::int32_t declared = lzh::GetDeclaredSize(file.data());
  const std::uint64_t stream_bytes = file.size() - lzh::ContainerHeaderSize;

  // Every call of the reader adds eight bits; those still held at the end
  // were fetched, not taken.
  Bytes plain;
  CountingReader reader{file.data() + lzh::ContainerHeaderSize, file.data() + file.size()};
  KeepingWriter writer{plain};
  const lzh::UnpackEnd end = lzh::LzhUnpackWith(declared, reader, writer);
  const std::uint64_t taken = 8 * reader.calls - end.held_bits;
  const bool well_formed =
      stream_bytes == (taken + 7) / 8 && end.produced <= std::max<std::int32_t>(declared, 0);
  if (well_formed && declared > 0) {
    Require(declared <= lzh::MaxOutputOfStream(static_cast<std::int64_t>(stream_bytes)),
            "a well-formed stream produced more than the bound allows");
  }

  static fuzz::WorkFolder folder("fuzz_expand");
  const std::filesystem::path in = folder.path() / "in.lzh";
  const std::filesystem::path out = folder.path() / "out";
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  fuzz::WriteWhole(in, file);
  lzh::InFileName = in.string();
  lzh::OutFileName = out.string();
  lzh::StrictDecoding = true;
  const std::int32_t result = lzh::DecompressFile();
  lzh::StrictDecoding = false;

  if (!well_formed) {
    Require(result == -1, "the strict check accepted a stream that is not well formed");
    Require(!std::filesystem::exists(out), "an output was left after the strict check refused");
  } else {
    Require(result == 1, "the strict check refused a well-formed stream");
    Require(fuzz::ReadWhole(out) == plain, "the output differs from the plain decode");
  }
  return 0;
}
