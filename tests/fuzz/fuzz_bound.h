// The bound on the output that one input of a fuzz target may ask the
// decoder for, shared by the targets that decode (a count, or a container's
// declared size).
//
// Past the end of its stream the decoder goes on with zero bits, so a stream
// of a dozen bytes could ask for 2 GiB, and any stream for far more than it
// holds. What the decoder makes of the first few missing bytes shows
// everything that running past the end does (the file driver asks the file
// again for each, the strict mode stops at the second); more of them only
// take time. So the output is bounded by what the decoder produces from the
// stream and from kMissingBytes zero bytes after it (the symbols it has
// finished when it asks for one more), and by kMaxOutput overall: four of
// the driver's output buffers, and room for the tens of thousands of symbols
// that lead to rebuilds of the code tree. Every count up to the bound is
// taken as it is, and so every output that a stream can produce without
// taking a missing bit (every well-formed container); a count above it is
// taken modulo the bound plus one (cutting it to the bound would make every
// stray count decode the whole stream and more: twice the time on average).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lzh/lzh_unpack.h"

namespace fuzz {

constexpr std::int64_t kMaxOutput = std::int64_t{1} << 17;
constexpr std::uint32_t kMissingBytes = 16;

// Raised by a reader when the decoder asks for one byte more than
// kMissingBytes past the end of the stream.
struct Enough {};

namespace bound_detail {

// Shows the decoder the bytes ahead, as the driver's buffer does.
struct ReachReader {
  const std::uint8_t* at;
  const std::uint8_t* end;
  std::uint32_t missing = 0;
  void operator()(std::uint8_t* buffer, std::uint16_t, std::uint16_t& delivered) {
    if (at < end) {
      *buffer = *at++;
      delivered = 1;
      return;
    }
    if (++missing > kMissingBytes) throw Enough{};
    delivered = 0;
  }
  std::size_t AheadCount() const { return static_cast<std::size_t>(end - at); }
  const std::uint8_t* Ahead() const { return at; }
  void Skip(std::size_t n) { at += n; }
};

// Counts the bytes and keeps none: every byte goes to the same room.
struct CountingWriter {
  std::int64_t produced = 0;
  std::uint8_t room[128];
  void operator()(const std::uint8_t*, std::uint16_t count, std::uint16_t& accepted) {
    produced += count;
    accepted = count;
  }
  std::size_t RoomCount() const { return sizeof room; }
  std::uint8_t* Room() { return room; }
  void Took(std::size_t n) { produced += static_cast<std::int64_t>(n); }
};

}  // namespace bound_detail

// count when it is within the bound, else count modulo the bound plus one.
inline std::int32_t CountWithin(std::int32_t count, std::int64_t bound) {
  return count <= bound ? count : static_cast<std::int32_t>(count % (bound + 1));
}

// The bound for a stream: what the decoder produces from stream[0..size) and
// kMissingBytes zero bytes after it (when it gets there before asked, else
// kMaxOutput), and count within it. asked is count, at most kMaxOutput.
inline std::int32_t BoundCount(std::int32_t count, const std::uint8_t* stream, std::size_t size) {
  if (count <= 0) return count;
  const auto asked = static_cast<std::int32_t>(std::min<std::int64_t>(count, kMaxOutput));
  bound_detail::ReachReader reader{stream, stream + size};
  bound_detail::CountingWriter writer;
  try {
    lzh::LzhUnpackWith(asked, reader, writer);
  } catch (const Enough&) {
    return CountWithin(count, writer.produced);  // below asked
  }
  return CountWithin(count, kMaxOutput);
}

}  // namespace fuzz
