// fuzz_writer: any input, written into a container in both modes, must
// expand back exactly. Each container must also be well-formed: its header
// announces the input's size, and the plain decoder (one byte per read)
// produces exactly the input and reads the whole stream and exactly one byte
// beyond it (the bit reader's read-ahead), so that the stream ends where the
// file ends. The plain decoder is the one oracle here: that the decoder's
// other paths (the expansion in memory, the file driver) agree with it on
// any stream is what fuzz_decoder and fuzz_driver check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh/container.h"
#include "lzh/lzh_unpack.h"
#include "packer/container_writer.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzz::Require;

// The plain decoder's procedures: one byte per read, one per write, and
// nothing shown ahead or as room, so that it takes the one-byte path; as
// functors, so that no call per byte goes through a pointer.
struct ReadOne {
  const std::uint8_t* stream;
  std::size_t stream_size;
  std::size_t position = 0;
  std::size_t reads = 0;
  void operator()(std::uint8_t* buffer, std::uint16_t, std::uint16_t& delivered) {
    ++reads;
    if (position < stream_size) {
      *buffer = stream[position++];
      delivered = 1;
    } else {
      delivered = 0;
    }
  }
};

struct WriteOne {
  std::vector<std::uint8_t>& output;
  void operator()(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& accepted) {
    for (std::uint16_t i = 0; i < count; ++i) output.push_back(buffer[i]);
    accepted = count;
  }
};

// Kept from input to input, so that its room is there already.
std::vector<std::uint8_t> output;

void CheckRoundTrip(const std::uint8_t* data, std::size_t size, lzh::WriterMode mode) {
  const std::vector<std::uint8_t> container = lzh::WriteContainer(data, size, mode);
  Require(container.size() >= static_cast<std::size_t>(lzh::ContainerHeaderSize) &&
              lzh::GetLittleEndian32(container.data()) == lzh::ContainerMagic,
          "the writer's container has no magic");
  Require(lzh::GetDeclaredSize(container.data()) == static_cast<std::int32_t>(size),
          "the writer's container announces another size");

  ReadOne read{container.data() + lzh::ContainerHeaderSize,
               container.size() - lzh::ContainerHeaderSize};
  output.clear();
  WriteOne write{output};
  lzh::LzhUnpackWith(static_cast<std::int32_t>(size), read, write);
  Require(output.size() == size && std::equal(output.begin(), output.end(), data),
          "the writer's container does not expand back into its input");
  Require(size == 0 ? read.stream_size == 0 && read.reads == 0
                    : read.reads == read.stream_size + 1,
          "the plain decoder does not end one byte beyond the writer's stream");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckRoundTrip(data, size, lzh::WriterMode::Lazy);
  CheckRoundTrip(data, size, lzh::WriterMode::Best);
  return 0;
}
