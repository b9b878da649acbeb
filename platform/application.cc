// RunApplication: start the host, run the body, turn an escaping failure into
// the report and exit code 1. Catching here unwinds the body first, so every
// pending clean-up has run before the report appears. No handler here may
// let a second failure escape: running out of memory on the way becomes the
// report of the memory failure made at start, and so does any failure once
// memory has run out earlier in the run.
#include "platform/application.h"

#include <exception>
#include <new>

#include "platform/host.h"
#include "platform/out_of_memory.h"

namespace platform {

namespace {

void (*started_body)(Platform& host) = nullptr;

// Not folded away: the value is read at run time.
__attribute__((noinline)) int NotConstant() {
  volatile int one = 1;
  return one;
}

// Something initialised on first use, by code: guarded as every
// function-local static with a dynamic initialiser is.
int& FirstUse() {
  static int value = NotConstant();
  return value;
}

// A throw that really happens at run time: the call is kept, and so is the
// throw inside it (the compiler cannot tell that it is caught).
__attribute__((noinline)) void ThrowOne() {
  volatile int thrown = 0;
  throw static_cast<int>(thrown);
}

void StartThenRun(Platform& host) {
  StartHost();
  started_body(host);
}

// A failure that is not one of the class library's: its text becomes the
// message of a plain Exception, which needs memory.
int ReportForeign(Platform& host, const char* what) {
  if (MemoryRanOut()) return ReportAndExitCode(host, OutOfMemory());
  try {
    return ReportAndExitCode(host, Exception(what));
  } catch (const std::bad_alloc&) {
    return ReportAndExitCode(host, OutOfMemory());
  }
}

}  // namespace

int ReportAndExitCode(Platform& host, const Exception& failure) {
  try {
    host.ReportUncaught(failure);
  } catch (const std::bad_alloc&) {
    // The hosts' own reports need no memory; a host that wraps one may.
    if (&failure != &OutOfMemory()) {
      try {
        host.ReportUncaught(OutOfMemory());
      } catch (const std::bad_alloc&) {
      }
    }
  }
  return 1;
}

void PrepareForOutOfMemory() {
  ++FirstUse();
  RefuseNextMalloc();
  try {
    ThrowOne();
  } catch (int) {
  }
}

int RunApplication(void (*body)(Platform& host)) {
  // Memory gone before main, and still gone: no failure can be made,
  // thrown or shown.
  if (!OutOfMemoryReady()) return 1;
  PrepareForOutOfMemory();
  started_body = body;
  return RunOn(*Platform::Default(), StartThenRun);
}

int RunOn(Platform& host, void (*body)(Platform& host)) {
  ClearOutOfMemoryNote();
  try {
    body(host);
  } catch (const Exception& failure) {
    // Memory that ran out earlier, where its failure could not travel on (in
    // the expansion), is what the later failure follows from.
    return ReportAndExitCode(host, MemoryRanOut() ? OutOfMemory() : failure);
  } catch (const std::bad_alloc&) {
    return ReportAndExitCode(host, OutOfMemory());
  } catch (const std::exception& failure) {
    return ReportForeign(host, failure.what());
  }
  return 0;
}

}  // namespace platform
