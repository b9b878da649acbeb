// A helper program of the tests under wine: starts a program the way a
// deployment tool does. Its command line is given whole (the program's
// quoted path, or with --bare its path as it is, then TAIL exactly as
// given, or the UTF-8 text of the file that --tail-file names: a tail as
// long as the longest command line would not fit into the runner's own);
// its standard error and output go
// to FILE (--stderr) or nowhere (no handle given); with --unseen it runs on a
// desktop of a window station that is not visible, made here with
// CreateWindowStationW(name, 0, ...), as services and tasks that run whether
// the user is logged on or not start programs. Waits at most SECONDS (60 by
// default) and prints, as UTF-8 lines: "station visible: yes|no" (with
// --unseen: the flag of the station made), "exit: <code>" (as Windows
// reports it) or "exit: none" (still running then: it is ended), and
// "seconds: <s.s>" (how long it ran); "failed: <call> <error>" (exit code 3)
// when it could not start it.
//
// usage: unattended_runner [--unseen] [--bare] [--stderr FILE] [--seconds N]
//                          [--tail-file FILE] PROGRAM [TAIL]
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/testing/console_lines.h"

namespace {

using testing_helpers::Print;

constexpr wchar_t kStation[] = L"UnattendedRunnerStation";
constexpr wchar_t kDesktop[] = L"UnattendedRunnerDesktop";

// A window station that is not visible, with a desktop in it; false when
// either cannot be made. The desktop is made in the station, so the process
// sits in it for that moment.
bool MakeUnseenDesktop() {
  const HWINSTA own = GetProcessWindowStation();
  const HWINSTA station = CreateWindowStationW(kStation, 0, WINSTA_ALL_ACCESS, nullptr);
  if (station == nullptr || !SetProcessWindowStation(station)) return false;
  const HDESK desktop = CreateDesktopW(kDesktop, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  SetProcessWindowStation(own);
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed);
  Print("station visible", (flags.dwFlags & WSF_VISIBLE) != 0 ? L"yes" : L"no");
  return desktop != nullptr;
}

// The UTF-8 text of the file at path as a wide string; false when it
// cannot be read.
bool ReadTail(const std::wstring& path, std::wstring* tail) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes(1 << 20, '\0');
  DWORD got = 0;
  const bool read = ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  if (!read) return false;
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(got), nullptr, 0);
  tail->assign(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(got), &(*tail)[0], units);
  return true;
}

// Prints "failed: <call> <error>"; the exit code 3.
int Failed(const wchar_t* call) {
  Print("failed", std::wstring(call) + L" " + std::to_wstring(GetLastError()));
  return 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool unseen = false;
  bool bare = false;
  std::wstring error_file;
  std::wstring tail_file;
  DWORD seconds = 60;
  int at = 1;
  for (; at < argc && argv[at][0] == L'-' && argv[at][1] == L'-'; ++at) {
    const std::wstring option = argv[at];
    if (option == L"--unseen") {
      unseen = true;
    } else if (option == L"--bare") {
      bare = true;
    } else if (option == L"--stderr" && at + 1 < argc) {
      error_file = argv[++at];
    } else if (option == L"--tail-file" && at + 1 < argc) {
      tail_file = argv[++at];
    } else if (option == L"--seconds" && at + 1 < argc) {
      seconds = static_cast<DWORD>(std::wcstoul(argv[++at], nullptr, 10));
    } else {
      return 2;
    }
  }
  if (at >= argc || argc > at + 2) return 2;
  const std::wstring program = argv[at];
  std::wstring command = bare ? program : L"\"" + program + L"\"";
  if (at + 1 < argc) command += L" " + std::wstring(argv[at + 1]);
  std::wstring tail;
  if (!tail_file.empty()) {
    if (!ReadTail(tail_file, &tail)) return Failed(L"ReadFile");
    command += L" " + tail;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  std::wstring desktop = std::wstring(kStation) + L"\\" + kDesktop;
  if (unseen) {
    if (!MakeUnseenDesktop()) return Failed(L"CreateWindowStationW or CreateDesktopW");
    startup.lpDesktop = &desktop[0];
  }
  HANDLE error = nullptr;
  if (!error_file.empty()) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    error = CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (error == INVALID_HANDLE_VALUE) return Failed(L"CreateFileW");
  }
  // Standard handles given only as chosen: none at all without --stderr.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = error;
  startup.hStdOutput = error;
  PROCESS_INFORMATION process = {};
  const DWORD start = GetTickCount();
  if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, error != nullptr, 0,
                      nullptr, nullptr, &startup, &process)) {
    return Failed(L"CreateProcessW");
  }
  const bool ended = WaitForSingleObject(process.hProcess, seconds * 1000) == WAIT_OBJECT_0;
  const DWORD elapsed = GetTickCount() - start;
  if (!ended) TerminateProcess(process.hProcess, 9);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (error != nullptr) CloseHandle(error);
  Print("exit", ended ? std::to_wstring(code) : L"none");
  wchar_t took[32];
  std::swprintf(took, 32, L"%lu.%lu", elapsed / 1000, elapsed % 1000 / 100);
  Print("seconds", took);
  return 0;
}
