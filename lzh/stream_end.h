// Whether a container's stream ends where its declared size says: the checks
// of a strict reader, which the launcher does not make. The format has no end
// marker and no checksum, so this is all that can be told: whether the
// decoder took bits from beyond the end of the input (the bit reader fills a
// missing byte with 0x00 bits and goes on), whether the last symbol ended
// past the declared size, whether bytes of the input follow the last byte
// whose bits were taken (most often a size field that was lowered), and,
// before decoding, whether the declared size is more than the stream could
// produce at all. A flipped bit inside the stream decodes into other bytes
// and passes; so do the padding bits after the last coded bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lzh/container.h"
#include "lzh/lzh_unpack.h"
#include "lzh/window_format.h"

namespace lzh {

enum class StreamEnd {
  Exact,      // every bit taken was the stream's, the last symbol ends at the
              // count, and the stream ends in the byte of the last bit taken
  EndsEarly,  // bits from beyond the end of the input were taken
  RunsPast,   // the last match ends past the count
  LeftOver,   // whole bytes of the input follow the byte of the last bit taken
};

// The bytes of the input after the byte that holds the last bit taken.
// The bit reader holds up to 15 bits that it fetched but did not take; of
// those, the bits of missing bytes (end_reads, requests that found the input
// at its end) are the last fetched, so the rest are the input's, and each
// whole byte of them is left over. A well-formed stream has none: its last
// byte holds its last coded bit (padded with zero bits), and the byte that
// the bit reader fetches ahead of that bit is the missing one after the
// input. unfetched counts the bytes of the input that the decoder never
// asked for. Meaningful when the verdict is not EndsEarly.
inline std::uint64_t LeftOverBytes(const UnpackEnd& end, std::uint32_t end_reads,
                                   std::uint64_t unfetched) {
  const std::uint64_t missing_bits = std::uint64_t{8} * end_reads;
  const std::uint64_t held_of_input = end.held_bits > missing_bits ? end.held_bits - missing_bits : 0;
  return held_of_input / 8 + unfetched;
}

// end_reads counts the requests for a byte that found the input at its end.
// The bytes fetched last are the ones whose bits are still held, and once the
// input has ended every byte fetched is a missing one; so bits of a missing
// byte were taken exactly when the missing bytes hold more bits than are
// still held. The one byte that the bit reader fetches ahead of the last
// bit it takes is no fault: its bits are all still held. A count of 0 or
// below produces nothing, so nothing produced passes it.
inline StreamEnd JudgeStreamEnd(std::int32_t count, const UnpackEnd& end, std::uint32_t end_reads,
                                std::uint64_t left_over) {
  if (std::uint64_t{8} * end_reads > end.held_bits) return StreamEnd::EndsEarly;
  if (end.produced > std::max<std::int32_t>(count, 0)) return StreamEnd::RunsPast;
  if (left_over > 0) return StreamEnd::LeftOver;
  return StreamEnd::Exact;
}

// A second request at the end of the input comes only when a bit is wanted
// while the reader holds 8 or fewer: those are bits of the first missing
// byte, and the wanted bit is one of them. A strict reader can stop there.
constexpr std::uint32_t EndReadsWithoutLoss = 1;

// The most bytes that a stream of stream_bytes can produce when the decoder
// takes none of its bits from beyond its end. A literal takes at least one
// bit (the shortest code of the adaptive tree) for one byte; a match takes
// at least one bit of symbol code and nine of offset (a 3-bit prefix and the
// 6 low bits) for at most 60 bytes, 6 bytes a bit. Every symbol yields at
// most 6 bytes per bit it takes, so 8 bits a byte give at most 48 bytes of
// output per byte of stream. A well-formed stream produces exactly its
// declared size, so a declared size above this bound cannot be well formed,
// whatever else the stream holds; every stream that the container writer
// makes, and every other well-formed one, stays within it.
constexpr std::int64_t MaxBytesPerStreamByte =
    8 * lzss::MaxMatch / (1 + 9);  // 48
inline std::int64_t MaxOutputOfStream(std::int64_t stream_bytes) {
  return stream_bytes * MaxBytesPerStreamByte;
}

// The room to keep for the whole output of a container of size bytes (at
// least a header, whose magic has been checked): its declared size, but
// never more than its stream can produce and a last match past that, so
// that a false size cannot ask for gigabytes.
inline std::size_t OutputRoomOf(const std::uint8_t* container, std::size_t size) {
  const std::int32_t declared = GetDeclaredSize(container);
  if (declared <= 0) return 0;
  const std::int64_t most =
      MaxOutputOfStream(static_cast<std::int64_t>(size) - ContainerHeaderSize) + lzss::MaxMatch;
  return static_cast<std::size_t>(std::min<std::int64_t>(declared, most));
}

}  // namespace lzh
