// The decoder over a block of memory and a growing vector. The reader shows
// the decoder the bytes ahead, so whole symbols are taken from them; past
// the end of the block it delivers nothing, which the decoder takes as zero
// bits.
#include "lzh/memory_expand.h"

#include "lzh/container.h"
#include "lzh/lzh_unpack.h"
#include "lzh/stream_end.h"

namespace lzh {

namespace {

struct MemoryReader {
  const std::uint8_t* at;
  const std::uint8_t* end;
  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered) {
    std::uint16_t placed = 0;
    while (placed < count && at < end) buffer[placed++] = *at++;
    delivered = placed;
  }
  std::size_t AheadCount() const { return static_cast<std::size_t>(end - at); }
  const std::uint8_t* Ahead() const { return at; }
  void Skip(std::size_t n) { at += n; }
};

struct VectorWriter {
  std::vector<std::uint8_t>& out;
  void operator()(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& accepted) {
    out.insert(out.end(), buffer, buffer + count);
    accepted = count;
  }
};

}  // namespace

bool ExpandContainerInMemory(const std::uint8_t* bytes, std::size_t size,
                             std::vector<std::uint8_t>& out) {
  out.clear();
  if (size < static_cast<std::size_t>(ContainerHeaderSize) ||
      GetLittleEndian32(bytes) != ContainerMagic) {
    return false;
  }
  out.reserve(OutputRoomOf(bytes, size));
  MemoryReader read{bytes + ContainerHeaderSize, bytes + size};
  VectorWriter write{out};
  LzhUnpackWith(GetDeclaredSize(bytes), read, write);
  return true;
}

}  // namespace lzh
