// The one malloc that is refused at the start of the launcher on Windows
// (platform/application.h, PrepareForOutOfMemory): the launcher is linked
// with malloc wrapped (start_malloc.cc), and the wrapper asks here first.
// A test program that wraps malloc itself asks here the same way.
#pragma once

namespace platform {

// True once after RefuseNextMalloc (platform/host.h): this malloc is to fail.
bool TakeMallocRefusal();

}  // namespace platform
