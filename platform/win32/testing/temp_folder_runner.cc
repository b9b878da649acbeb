// A helper program of the tests under wine: runs a launcher with TEMP and TMP
// pointing at a folder of the user's temporary directory whose name lies
// outside the system code page ("Łukasz" or "张伟", made here from UTF-16
// code units, so that no locale is involved on the way), or at a folder
// given whole ("at:T:\\temp", made when missing). In the mode
// "file-in-place" it first leaves a file where the staging folder would be;
// in that mode and in "report" it reads the text of the failure report's
// message box with the wide call and closes it. It prints, as UTF-8 lines:
// "folder: <the folder>", "report: <text>" (in those modes) and "exit:
// <code>".
//
// usage: temp_folder_runner LAUNCHER lukasz|zhangwei|at:FOLDER run|report|file-in-place
#include <windows.h>

#include <string>

#include "platform/win32/testing/console_lines.h"

namespace {

using testing_helpers::Print;

BOOL CALLBACK CollectText(HWND child, LPARAM into) {
  wchar_t text[1024];
  const int length = GetWindowTextW(child, text, 1024);
  if (length > 0) *reinterpret_cast<std::wstring*>(into) += std::wstring(text, length) + L"\n";
  return TRUE;
}

// Waits for the report's message box; its texts, after closing it. The box
// is read once it is shown: before, it may still hold the buttons of every
// kind of box and not yet its text.
std::wstring ReadAndCloseReport(HANDLE process) {
  for (int i = 0; i < 600; ++i) {
    const HWND box = FindWindowW(L"#32770", L"Anwendungsfehler");
    if (box != nullptr && IsWindowVisible(box)) {
      std::wstring texts;
      EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&texts));
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return texts;
    }
    if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) break;
  }
  return {};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const std::wstring launcher = argv[1];
  const std::wstring which = argv[2];
  const std::wstring mode = argv[3];
  std::wstring name;
  if (which == L"lukasz") {
    name = {0x0141, L'u', L'k', L'a', L's', L'z'};
  } else if (which == L"zhangwei") {
    name = {0x5F20, 0x4F1F};
  } else if (which.compare(0, 3, L"at:") != 0) {
    return 2;
  }

  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) return 3;
  const std::wstring folder = name.empty() ? which.substr(3) : std::wstring(base, length) + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  SetEnvironmentVariableW(L"TEMP", folder.c_str());
  SetEnvironmentVariableW(L"TMP", folder.c_str());
  Print("folder", folder);

  if (mode == L"file-in-place") {
    const std::wstring staging = folder + L"\\Inst-Setup_Velmora9_Win64";
    const HANDLE file = CreateFileW(staging.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, "not a folder", 12, &written, nullptr);
    CloseHandle(file);
  }

  std::wstring command = L"\"" + launcher + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(launcher.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return 3;
  }
  if (mode == L"file-in-place" || mode == L"report") {
    Print("report", ReadAndCloseReport(process.hProcess));
  }
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 9);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  Print("exit", std::to_wstring(code));
  return 0;
}
