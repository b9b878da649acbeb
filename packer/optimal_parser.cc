// Near-optimal parse: the input is cut into blocks; for each block the code
// lengths that the adaptive tree has at the block's start price every
// literal and every match, a shortest path through the block (and up to one
// longest match beyond it, so that matches may cross its end) picks the
// cheapest sequence, and the steps of that sequence that start inside the
// block are sent with the real, still adapting code.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "packer/match_finder.h"
#include "packer/parsers.h"

namespace lzh {
namespace pack {
namespace {

constexpr int kMaxChain = 512;
constexpr std::size_t kBlockSize = 4096;
constexpr std::size_t kSpan = kBlockSize + MaxMatch;  // positions priced per block
constexpr std::size_t kProgressStep = std::size_t{1} << 20;

struct Step {
  std::uint32_t cost;
  std::uint16_t length;    // 1 for a literal
  std::uint16_t distance;  // 0 for a literal
};
// The pricing loop reads and writes a step as one little-endian word: the
// cost in the low half, then the length, then the distance.
static_assert(sizeof(Step) == 8 && offsetof(Step, length) == 4 && offsetof(Step, distance) == 6,
              "a step is one 64-bit word");

}  // namespace

void ParseNearOptimal(const std::uint8_t* buffer, std::size_t size, SymbolEncoder& encoder,
                      const ProgressFn& progress) {
  MatchFinder finder(buffer, size);
  finder.InsertRange(0, WindowStart);

  // Matches of the positions from base on, found ahead up to base + kSpan:
  // those of position base + k are matches[first[k] .. first[k + 1]). Kept
  // one after the other, as most positions have few: rows of MaxMatch
  // entries each would take far more memory to set up than a short input
  // takes to parse.
  // No block holds more positions than the input (base never falls below
  // WindowStart), so a short input sets up short tables.
  const std::size_t span = std::min(kSpan, size - WindowStart);
  // The search writes a position's matches straight behind those kept:
  // room for a whole row is made first, and used counts those kept.
  std::vector<Match> matches(2 * span + MaxMatch);  // most positions have few
  std::size_t used = 0;
  std::vector<std::uint32_t> first(span + 1, 0);
  std::vector<Step> steps(span + 1);
  std::vector<std::uint32_t> chosen;  // offsets from base where chosen steps end
  chosen.reserve(span);
  std::uint8_t symbol_bits[SymbolCount];
  static const std::array<std::uint32_t, WindowSize + 1> offset_price = [] {
    std::array<std::uint32_t, WindowSize + 1> price{};
    for (int d = 1; d <= WindowSize; ++d) price[d] = static_cast<std::uint32_t>(OffsetBits(d - 1));
    return price;
  }();

  std::size_t base = WindowStart;
  std::size_t found = WindowStart;  // next position to search and insert
  std::size_t next_report = WindowStart + kProgressStep;
  while (base < size) {
    if (progress && base >= next_report) {
      progress(base - WindowStart);
      next_report = base + kProgressStep;
    }
    const std::size_t block_end = std::min(base + kBlockSize, size);
    const std::size_t horizon = std::min(block_end + MaxMatch, size);
    for (; found < horizon; ++found) {
      const std::size_t k = found - base;
      if (matches.size() < used + MaxMatch) matches.resize(2 * matches.size());
      const int count = finder.AllMatches(found, kMaxChain, matches.data() + used);
      used += static_cast<std::size_t>(count);
      first[k + 1] = first[k] + static_cast<std::uint32_t>(count);
      finder.Insert(found);
    }

    const std::size_t n = horizon - base;
    encoder.AllSymbolBits(symbol_bits);
    steps[0] = {0, 0, 0};
    for (std::size_t k = 1; k <= n; ++k) steps[k].cost = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t here = steps[k].cost;
      const std::uint32_t literal = here + symbol_bits[buffer[base + k]];
      if (literal < steps[k + 1].cost) steps[k + 1] = {literal, 1, 0};
      const Match* m = matches.data() + first[k];
      const int count = static_cast<int>(first[k + 1] - first[k]);
      const int room = static_cast<int>(n - k);
      int length = MinMatch;
      for (int i = 0; i < count && length <= room; ++i) {
        const std::uint32_t with_offset = here + offset_price[m[i].distance];
        const int last = std::min(m[i].length, room);
        // Without branches (whether a length wins is close to a coin toss):
        // the step as one 64-bit word, kept or replaced whole.
        const std::uint64_t distance = static_cast<std::uint64_t>(m[i].distance) << 48;
        for (; length <= last; ++length) {
          const std::uint32_t cost = with_offset + symbol_bits[length + 253];
          Step& to = steps[k + static_cast<std::size_t>(length)];
          std::uint64_t word;
          std::memcpy(&word, &to, sizeof word);
          const std::uint64_t offer = cost | static_cast<std::uint64_t>(length) << 32 | distance;
          word = cost < static_cast<std::uint32_t>(word) ? offer : word;
          std::memcpy(&to, &word, sizeof word);
        }
      }
    }
    // Walk back from the horizon.
    chosen.clear();
    for (std::size_t k = n; k > 0; k -= steps[k].length) chosen.push_back(static_cast<std::uint32_t>(k));

    // Send the steps that start inside the block.
    std::size_t done = 0;
    for (auto it = chosen.rbegin(); it != chosen.rend() && base + done < block_end; ++it) {
      const Step& s = steps[*it];
      if (s.length == 1) {
        encoder.PutLiteral(buffer[base + done]);
      } else {
        encoder.PutMatch(s.length, s.distance - 1);
      }
      done = *it;
    }

    // Keep the matches already found beyond the new base.
    const std::size_t kept = found - (base + done);
    const std::uint32_t dropped = first[done];
    std::copy(matches.begin() + dropped, matches.begin() + static_cast<std::ptrdiff_t>(used),
              matches.begin());
    used -= dropped;
    for (std::size_t k = 0; k <= kept; ++k) first[k] = first[k + done] - dropped;
    base += done;
  }
  if (progress) progress(size - WindowStart);
}

}  // namespace pack
}  // namespace lzh
