// Crc32: sixteen bytes a step through sixteen tables (table k: the CRC of
// one byte followed by k zero bytes), so that the sixteen look-ups of a step
// do not wait on one another; the last bytes one at a time.
#include "launcher/crc32.h"

namespace launcher {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected
constexpr int kStep = 16;

struct Tables {
  std::uint32_t entry[kStep][256];

  constexpr Tables() : entry{} {
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t crc = byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
      entry[0][byte] = crc;
    }
    // Table k: table k - 1 followed by one more zero byte.
    for (int k = 1; k < kStep; ++k) {
      for (int byte = 0; byte < 256; ++byte) {
        const std::uint32_t before = entry[k - 1][byte];
        entry[k][byte] = (before >> 8) ^ entry[0][before & 0xFFu];
      }
    }
  }
};

constexpr Tables kTables{};

// Four bytes as a little-endian number (one load where the processor is).
// Both helpers are inlined in every build, the product's built for size too:
// a call for each word would take most of the time.
[[gnu::always_inline]] inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The contribution of the four bytes of word, the first of them k bytes
// before the end of the step.
[[gnu::always_inline]] inline std::uint32_t Word(std::uint32_t word, int k) {
  const auto& t = kTables.entry;
  return t[k][word & 0xFFu] ^ t[k - 1][(word >> 8) & 0xFFu] ^ t[k - 2][(word >> 16) & 0xFFu] ^
         t[k - 3][word >> 24];
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  crc = ~crc;
  const auto& t = kTables.entry;
  for (; size >= kStep; data += kStep, size -= kStep) {
    crc = Word(Le32(data) ^ crc, 15) ^ Word(Le32(data + 4), 11) ^ Word(Le32(data + 8), 7) ^
          Word(Le32(data + 12), 3);
  }
  for (; size > 0; --size) crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFFu];
  return ~crc;
}

}  // namespace launcher
