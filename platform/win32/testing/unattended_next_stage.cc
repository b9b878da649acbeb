// A next stage for the tests of unattended runs (Windows). What it does is
// told by its environment, so that its command line is only what it was
// given:
//   UNATTENDED_ARGUMENTS=FILE    writes its whole command line
//                                (GetCommandLineW, as UTF-8) into FILE
//   UNATTENDED_GRANDCHILD=FILE   starts a copy of itself that writes FILE a
//                                second after this one has ended
//   UNATTENDED_REPLACE=NAME      puts a file of its own in the place of NAME
//                                in its working directory
//   UNATTENDED_SLEEP_MS=N        waits N ms
//   UNATTENDED_WRITE=NAME        then writes a file NAME of its own there
//   UNATTENDED_EXIT=CODE         ends with exit code CODE (0x... for hex)
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/win32/testing/console_lines.h"

namespace {

std::wstring Told(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                               nullptr) &&
                     written == bytes.size();
  return CloseHandle(file) && whole;
}

// This process's environment without the orders above, with orders of its
// own: a block for CreateProcessW.
std::wstring EnvironmentWith(const std::wstring& orders) {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    if (std::wcsncmp(entry, L"UNATTENDED_", 11) != 0) block.append(entry, std::wcslen(entry) + 1);
  }
  FreeEnvironmentStringsW(strings);
  return block + orders + L'\0';
}

// A copy of this program that waits a second and then writes FILE.
bool LeaveGrandchild(const std::wstring& file) {
  wchar_t self[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return false;
  std::wstring environment =
      EnvironmentWith(std::wstring(L"UNATTENDED_SLEEP_MS=1000") + L'\0' + L"UNATTENDED_WRITE=" +
                      file + L'\0');
  std::wstring command = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      &environment[0], nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int wmain() {
  const std::wstring arguments = Told(L"UNATTENDED_ARGUMENTS");
  if (!arguments.empty() && !WriteWhole(arguments, testing_helpers::Utf8(GetCommandLineW()))) {
    return 90;
  }
  const std::wstring grandchild = Told(L"UNATTENDED_GRANDCHILD");
  if (!grandchild.empty() && !LeaveGrandchild(grandchild)) return 91;
  const std::wstring replace = Told(L"UNATTENDED_REPLACE");
  if (!replace.empty() &&
      (!DeleteFileW(replace.c_str()) || !WriteWhole(replace, "the next stage's own\n"))) {
    return 92;
  }
  const std::wstring sleep = Told(L"UNATTENDED_SLEEP_MS");
  if (!sleep.empty()) Sleep(static_cast<DWORD>(std::wcstoul(sleep.c_str(), nullptr, 10)));
  const std::wstring write = Told(L"UNATTENDED_WRITE");
  if (!write.empty() && !WriteWhole(write, "the next stage's own\n")) return 94;
  const std::wstring code = Told(L"UNATTENDED_EXIT");
  ExitProcess(code.empty() ? 0 : static_cast<UINT>(std::wcstoul(code.c_str(), nullptr, 0)));
}
