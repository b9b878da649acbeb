// Expansion of a compressed file container that lies in memory, into memory:
// the same decoding as the file driver's (bytes after the end of the stream
// count as zero bits, the output is at least the declared size), for a
// caller that has the container's bytes in hand and wants its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzh {

// The content of the container at bytes; false, with out empty, when bytes
// is no container (shorter than its header, or without the magic). Raises
// what the decoder raises (ElzhException when its tables cannot be had).
bool ExpandContainerInMemory(const std::uint8_t* bytes, std::size_t size,
                             std::vector<std::uint8_t>& out);

}  // namespace lzh
