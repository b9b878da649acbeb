// A failing allocator for test programs only: every allocation of the C++
// run time (operator new) and of the C library's malloc, calloc and realloc
// that the program's own code, libstdc++ and the other statically linked run
// time reach is counted, and from an armed point on made to fail. The
// program links it with -Wl,--wrap for the C functions (the link options of
// the CMake target failing_allocator) and with libstdc++ linked statically,
// so that the run time's own calls (the exception allocation among them)
// pass through it too. Single thread.
#pragma once

#include <cstdint>

namespace failing_allocator {

enum class Mode {
  Off,      // nothing counted, nothing fails
  Count,    // counted only
  FromNth,  // the nth allocation and every one after it fail
  OnlyNth,  // the nth allocation fails, the others do not
};

// Starts counting from 0 in the given mode.
void Arm(Mode mode, std::uint64_t nth = 0);
// Stops counting and failing; the count stays readable.
void Disarm();
// Allocations since Arm (failed ones included).
std::uint64_t Count();
// How many of them were made to fail.
std::uint64_t Failures();

// One allocation that does not go through malloc (the platform's
// GetMemory, say): counted, and true when it is to fail.
bool NextFails();

}  // namespace failing_allocator
