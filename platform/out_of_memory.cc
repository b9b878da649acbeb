// The one EOutOfMemory, made during the start of the process (before main),
// and the note that memory ran out.
#include "platform/out_of_memory.h"

namespace platform {

namespace {

const EOutOfMemory made_at_start("Speicher reicht nicht aus");
bool ran_out = false;

}  // namespace

const EOutOfMemory& OutOfMemory() { return made_at_start; }

void NoteOutOfMemory() { ran_out = true; }

bool MemoryRanOut() { return ran_out; }

void ClearOutOfMemoryNote() { ran_out = false; }

}  // namespace platform
