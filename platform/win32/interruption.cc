// Interruption clean-up on Windows: a console control handler, which the
// system runs on a thread of its own. It takes the lock that a hold takes,
// deletes the registered files (opened with delete sharing, they go when
// the process's handles close) and, keeping the lock so that nothing is
// renamed any more, ends the process as Ctrl-C does.
#include "platform/interruption.h"

#include <cstring>

#include "platform/win32/windows_api.h"

namespace platform {

namespace {

constexpr int kSlots = 4;
constexpr std::size_t kPathCapacity = 4096;

char slot_paths[kSlots][kPathCapacity];
bool slot_armed[kSlots];
CRITICAL_SECTION lock;
bool installed = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  EnterCriticalSection(&lock);
  for (int i = 0; i < kSlots; ++i) {
    if (slot_armed[i]) DeleteFileA(slot_paths[i]);
  }
  // What the default handler does, said here: not every host's default
  // handler ends with this status.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void InstallInterruptionCleanup() {
  if (installed) return;
  InitializeCriticalSection(&lock);
  installed = true;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int RemoveOnInterruption(const std::string& path) {
  if (path.size() >= kPathCapacity) return -1;
  InterruptionsHeld hold;
  for (int i = 0; i < kSlots; ++i) {
    if (slot_armed[i]) continue;
    std::memcpy(slot_paths[i], path.c_str(), path.size() + 1);
    slot_armed[i] = true;
    return i;
  }
  return -1;
}

void KeepOnInterruption(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  InterruptionsHeld hold;
  slot_armed[slot] = false;
}

InterruptionsHeld::InterruptionsHeld() {
  if (installed) EnterCriticalSection(&lock);
}

InterruptionsHeld::~InterruptionsHeld() {
  if (installed) LeaveCriticalSection(&lock);
}

}  // namespace platform
