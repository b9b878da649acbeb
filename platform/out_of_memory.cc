// The one EOutOfMemory, made during the start of the process (before main),
// and the note that memory ran out. Making it must not throw: before main
// nothing would catch the failure, and when memory is already gone a throw
// has none to take either (the run time's emergency pool is itself taken
// from malloc when the process starts). So it is made only once a first
// request for memory has been granted, a std::bad_alloc on the way is
// caught, and where it could not be made at all it is tried once more when
// the program's entry asks (OutOfMemoryReady).
#include "platform/out_of_memory.h"

#include <cstdlib>
#include <new>

namespace platform {

namespace {

alignas(EOutOfMemory) unsigned char storage[sizeof(EOutOfMemory)];
const EOutOfMemory* made = nullptr;  // lives for the process, never destroyed
bool ran_out = false;

constexpr std::size_t kProbeBytes = 64;

void Make() {
  if (made != nullptr) return;
  void* probe = std::malloc(kProbeBytes);
  if (probe == nullptr) return;
  std::free(probe);
  try {
    made = new (storage) EOutOfMemory("Speicher reicht nicht aus");
  } catch (const std::bad_alloc&) {
  }
}

struct MadeAtStart {
  MadeAtStart() { Make(); }
} made_at_start;

}  // namespace

bool OutOfMemoryReady() {
  Make();
  return made != nullptr;
}

const EOutOfMemory& OutOfMemory() { return *made; }

void NoteOutOfMemory() { ran_out = true; }

bool MemoryRanOut() { return ran_out; }

void ClearOutOfMemoryNote() { ran_out = false; }

}  // namespace platform
