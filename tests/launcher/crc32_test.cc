// The launcher's CRC-32 against zlib's (values taken from Python's
// zlib.crc32), and against a plain bit-at-a-time CRC for every length and
// starting address of a short buffer and every point at which a run of bytes
// is split in two: both ways it takes, table steps alone and (where this
// processor can) 64 bytes folded at a time.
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

// The ways to check: table steps alone, and folding where it can be had.
std::vector<bool> Ways() {
  if (launcher::crc32_detail::CanFold()) return {false, true};
  return {false};
}

std::uint32_t Crc(const std::string& text, bool fold) {
  return launcher::crc32_detail::Crc32(0, reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size(), fold);
}

TEST(Crc32Test, IsZlibs) {
  const std::vector<std::uint8_t> bytes = Sequence(1 << 20);
  const std::string sequence(bytes.begin(), bytes.end());
  for (const bool fold : Ways()) {
    SCOPED_TRACE(fold ? "folded" : "table steps");
    EXPECT_EQ(Crc("", fold), 0u);
    EXPECT_EQ(Crc("a", fold), 0xE8B7BE43u);
    EXPECT_EQ(Crc("123456789", fold), 0xCBF43926u);
    EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog", fold), 0x414FA339u);
    EXPECT_EQ(Crc(std::string(100000, '\0'), fold), 0xD411957Du);
    EXPECT_EQ(Crc(std::string(100000, '\xFF'), fold), 0x68C6CEC4u);
    EXPECT_EQ(Crc(sequence, fold), 0xE89C5BFBu);
    EXPECT_EQ(Crc(sequence.substr(0, 1000003), fold), 0x47C55807u);
  }
  EXPECT_EQ(launcher::Crc32(0, bytes.data(), bytes.size()), 0xE89C5BFBu);
}

// Lengths up to three folds of 64 bytes and a table step and a half past
// them, from every address within 16 bytes.
TEST(Crc32Test, AnyLengthFromAnyAddress) {
  const std::vector<std::uint8_t> bytes = Sequence(16 + 3 * 64 + 24);
  for (const bool fold : Ways()) {
    for (std::size_t start = 0; start < 16; ++start) {
      for (std::size_t size = 0; start + size <= bytes.size(); ++size) {
        ASSERT_EQ(launcher::crc32_detail::Crc32(0, bytes.data() + start, size, fold),
                  BitwiseCrc32(bytes.data() + start, size))
            << (fold ? "folded" : "table steps") << " from " << start << ", " << size << " bytes";
      }
    }
  }
}

TEST(Crc32Test, ContinuesFromTheCrcOfTheBytesBefore) {
  const std::vector<std::uint8_t> bytes = Sequence(300);
  for (const bool fold : Ways()) {
    const std::uint32_t whole = launcher::crc32_detail::Crc32(0, bytes.data(), bytes.size(), fold);
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
      const std::uint32_t first = launcher::crc32_detail::Crc32(0, bytes.data(), split, fold);
      EXPECT_EQ(launcher::crc32_detail::Crc32(first, bytes.data() + split,
                                              bytes.size() - split, fold),
                whole)
          << (fold ? "folded" : "table steps") << ", split at " << split;
    }
  }
}

}  // namespace
