// Resource lookup on POSIX: the table that the build links in
// (platform/resource_table.h), from the symbol at its start to the one at
// its end. Both weak, so that a program linked without a resource script
// simply has none. The bytes are handed out where they lie in the image.
#include "platform/posix/posix_platform.h"
#include "platform/resource_table.h"

extern "C" {
extern const std::uint8_t launcher_resources[] __attribute__((weak));
extern const std::uint8_t launcher_resources_end[] __attribute__((weak));
}

namespace platform {

bool PosixPlatform::FindResource(const char* type, const char* name, Resource* out) {
  const std::uint8_t* begin = launcher_resources;
  const std::uint8_t* end = launcher_resources_end;
  if (begin == nullptr || end < begin) return false;
  return FindInResourceTable(begin, static_cast<std::size_t>(end - begin), type, name, out);
}

}  // namespace platform
