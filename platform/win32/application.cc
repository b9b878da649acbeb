// The Win32 application object and process facts: the host's start-up
// creates the window, the title becomes its caption, the message loop
// returns at once, memory is the process heap's and the shell call is
// ShellExecuteW. Texts and paths cross to the system as UTF-16. The report
// of an uncaught failure and the program's path are in report.cc.
#include "platform/host.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

Win32Platform& Host() {
  static Win32Platform host;
  return host;
}

}  // namespace

Platform* Platform::Default() { return &Host(); }

Platform* StartHost() {
  Host().CreateApplicationWindow();
  return &Host();
}

std::uintptr_t ModuleBase() { return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)); }

void* Win32Platform::GetMemory(std::size_t size) {
  return size == 0 ? nullptr : HeapAlloc(GetProcessHeap(), 0, size);
}

void Win32Platform::FreeMemory(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void Win32Platform::ShellExecute(const char* verb, const Path& file, const char* parameters,
                                 const Path& directory, int show_command) {
  std::wstring wide_file;
  std::wstring wide_directory;
  if (verb == nullptr || !WidePath(file, wide_file) || !WidePath(directory, wide_directory)) {
    return;
  }
  const std::wstring wide_verb = WideText(verb);
  const std::wstring wide_parameters = WideText(parameters != nullptr ? parameters : "");
  ShellExecuteW(nullptr, wide_verb.c_str(), wide_file.c_str(),
                parameters != nullptr ? wide_parameters.c_str() : nullptr,
                wide_directory.c_str(), show_command);
}

void Win32Platform::InitializeApplication() {}

void Win32Platform::SetTitle(const char* title) {
  if (window_ != nullptr) SetWindowTextW(window_, WideText(title).c_str());
}

void Win32Platform::RunMessageLoop() {}

}  // namespace platform
