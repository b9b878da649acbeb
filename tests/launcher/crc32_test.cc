// The launcher's CRC-32 against zlib's (values taken from Python's
// zlib.crc32), and against a plain bit-at-a-time CRC for every length and
// starting address of a short buffer and every point at which a run of bytes
// is split in two.
#include "launcher/crc32.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Bytes from a fixed linear congruential sequence: its top byte each step.
std::vector<std::uint8_t> Sequence(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 1;
  for (auto& byte : bytes) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

std::uint32_t BitwiseCrc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t Crc(const std::string& text) {
  return launcher::Crc32(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Crc32Test, IsZlibs) {
  EXPECT_EQ(Crc(""), 0u);
  EXPECT_EQ(Crc("a"), 0xE8B7BE43u);
  EXPECT_EQ(Crc("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(Crc(std::string(100000, '\0')), 0xD411957Du);
  EXPECT_EQ(Crc(std::string(100000, '\xFF')), 0x68C6CEC4u);
  const std::vector<std::uint8_t> bytes = Sequence(1 << 20);
  EXPECT_EQ(launcher::Crc32(0, bytes.data(), bytes.size()), 0xE89C5BFBu);
  EXPECT_EQ(launcher::Crc32(0, bytes.data(), 1000003), 0x47C55807u);
}

TEST(Crc32Test, AnyLengthFromAnyAddress) {
  const std::vector<std::uint8_t> bytes = Sequence(160);
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t size = 0; start + size <= 144; ++size) {
      ASSERT_EQ(launcher::Crc32(0, bytes.data() + start, size),
                BitwiseCrc32(bytes.data() + start, size))
          << "from " << start << ", " << size << " bytes";
    }
  }
}

TEST(Crc32Test, ContinuesFromTheCrcOfTheBytesBefore) {
  const std::vector<std::uint8_t> bytes = Sequence(200);
  const std::uint32_t whole = launcher::Crc32(0, bytes.data(), bytes.size());
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    const std::uint32_t first = launcher::Crc32(0, bytes.data(), split);
    EXPECT_EQ(launcher::Crc32(first, bytes.data() + split, bytes.size() - split), whole) << split;
  }
}

}  // namespace
