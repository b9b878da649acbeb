// The Win32 application object and process facts: the host's start-up
// restricts the DLL search to the system folder and creates the window, the
// title becomes its caption, the message loop returns at once, memory is the
// process heap's and the report of an uncaught failure is a task-modal
// message box without owner. Texts and paths cross to the system as UTF-16.
#include "platform/failure_report.h"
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

std::string ModuleFileName() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD length = 0;
  for (;;) {
    length = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length < buffer.size() || buffer.size() > 32768) break;
    buffer.resize(buffer.size() * 2);
  }
  std::string path;
  if (length == 0 || length >= buffer.size() || !NarrowPath(buffer.c_str(), length, path)) {
    return {};
  }
  return path;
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

void Win32Platform::ReportUncaught(const Exception& failure) {
  const std::string text = FormatFailureReport(failure.ClassName(), ModuleFileName(),
                                               RelativeAddress(failure), failure.Message());
  MessageBoxW(nullptr, WideText(text).c_str(), WideText(kFailureReportTitle).c_str(),
              MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

}  // namespace platform
