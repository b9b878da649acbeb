// A test DLL that must never be loaded: put beside the launcher or into a
// staging folder under the names of system DLLs, it appends its own path to
// the file that the environment variable VELMORA_MARK_FILE names whenever a
// process loads it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t mark[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 2];
  const DWORD mark_length = GetEnvironmentVariableW(L"VELMORA_MARK_FILE", mark, MAX_PATH + 1);
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (mark_length == 0 || mark_length > MAX_PATH || length == 0 || length >= MAX_PATH) {
    return TRUE;
  }
  path[length++] = L'\n';
  const HANDLE file = CreateFileW(mark, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, path, length * sizeof(wchar_t), &written, nullptr);
    CloseHandle(file);
  }
  return TRUE;
}
