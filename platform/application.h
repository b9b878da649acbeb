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
// report of an uncaught failure.
int RunApplication(void (*body)(Platform& host));

// The same on a host that has already started (tests pass one that records).
// Clears the note that memory ran out before the body runs.
int RunOn(Platform& host, void (*body)(Platform& host));

// Reports the failure on host and gives the exit code that follows it. A
// report that itself runs out of memory is replaced by the report of that.
int ReportAndExitCode(Platform& host, const Exception& failure);

}  // namespace platform
