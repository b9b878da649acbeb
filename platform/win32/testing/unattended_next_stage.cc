// A next stage for the tests of unattended runs (Windows). What it does is
// told by its environment, so that its command line is only what it was
// given:
//   UNATTENDED_ARGUMENTS=FILE    writes its whole command line
//                                (GetCommandLineW, as UTF-8) into FILE
//   UNATTENDED_HANDLES=FILE      writes every handle it holds, one line
//                                each: its value, the kind of object and,
//                                for files and mutexes, the object's name
//   UNATTENDED_GRANDCHILD=FILE   starts a copy of itself that writes FILE a
//                                second after this one has ended
//   UNATTENDED_BREAKAWAY=FILE    starts a copy of itself outside the job
//                                (CREATE_BREAKAWAY_FROM_JOB) that writes FILE
//                                ten seconds later; 99 when it cannot
//   UNATTENDED_REPLACE=NAME      puts a file of its own in the place of NAME
//                                in its working directory
//   UNATTENDED_CHANGE=NAME       changes the first byte of NAME there in
//                                place, then sets its times back
//   UNATTENDED_SLEEP_MS=N        waits N ms
//   UNATTENDED_WRITE=NAME        then writes a file NAME of its own there
//   UNATTENDED_EXIT=CODE         ends with exit code CODE (0x... for hex)
#include <windows.h>
#include <winternl.h>

#include <cstdint>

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

// A copy of this program that waits ms and then writes FILE, started with
// flags.
bool LeaveGrandchild(const std::wstring& file, DWORD ms = 1000, DWORD flags = 0) {
  wchar_t self[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return false;
  std::wstring environment =
      EnvironmentWith(L"UNATTENDED_SLEEP_MS=" + std::to_wstring(ms) + L'\0' +
                      L"UNATTENDED_WRITE=" + file + L'\0');
  std::wstring command = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(self, &command[0], nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT | flags, &environment[0], nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// The first byte of name changed in place, its times set back.
bool ChangeInPlace(const std::wstring& name) {
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME created, accessed, written;
  char byte = 0;
  DWORD done = 0;
  bool changed = GetFileTime(file, &created, &accessed, &written) &&
                 ReadFile(file, &byte, 1, &done, nullptr) && done == 1;
  byte = static_cast<char>(byte ^ 0x20);
  changed = changed && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
            WriteFile(file, &byte, 1, &done, nullptr) && done == 1 && FlushFileBuffers(file) &&
            SetFileTime(file, &created, &accessed, &written);
  return CloseHandle(file) && changed;
}

// The object's kind or name as NtQueryObject reports it (class 2: its type,
// 1: its name); empty when it cannot be read.
std::wstring ObjectText(HANDLE handle, int what) {
  using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  alignas(8) static unsigned char buffer[65536];
  ULONG length = 0;
  if (query == nullptr || query(handle, what, buffer, sizeof buffer, &length) < 0) return {};
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer);
  return text->Buffer == nullptr ? std::wstring()
                                 : std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
}

// "<value> <kind> <name>" for every handle this process holds.
std::string Handles() {
  std::wstring lines;
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) continue;
    const std::wstring kind = ObjectText(handle, 2);
    const bool named = kind == L"File" || kind == L"Mutant";
    lines += std::to_wstring(value) + L" " + kind + L" " + (named ? ObjectText(handle, 1) : L"") +
             L"\n";
  }
  return testing_helpers::Utf8(lines);
}

}  // namespace

int wmain() {
  const std::wstring arguments = Told(L"UNATTENDED_ARGUMENTS");
  if (!arguments.empty() && !WriteWhole(arguments, testing_helpers::Utf8(GetCommandLineW()))) {
    return 90;
  }
  const std::wstring handles = Told(L"UNATTENDED_HANDLES");
  if (!handles.empty() && !WriteWhole(handles, Handles())) return 96;
  const std::wstring grandchild = Told(L"UNATTENDED_GRANDCHILD");
  if (!grandchild.empty() && !LeaveGrandchild(grandchild)) return 91;
  const std::wstring breakaway = Told(L"UNATTENDED_BREAKAWAY");
  if (!breakaway.empty() && !LeaveGrandchild(breakaway, 10000, CREATE_BREAKAWAY_FROM_JOB)) {
    return 99;
  }
  const std::wstring change = Told(L"UNATTENDED_CHANGE");
  if (!change.empty() && !ChangeInPlace(change)) return 97;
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
