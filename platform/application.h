// The program's entry as the class library runs it: the host platform starts
// (creating the application object and its window), the body runs once, and
// a failure that leaves either is reported after every pending clean-up has
// run. Memory that runs out is reported as the one EOutOfMemory made at the
// start (platform/out_of_memory.h), and the report itself needs no memory. A
// failure raised after memory ran out where that could not travel on (noted,
// platform/out_of_memory.h) is reported as the memory failure, the first one.
#pragma once

#include "platform/platform.h"

namespace platform {

// Returns the process exit code: 0 when the body returns, 1 after the
// report of an uncaught failure. Prepares for memory running out first; 1
// at once, with nothing run or shown, when memory ran out before main and
// is still gone.
int RunApplication(void (*body)(Platform& host));

// What throwing a failure needs of the C++ run time once memory has run out
// is set up at the start, while there is memory: the lazily made parts of
// the threads library under the run time (the lock behind function-local
// statics, the thread's own data, the exception globals) and the lock of the
// run time's emergency pool of exception memory, which is locked for the
// first time when malloc has none to give (one exception is taken from the
// pool here, with malloc made to refuse it where the host allows). A test
// program that runs the launcher on a host of its own calls it the same way.
void PrepareForOutOfMemory();

// The same on a host that has already started (tests pass one that records).
// Clears the note that memory ran out before the body runs.
int RunOn(Platform& host, void (*body)(Platform& host));

// Reports the failure on host and gives the exit code that follows it. A
// report that itself runs out of memory is replaced by the report of that.
int ReportAndExitCode(Platform& host, const Exception& failure);

}  // namespace platform
