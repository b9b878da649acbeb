// The lock between two runs of the launcher on Windows: a named mutex of the
// session, named after the held folder's path (a hash of it, since a name
// has no backslashes and a bounded length). Windows gives a mutex whose
// owner ended without letting go to the next waiter (abandoned), so a
// killed run never blocks the next; the handle is not inherited by the
// started program. Single thread: the one lock is kept here.
#include "platform/win32/win32_platform.h"
#include "platform/win32/wide.h"

#include <cstdint>
#include <string>

namespace platform {

namespace {

HANDLE held_lock = nullptr;

// FNV-1a over the path's bytes, ASCII letters folded (Windows names do not
// differ by case).
std::uint64_t PathHash(const Path& path) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : path) {
    const char folded = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    hash = (hash ^ static_cast<unsigned char>(folded)) * 1099511628211ull;
  }
  return hash;
}

std::wstring LockName(const Path& folder) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring name = L"Local\\LauncherStagingFolder-";
  const std::uint64_t hash = PathHash(folder);
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
  return name;
}

}  // namespace

bool Win32Platform::LockFolder(const Path& folder, std::int32_t wait_ms) {
  if (held_lock != nullptr) return false;
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, LockName(folder).c_str());
  if (mutex == nullptr) return false;
  const DWORD waited = WaitForSingleObject(mutex, static_cast<DWORD>(wait_ms < 0 ? 0 : wait_ms));
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return false;
  }
  held_lock = mutex;
  return true;
}

void Win32Platform::UnlockFolder(const Path& /*folder*/) {
  if (held_lock == nullptr) return;
  ReleaseMutex(held_lock);
  CloseHandle(held_lock);
  held_lock = nullptr;
}

}  // namespace platform
