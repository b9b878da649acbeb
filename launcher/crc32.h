// CRC-32 as zlib computes it (the reflected polynomial 0xEDB88320, the value
// inverted before and after): the digest that the build records of every
// payload row and that the launcher checks while it stages the row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace launcher {

// The CRC-32 of the size bytes at data, continuing from crc, the CRC-32 of
// the bytes before them (0 to begin with): zlib's crc32(crc, data, size).
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

namespace crc32_detail {

// The two ways that Crc32 takes, for the tests: fold, where the processor
// can (CanFold), 64 bytes at a time by carry-less multiplication, or not.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size, bool fold);
bool CanFold();

}  // namespace crc32_detail

}  // namespace launcher
