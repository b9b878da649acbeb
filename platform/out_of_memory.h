// Memory that runs out, as the class library handles it: the one EOutOfMemory
// ("Speicher reicht nicht aus") is made when the process starts, so that
// reporting it, or throwing a copy (which shares its text), needs no memory;
// and a note that memory ran out where the failure could not travel on (the
// file driver catches every failure of an expansion), so that a later
// failure of the same run is reported as what it follows from: the memory
// (platform/application.h).
// Single thread; the note lives for the process, and a run clears it first.
#pragma once

#include "platform/exception.h"

namespace platform {

// The failure, made at start. Only once OutOfMemoryReady has said yes.
const EOutOfMemory& OutOfMemory();

// Whether the failure exists (made at start, or now); false when memory ran
// out before main and is still gone: then nothing can be thrown or
// reported, and the process can only end (exit code 1).
bool OutOfMemoryReady();

// The note: set where memory runs out and its failure may be swallowed.
void NoteOutOfMemory();
bool MemoryRanOut();
void ClearOutOfMemoryNote();

}  // namespace platform
