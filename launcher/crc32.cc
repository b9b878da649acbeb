// Crc32: where the processor multiplies without carries (x86's PCLMULQDQ,
// asked for at run time), 64 bytes at a time are folded onto the next 64 by
// multiplication with powers of x modulo the polynomial, and the 16 bytes
// left of that are reduced through the tables; elsewhere, and for the last
// bytes, sixteen bytes a step through sixteen tables (table k: the CRC of one
// byte followed by k zero bytes), so that the sixteen look-ups of a step do
// not wait on one another, and the last bytes one at a time.
//
// Bit order: as the tables go, the first bit of the bytes is their lowest
// (bit 0 of byte 0) and the highest power of x. Bit i of 16 bytes loaded
// into a 128-bit register is then the coefficient of x^(127 - i), and of a
// 64-bit half's bit i that of x^(63 - i). Multiplying two such halves
// without carries gives the product times x in that order for 128 bits.
#include "launcher/crc32.h"

#include <cstring>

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

// The register of the CRC (not inverted) after the bytes, from state.
std::uint32_t TableSteps(std::uint32_t state, const std::uint8_t* data, std::size_t size) {
  const auto& t = kTables.entry;
  for (; size >= kStep; data += kStep, size -= kStep) {
    state = Word(Le32(data) ^ state, 15) ^ Word(Le32(data + 4), 11) ^ Word(Le32(data + 8), 7) ^
            Word(Le32(data + 12), 3);
  }
  for (; size > 0; --size) state = (state >> 8) ^ t[0][(state ^ *data++) & 0xFFu];
  return state;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

constexpr std::uint64_t kPolynomialNormal = 0x104C11DB7u;  // x^32 + ... + 1
constexpr std::size_t kFoldBytes = 64;                       // four registers

// x^n modulo the polynomial, bit j the coefficient of x^j.
constexpr std::uint32_t PowerOfX(int n) {
  std::uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if ((r >> 32) & 1u) r ^= kPolynomialNormal;
  }
  return static_cast<std::uint32_t>(r);
}

// A remainder as a 64-bit half: x^j at bit 63 - j.
constexpr std::uint64_t AsHalf(std::uint32_t remainder) {
  std::uint64_t half = 0;
  for (int j = 0; j < 32; ++j) {
    if ((remainder >> j) & 1u) half |= std::uint64_t{1} << (63 - j);
  }
  return half;
}

using Register = long long __attribute__((vector_size(16)));

// The multipliers that move a register by bits further on: its first half
// (x^64 and up) by x^(bits + 64), its second by x^bits, one x less each for
// the x that the multiplication adds.
struct Fold {
  std::uint64_t first;
  std::uint64_t second;
};
constexpr Fold kFold512{AsHalf(PowerOfX(512 + 63)), AsHalf(PowerOfX(512 - 1))};
constexpr Fold kFold128{AsHalf(PowerOfX(128 + 63)), AsHalf(PowerOfX(128 - 1))};

#define LAUNCHER_CLMUL __attribute__((target("pclmul,sse2")))

LAUNCHER_CLMUL inline Register Load(const std::uint8_t* data) {
  Register r;
  std::memcpy(&r, data, sizeof r);
  return r;
}

// A polynomial of degree below 128, congruent to v moved on by the fold's
// bits.
LAUNCHER_CLMUL inline Register Moved(Register v, const Fold& fold) {
  const Register k = {static_cast<long long>(fold.first), static_cast<long long>(fold.second)};
  return __builtin_ia32_pclmulqdq128(v, k, 0x00) ^ __builtin_ia32_pclmulqdq128(v, k, 0x11);
}

// The register of the CRC after blocks of 16 bytes (four or more), from
// state.
LAUNCHER_CLMUL std::uint32_t FoldedSteps(std::uint32_t state, const std::uint8_t* data,
                                         std::size_t blocks) {
  Register x0 = Load(data), x1 = Load(data + 16), x2 = Load(data + 32), x3 = Load(data + 48);
  x0[0] ^= state;  // the state goes into the first four bytes
  data += kFoldBytes;
  for (blocks -= 4; blocks >= 4; blocks -= 4, data += kFoldBytes) {
    x0 = Moved(x0, kFold512) ^ Load(data);
    x1 = Moved(x1, kFold512) ^ Load(data + 16);
    x2 = Moved(x2, kFold512) ^ Load(data + 32);
    x3 = Moved(x3, kFold512) ^ Load(data + 48);
  }
  x1 ^= Moved(x0, kFold128);
  x2 ^= Moved(x1, kFold128);
  x3 ^= Moved(x2, kFold128);
  for (; blocks > 0; --blocks, data += 16) x3 = Moved(x3, kFold128) ^ Load(data);
  // What is left is congruent to all the bytes: 16 of them, through the tables.
  std::uint8_t left[16];
  std::memcpy(left, &x3, sizeof left);
  return TableSteps(0, left, sizeof left);
}

bool ProcessorFolds() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") != 0;
}

#else

constexpr std::size_t kFoldBytes = 64;
bool ProcessorFolds() { return false; }
std::uint32_t FoldedSteps(std::uint32_t state, const std::uint8_t*, std::size_t) { return state; }

#endif

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  static const bool folds = ProcessorFolds();
  return crc32_detail::Crc32(crc, data, size, folds);
}

namespace crc32_detail {

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size, bool fold) {
  std::uint32_t state = ~crc;
  if (fold && size >= kFoldBytes) {
    const std::size_t blocks = size / 16;
    state = FoldedSteps(state, data, blocks);
    data += 16 * blocks;
    size -= 16 * blocks;
  }
  return ~TableSteps(state, data, size);
}

bool CanFold() { return ProcessorFolds(); }

}  // namespace crc32_detail

}  // namespace launcher
