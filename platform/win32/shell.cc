// The shell's "open" on Windows: ShellExecuteW of shell32, which is loaded
// from the system folder on first use rather than imported (an imported
// shell32 would pull in its own dependencies before the DLL search is
// restricted). Its result tells whether a program was started. The program
// file is held by the caller against writing, replacing and deleting, and
// its folder against renaming, so the path still names the file that was
// checked: the handle itself is not needed here.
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

bool Win32Platform::ShellExecute(const char* verb, const Path& file, FileHandle /*program*/,
                                 const char* parameters, const Path& directory,
                                 int show_command) {
  std::wstring wide_file;
  std::wstring wide_directory;
  const ShellExecuteFn call = ShellExecuteCall();
  if (verb == nullptr || call == nullptr || !WidePath(file, wide_file) ||
      !WidePath(directory, wide_directory)) {
    return false;
  }
  const std::wstring wide_verb = WideText(verb);
  const std::wstring wide_parameters = WideText(parameters != nullptr ? parameters : "");
  const HINSTANCE result =
      call(nullptr, wide_verb.c_str(), wide_file.c_str(),
           parameters != nullptr ? wide_parameters.c_str() : nullptr, wide_directory.c_str(),
           show_command);
  // Above 32: started; 32 or less: the shell's reason for starting nothing.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace platform
