// The DLL search restricted to the system folder, and loads from there.
// The program imports only DLLs that Windows always maps from its own
// folder (kernel32, user32, advapi32, msvcrt); everything else, shell32 too,
// is loaded here once the search is restricted.
#include "platform/win32/system_libraries.h"

#include <string>

namespace platform {

namespace {

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// What the shell, the common controls and the message box load by name, on
// systems where the search cannot be restricted.
constexpr const wchar_t* kPreloaded[] = {
    L"uxtheme.dll",  L"userenv.dll", L"setupapi.dll", L"apphelp.dll", L"propsys.dll",
    L"dwmapi.dll",   L"cryptbase.dll", L"oleacc.dll", L"clbcatq.dll", L"ntmarta.dll",
    L"version.dll",  L"profapi.dll", L"sspicli.dll",
};

bool& Restricted() {
  static bool restricted = false;
  return restricted;
}

std::wstring SystemFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

void RestrictDllSearch() {
  using SetDefaultFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto set_default = reinterpret_cast<SetDefaultFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default != nullptr && set_default(kSearchSystem32)) {
    Restricted() = true;
    return;
  }
  SetDllDirectoryW(L"");
  for (const wchar_t* name : kPreloaded) LoadSystemLibrary(name);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (Restricted()) return LoadLibraryExW(name, nullptr, kSearchSystem32);
  const std::wstring folder = SystemFolder();
  if (folder.empty()) return nullptr;
  return LoadLibraryW((folder + L"\\" + name).c_str());
}

}  // namespace platform
