// The resource table that the build links into a program for a POSIX host
// (cmake/Launcher.cmake generates it from the resource script as assembler,
// the files taken in with .incbin), read with every offset and size checked
// before it is used, as the Win32 host reads its resource directory: a
// damaged table makes a lookup fail, never read outside the table. It is
// position-independent data, the same bytes in the file and in memory:
//   count of rows                           4 bytes
//   for each row: the offsets of its type,  4 bytes each, from the table's
//   its name and its bytes, and its size    start
//   the types and names, each ended by a zero byte, and the rows' bytes
// little-endian throughout. Pure byte work, the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

// Finds the first row of type `type` and name `name` (compared without
// regard to ASCII case, as Windows matches resource names) in the table of
// `size` bytes at `table`, and sets out to its bytes in place. False when
// there is none, or when a row, a type or name (with its zero byte) or the
// bytes a row gives would lie outside those `size` bytes.
bool FindInResourceTable(const std::uint8_t* table, std::size_t size, const char* type,
                         const char* name, Resource* out);

}  // namespace platform
