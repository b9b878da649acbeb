// The decoder over a block of memory and a growing vector. The reader shows
// the decoder the bytes ahead, so whole symbols are taken from them; past
// the end of the block it delivers nothing, which the decoder takes as zero
// bits.
#include "lzh/memory_expand.h"

#include <algorithm>
#include <cstring>

#include "lzh/container.h"
#include "lzh/force_inline.h"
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

// Writes into the vector's own bytes and shows the decoder those not yet
// written as room. The vector grows as the output does, by doubling and
// always keeping room for a whole match, so that no more than twice the
// output is ever set up (a false declared size does not cost its room).
// written counts the bytes produced.
struct VectorWriter {
  static constexpr std::size_t kMinRoom = 64;
  std::vector<std::uint8_t>& out;
  std::size_t written = 0;
  void operator()(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& accepted) {
    if (out.size() - written < count) Grow(count);
    std::memcpy(out.data() + written, buffer, count);
    Took(count);
    accepted = count;
  }
  std::size_t RoomCount() const { return out.size() - written; }
  std::uint8_t* Room() { return out.data() + written; }
  void Took(std::size_t n) {
    written += n;
    if (LZH_UNLIKELY(out.size() - written < kMinRoom)) Grow(kMinRoom);
  }
  void Grow(std::size_t room) { out.resize(std::max(2 * out.size(), written + room)); }
};

}  // namespace

bool ExpandContainerInMemory(const std::uint8_t* bytes, std::size_t size,
                             std::vector<std::uint8_t>& out) {
  out.clear();
  if (size < static_cast<std::size_t>(ContainerHeaderSize) ||
      GetLittleEndian32(bytes) != ContainerMagic) {
    return false;
  }
  // The room the output will take (most often), obtained once.
  out.reserve(OutputRoomOf(bytes, size));
  MemoryReader read{bytes + ContainerHeaderSize, bytes + size};
  VectorWriter write{out};
  write.Grow(VectorWriter::kMinRoom);
  try {
    LzhUnpackWith(GetDeclaredSize(bytes), read, write);
  } catch (...) {
    out.clear();
    throw;
  }
  out.resize(write.written);
  return true;
}

}  // namespace lzh
