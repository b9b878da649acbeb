// Win32 resources of the program's own module, looked up in its resource
// directory as the loader mapped it (platform/resource_directory.h), not
// through FindResourceA and LoadResource, which trust every offset of the
// directory: a launcher damaged there would read outside its image. The
// directory's place comes from the image's own headers, which the loader
// checked when it mapped them; it must lie within the image's size. The
// bytes stay where the loader mapped them.
#include "platform/resource_directory.h"
#include "platform/win32/win32_platform.h"

namespace platform {

bool Win32Platform::FindResource(const char* type, const char* name, Resource* out) {
  const auto* image = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const IMAGE_OPTIONAL_HEADER& headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew)->OptionalHeader;
  if (headers.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE) return false;
  const IMAGE_DATA_DIRECTORY& directory = headers.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
  if (directory.VirtualAddress > headers.SizeOfImage ||
      directory.Size > headers.SizeOfImage - directory.VirtualAddress) {
    return false;
  }
  return FindInResourceDirectory(image + directory.VirtualAddress, directory.Size,
                                 directory.VirtualAddress, type, name, out);
}

}  // namespace platform
