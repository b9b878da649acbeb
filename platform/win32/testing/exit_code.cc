// A helper program of the tests under wine: starts a program with the given
// arguments, waits for it (at most 5 min) and prints "exit: <code>", its exit
// code as Windows reports it. Under wine in an emulated machine a process
// that has ended may still be killed on the way out, which only its Unix exit
// status shows; its exit code is what counts.
//
// usage: exit_code PROGRAM [ARGS...]
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring command;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command += L' ';
    command += L'"' + std::wstring(argv[i]) + L'"';
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[1], &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 3;
  }
  const bool ended = WaitForSingleObject(process.hProcess, 300000) == WAIT_OBJECT_0;
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const std::string line = ended ? "exit: " + std::to_string(code) + "\n" : "exit: none\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
            &written, nullptr);
  return 0;
}
