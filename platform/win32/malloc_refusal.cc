// RefuseNextMalloc and TakeMallocRefusal: one flag, single thread.
#include "platform/win32/malloc_refusal.h"

#include "platform/host.h"

namespace platform {

namespace {

bool refuse_next = false;

}  // namespace

void RefuseNextMalloc() { refuse_next = true; }

bool TakeMallocRefusal() {
  const bool refuse = refuse_next;
  refuse_next = false;
  return refuse;
}

}  // namespace platform
