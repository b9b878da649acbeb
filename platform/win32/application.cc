// The Win32 application object and process facts: the host's start-up
// restricts the DLL search to the system folder and creates the window, the
// title becomes its caption, the message loop returns at once and memory is
// the process heap's. Texts and paths cross to the system as UTF-16. The
// report of an uncaught failure and the program's path are in report.cc.
#include "platform/host.h"
#include "platform/win32/system_libraries.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"

namespace platform {

namespace {

Win32Platform& Host() {
  static Win32Platform host;
  return host;
}

}  // namespace

Platform* Platform::Default() { return &Host(); }

Platform* StartHost() {
  RestrictDllSearch();  // before anything may load a DLL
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

void Win32Platform::InitializeApplication() {}

void Win32Platform::SetTitle(const char* title) {
  if (window_ != nullptr) SetWindowTextW(window_, WideText(title).c_str());
}

void Win32Platform::RunMessageLoop() {}

}  // namespace platform
