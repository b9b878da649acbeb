// The hand-over on Windows. Elevated, the program is started directly
// (CreateProcessW): the shell would look its verb up in the merged class
// registry, whose per-user half the user's unelevated programs can write,
// and that would run their command with administrator rights. Not elevated,
// no boundary is crossed, and the shell's "open" (ShellExecuteW) is used, so
// that a next stage that asks for administrator rights gets the shell's
// prompt. shell32 is loaded from the system folder on first use rather than
// imported (an imported shell32 would pull in its own dependencies before
// the DLL search is restricted), and never on the elevated path. The program
// file is held by the caller against writing, replacing and deleting, and
// its folder against renaming, so the path still names the file that was
// checked: the handle itself is not needed here.
#include "platform/win32/shell.h"

#include "platform/win32/security.h"
#include "platform/win32/system_libraries.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"

namespace platform {

namespace {

using ShellExecuteFn = decltype(&::ShellExecuteW);

ShellExecuteFn ShellExecuteCall() {
  static const ShellExecuteFn call = [] {
    HMODULE shell = LoadSystemLibrary(L"shell32.dll");
    return shell == nullptr ? nullptr
                            : reinterpret_cast<ShellExecuteFn>(reinterpret_cast<void*>(
                                  GetProcAddress(shell, "ShellExecuteW")));
  }();
  return call;
}

}  // namespace

HANDLE StartProgramKept(const std::wstring& file, const std::wstring& parameters,
                        const std::wstring& directory, int show_command) {
  std::wstring command = L"\"" + file + L"\"";
  if (!parameters.empty()) command += L" " + parameters;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show_command);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(file.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

bool StartProgram(const std::wstring& file, const std::wstring& parameters,
                  const std::wstring& directory, int show_command) {
  const HANDLE process = StartProgramKept(file, parameters, directory, show_command);
  if (process == nullptr) return false;
  CloseHandle(process);
  return true;
}

bool ShellOpen(const std::wstring& verb, const std::wstring& file, const wchar_t* parameters,
               const std::wstring& directory, int show_command) {
  const ShellExecuteFn call = ShellExecuteCall();
  if (call == nullptr) return false;
  const HINSTANCE result =
      call(nullptr, verb.c_str(), file.c_str(), parameters, directory.c_str(), show_command);
  // Above 32: started; 32 or less: the shell's reason for starting nothing.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool Win32Platform::ShellExecute(const char* verb, const Path& file, FileHandle /*program*/,
                                 const char* parameters, const Path& directory,
                                 int show_command) {
  std::wstring wide_file;
  std::wstring wide_directory;
  if (verb == nullptr || !WidePath(file, wide_file) || !WidePath(directory, wide_directory)) {
    return false;
  }
  const std::wstring wide_verb = WideText(verb);
  const std::wstring wide_parameters = WideText(parameters != nullptr ? parameters : "");
  if (IsElevated()) {
    return wide_verb == L"open" &&
           StartProgram(wide_file, wide_parameters, wide_directory, show_command);
  }
  return ShellOpen(wide_verb, wide_file, parameters != nullptr ? wide_parameters.c_str() : nullptr,
                   wide_directory, show_command);
}

}  // namespace platform
