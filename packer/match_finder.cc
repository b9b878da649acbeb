// Hash-chain search for the container writer.
#include "packer/match_finder.h"

#include "lzh/force_inline.h"

#include <algorithm>
#include <cstring>

namespace lzh {
namespace pack {

namespace {

// The tables of a finder (two of 2^16 heads) take far longer to obtain
// afresh than a short input takes to search: each thread keeps those of its
// last finder for the next one, which only has to clear them. Every finder
// thus starts from the same tables, all kNone, and finds the same matches.
struct SpareTables {
  std::vector<std::uint32_t> head3;
  std::vector<std::uint32_t> head;
  std::vector<std::uint32_t> prev;
  std::vector<std::uint32_t> prev2;
};
thread_local SpareTables spare_tables;

// The spare table (a new one when another finder holds it), with entries
// entries that have every bit set; no table for no entries.
std::vector<std::uint32_t> TakeTable(std::vector<std::uint32_t>& spare, std::size_t entries) {
  std::vector<std::uint32_t> table;
  if (entries == 0) return table;
  table.swap(spare);
  table.resize(entries);
  std::memset(table.data(), 0xFF, entries * sizeof(std::uint32_t));
  return table;
}

void GiveBackTable(std::vector<std::uint32_t>& spare, std::vector<std::uint32_t>& table) {
  if (table.capacity() != 0 && spare.capacity() == 0) spare.swap(table);
}

}  // namespace

MatchFinder::MatchFinder(const std::uint8_t* buffer, std::size_t size, Chaining chaining)
    : buffer_(buffer),
      size_(size),
      chaining_(chaining),
      head3_(TakeTable(spare_tables.head3,
                       chaining == Chaining::FourBytes ? std::size_t{1} << kHashBits : 0)),
      head_(TakeTable(spare_tables.head, std::size_t{1} << kHashBits)),
      prev_(TakeTable(spare_tables.prev, WindowSize)),
      prev2_(TakeTable(spare_tables.prev2, WindowSize)) {
  static_assert(kNone == 0xFFFFFFFFu, "the tables are cleared with every bit set");
}

MatchFinder::~MatchFinder() {
  GiveBackTable(spare_tables.head3, head3_);
  GiveBackTable(spare_tables.head, head_);
  GiveBackTable(spare_tables.prev, prev_);
  GiveBackTable(spare_tables.prev2, prev2_);
}

LZH_NO_INLINE int MatchFinder::MatchLength(std::size_t a, std::size_t b, int limit) const {
  int n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, buffer_ + a + n, 8);
    std::memcpy(&y, buffer_ + b + n, 8);
    if (x != y) {
      const std::uint64_t diff = x ^ y;
      // Little-endian loads: the first differing byte is the lowest set one.
      return n + __builtin_ctzll(diff) / 8;
    }
    n += 8;
  }
  while (n < limit && buffer_[a + n] == buffer_[b + n]) ++n;
  return n;
}

template <class Visit>
LZH_FORCE_INLINE void MatchFinder::WalkChain(std::uint32_t head, std::size_t pos, Visit& visit) const {
  // The end of the chain (kNone), older than the window, or a stale slot
  // from an earlier round: a candidate no older than the one before it, or
  // further back than the window, ends the walk.
  const std::uint32_t* const prev = prev_.data();
  const std::uint32_t* const prev2 = prev2_.data();
  // A next candidate older than this has had its slot taken.
  const std::size_t slot_taken_below = linked_end_ - std::min<std::size_t>(linked_end_, WindowSize);
  std::size_t newer = pos;
  std::size_t cand = head;
  for (;;) {
    if (cand >= newer || pos - cand > static_cast<std::size_t>(WindowSize)) return;
    // Two steps per load: the next candidate and the one after it come from
    // this candidate's slots, side by side.
    const std::size_t slot = cand & (WindowSize - 1);
    const std::size_t next = prev[slot];
    std::size_t after = prev2[slot];
    if (!visit(cand)) return;
    if (next >= cand || pos - next > static_cast<std::size_t>(WindowSize)) return;
    // Once a newer position took the slot of next, its entry is what the
    // step from next reads.
    if (LZH_UNLIKELY(next < slot_taken_below)) after = prev[next & (WindowSize - 1)];
    if (!visit(next)) return;
    newer = next;
    cand = after;
  }
}

Match MatchFinder::Longest(std::size_t pos, const Depth& depth) const {
  Match best;
  const int limit = static_cast<int>(std::min<std::size_t>(MaxMatch, size_ - pos));
  if (limit < MinMatch) return best;
  const int nice_length = std::min(depth.nice_length, limit);
  int best_length = MinMatch - 1;
  std::uint32_t entry;
  if (chaining_ == Chaining::FourBytes) {
    // The heads of the next position, which the lazy parser searches next,
    // are far apart in tables too large for the nearest cache: fetch them
    // while this search runs.
    if (limit >= 5) {
      const std::uint32_t v = Load32(pos + 1);
      Prefetch(&head3_[Mix(v & 0xFFFFFFu)]);
      Prefetch(&head_[Mix(v)]);
    }
    // The nearest three-byte match first, then the chain of four-byte ones.
    const std::size_t near = head3_[Hash(pos)];
    // The slot may hold another string of the same hash: the first three
    // bytes decide before the whole length is measured (where four can be
    // loaded).
    if (near < pos && pos - near <= static_cast<std::size_t>(WindowSize) &&
        (limit < 4 || ((Load32(near) ^ Load32(pos)) & 0xFFFFFFu) == 0)) {
      const int n = MatchLength(near, pos, limit);
      if (n >= MinMatch) {
        best_length = n;
        best.length = n;
        best.distance = static_cast<int>(pos - near);
        if (n >= nice_length) return best;
      }
    }
    if (limit < 4) return best;
    entry = head_[Hash4(pos)];
  } else {
    entry = head_[Hash(pos)];
  }
  // Only a candidate that agrees on the bytes up to the best length so far
  // can be longer; the last four of them reject most, compared as one
  // number. With no match yet only the third byte is compared, read alone
  // on the side of pos (which may have just three bytes left).
  std::size_t at = 0;
  std::uint32_t mask = 0x00FF0000u;
  std::uint32_t want = static_cast<std::uint32_t>(buffer_[pos + 2]) << 16;
  auto aim = [&]() LZH_INLINE_LAMBDA {
    at = static_cast<std::size_t>(best_length - 3);
    mask = 0xFFFFFFFFu;
    want = Load32(pos + at);
  };
  if (best_length >= 3) aim();
  // Candidates left before the next rule applies: the early end after
  // enough_after of them, then the end after max_chain.
  int left = std::min(depth.enough_after, depth.max_chain);
  bool early_end_passed = depth.enough_after >= depth.max_chain;
  std::size_t found = pos;  // no candidate is pos itself
  auto visit = [&](std::size_t cand) LZH_INLINE_LAMBDA {
    if (LZH_UNLIKELY(left <= 0)) {
      if (early_end_passed || best_length >= depth.enough_length) return false;
      early_end_passed = true;
      left = depth.max_chain - depth.enough_after;
      if (left <= 0) return false;
    }
    --left;
    if (LZH_UNLIKELY((Load32(cand + at) & mask) == want)) {
      const int n = MatchLength(cand, pos, limit);
      if (n > best_length) {
        best_length = n;
        found = cand;
        if (n >= nice_length) return false;
        aim();
      }
    }
    return true;
  };
  WalkChain(entry, pos, visit);
  if (found != pos) {
    best.length = best_length;
    best.distance = static_cast<int>(pos - found);
  }
  return best;
}

int MatchFinder::AllMatches(std::size_t pos, int max_chain, Match* out) const {
  // Every match of three bytes or more is on a three-byte chain.
  if (chaining_ != Chaining::ThreeBytes) return 0;
  const int limit = static_cast<int>(std::min<std::size_t>(MaxMatch, size_ - pos));
  if (limit < MinMatch) return 0;
  int count = 0;
  // The near-optimal parse searches every position in turn: fetch the head
  // of the next one while this search runs.
  if (limit >= 4) Prefetch(&head_[Hash(pos + 1)]);
  const std::uint32_t entry = head_[Hash(pos)];
  int best_length = MinMatch - 1;
  // Only a candidate that agrees on the byte after the best length so far
  // can be longer.
  const std::uint8_t* probe = buffer_ + best_length;
  std::uint8_t want = probe[pos];
  auto visit = [&](std::size_t cand) LZH_INLINE_LAMBDA {
    if (max_chain-- <= 0) return false;
    if (LZH_UNLIKELY(probe[cand] == want)) {
      const int n = MatchLength(cand, pos, limit);
      if (n > best_length) {
        best_length = n;
        out[count].length = n;
        out[count].distance = static_cast<int>(pos - cand);
        ++count;
        if (n >= limit) return false;
        probe = buffer_ + n;
        want = probe[pos];
      }
    }
    return true;
  };
  WalkChain(entry, pos, visit);
  return count;
}

}  // namespace pack
}  // namespace lzh
