// The resource directory of a Windows program, read with every offset and
// size checked before it is used: a damaged directory (a download cut short,
// a flipped bit) makes a lookup fail, never read outside the directory.
// Pure byte work, the same on every host: the Win32 host runs it over its
// own image as the loader mapped it; the tests and the fuzz target run it
// natively over the resource sections of built launchers.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// The resource directory as the loader mapped it: `size` bytes at `bytes`,
// which lie at RVA `rva` of the image (the tables, their names and data
// entries, and, as this project's programs are linked, the resources' bytes
// too). Finds resource `name` of type `type`, both strings compared without
// regard to ASCII case as Windows matches resource names, under its first
// language, and sets out to its bytes in place. False when it is missing, or
// when a table, an entry, a name or the data entry on the way, or the bytes
// it gives, would lie outside those `size` bytes.
bool FindInResourceDirectory(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t rva,
                             const char* type, const char* name, Resource* out);

}  // namespace platform
