// What each host implementation (posix/ or win32/) supplies besides the
// Platform interface: its start-up and the facts about the running module
// that the report of an uncaught failure shows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {

// The host's platform with its application object (and window) created.
// Running out of memory here raises std::bad_alloc.
Platform* StartHost();

// Full path of the running program file (UTF-8), in a buffer of the host's
// own that lives for the process; empty when it cannot be read. Reading it
// allocates nothing, so the report of a failure can name the program when
// memory has run out.
const char* ModulePath();

// The same as a string.
std::string ModuleFileName();

// Makes the C library's next malloc return null, where the host's launcher
// can steer it (Windows: the launcher is linked with malloc wrapped); does
// nothing elsewhere. For PrepareForOutOfMemory (platform/application.h).
void RefuseNextMalloc();

// Load address of the running program image.
std::uintptr_t ModuleBase();

// A failure's address relative to the program image, as the report shows it.
inline std::uint32_t RelativeAddress(const Exception& failure) {
  return static_cast<std::uint32_t>(failure.Address() - ModuleBase());
}

}  // namespace platform
