// The launcher's malloc on Windows (linked with -Wl,--wrap=malloc, so every
// call of malloc in the program, the C++ run time's included, comes here):
// the C library's, except for the one request that the start refuses so that
// the first exception is taken from the run time's emergency pool while
// memory is there (platform/application.h, PrepareForOutOfMemory).
#include <cstddef>

#include "platform/win32/malloc_refusal.h"

extern "C" void* __real_malloc(std::size_t size);

extern "C" void* __wrap_malloc(std::size_t size) {
  return platform::TakeMallocRefusal() ? nullptr : __real_malloc(size);
}
