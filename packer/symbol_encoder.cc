// Coding of symbols and offsets for the container writer.
#include "packer/symbol_encoder.h"

#include <utility>

namespace lzh {
namespace pack {

SymbolEncoder::SymbolEncoder(ByteSink sink) : sink_(std::move(sink)) {
  tree_.NodeWeight = weight_.data();
  tree_.NodeChild = child_.data();
  tree_.NodeParent = parent_.data();
  InitModel(tree_);
}

void SymbolEncoder::PutSymbol(unsigned symbol) {
  // Collect the path from the leaf up; the bit nearest the root is sent first,
  // so it ends up as the most significant bit of the code.
  //
  // Siblings always sit at an even position and the odd one after it (the
  // first children are placed at even positions, and an exchange moves whole
  // subtrees between positions, never a pair apart), so the bit that leads
  // to a node is the lowest bit of its position: one load per level.
  //
  // The same walk makes the update's first steps: raising the path from the
  // leaf up, nodes rise in place until the first one whose upper neighbour
  // weighs as much (the tie); the general update starts there.
  std::uint16_t* const weight = weight_.data();
  const auto* const up = reinterpret_cast<const std::uint16_t*>(parent_.data());
  const bool rebuild_first = weight[RootPosition] == WeightLimit;
  bool raising = !rebuild_first;
  std::size_t tie = RootPosition;  // none below the root
  std::uint64_t code = 0;
  int length = 0;
  std::size_t c = up[TreeSize + symbol];
  while (c != RootPosition) {
    code |= static_cast<std::uint64_t>(c & 1) << length;
    ++length;
    if (raising) {
      if (weight[c + 1] == weight[c]) {
        tie = c;
        raising = false;
      } else {
        ++weight[c];
      }
    }
    c = up[c];
  }
  // A tree whose root weighs at most 0x8000 is far shallower than the 64
  // levels that the code can hold (about 23); send codes longer than 32
  // bits in two pieces all the same.
  if (length > 32) {
    PutBits(static_cast<std::uint32_t>(code >> 32), length - 32);
    PutBits(static_cast<std::uint32_t>(code), 32);
  } else {
    PutBits(static_cast<std::uint32_t>(code), length);
  }
  if (rebuild_first) {
    UpdateModel(tree_, symbol);
  } else if (tie != RootPosition) {
    RaiseFrom(tree_, static_cast<int>(tie));
  } else {
    ++weight[RootPosition];  // the sentinel above keeps the root in place
  }
}

void SymbolEncoder::PutOffset(int offset) {
  const int high = offset >> 6;
  int prefix;
  int prefix_bits;
  if (high == 0) {
    prefix = 0, prefix_bits = 3;
  } else if (high < 4) {
    prefix = high + 1, prefix_bits = 4;
  } else if (high < 12) {
    prefix = high + 6, prefix_bits = 5;
  } else if (high < 24) {
    prefix = high + 24, prefix_bits = 6;
  } else if (high < 48) {
    prefix = high + 72, prefix_bits = 7;
  } else {
    prefix = high + 192, prefix_bits = 8;
  }
  PutBits(static_cast<std::uint32_t>(prefix << 6 | (offset & 63)), prefix_bits + 6);
}

void SymbolEncoder::AllSymbolBits(std::uint8_t (&bits)[SymbolCount]) const {
  // Parents sit above their children, so one pass from the root down gives
  // every node its depth.
  // A leaf's entry points past the tree; its children go to two spare
  // entries instead, which spares a branch per node.
  std::uint8_t depth[TreeSize + 2];
  depth[RootPosition] = 0;
  for (int p = RootPosition; p >= 0; --p) {
    const int c = child_[p];
    const int to = c < TreeSize ? c : TreeSize;
    depth[to] = static_cast<std::uint8_t>(depth[p] + 1);
    depth[to + 1] = static_cast<std::uint8_t>(depth[p] + 1);
  }
  for (int s = 0; s < SymbolCount; ++s) bits[s] = depth[parent_[TreeSize + s]];
}

void SymbolEncoder::Finish() {
  if (pending_ > 0) {
    out_[used_++] = static_cast<std::uint8_t>(accumulator_ << (8 - pending_));
    pending_ = 0;
  }
  accumulator_ = 0;
  Flush();
}

void SymbolEncoder::Flush() {
  if (used_ != 0) sink_(out_.get(), used_);
  used_ = 0;
}

}  // namespace pack
}  // namespace lzh
