// The Win32 host: the kernel32 resource and file calls, the held staging
// folder (advapi32's security calls when elevated), shell32's ShellExecuteW
// loaded from the system folder, and user32's application window, caption
// and message box. Include only after platform/win32/windows_api.h.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {

// A handle is the HANDLE value as a signed 32-bit number (Windows handles fit
// in 32 bits, also on 64-bit Windows); INVALID_HANDLE_VALUE becomes -1.
inline FileHandle ToHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return -1;
  return static_cast<FileHandle>(reinterpret_cast<std::intptr_t>(handle));
}

inline HANDLE FromHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

class Win32Platform final : public Platform {
 public:
  bool FindResource(const char* type, const char* name, Resource* out) override;
  std::uint32_t GetTempPath(std::uint32_t capacity, char* buffer) override;
  bool IsFolder(const Path& path) override;
  bool CreateFolder(const Path& path) override;
  FileHandle HoldPrivateFolder(const Path& path, Path* held) override;
  FileHandle OpenRead(const Path& path) override;
  FileHandle Create(const Path& path) override;
  FileHandle OpenReadDenyWrite(const Path& path) override;
  FileHandle OpenReplaceable(const Path& path) override;
  bool MoveOver(const Path& from, const Path& to) override;
  bool LockFolder(const Path& folder, std::int32_t wait_ms) override;
  void UnlockFolder(const Path& folder) override;
  std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override;
  std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override;
  void Flush(FileHandle file) override;
  void Close(FileHandle file) override;
  void DeleteFile(const Path& path) override;
  void* GetMemory(std::size_t size) override;
  void FreeMemory(void* block) override;
  bool ShellExecute(const char* verb, const Path& file, FileHandle program,
                    const char* parameters, const Path& directory, int show_command) override;
  void InitializeApplication() override;
  void SetTitle(const char* title) override;
  void RunMessageLoop() override;
  void ReportUncaught(const Exception& failure) override;

  // Creates the application object's window: top-level, zero size, shown,
  // captioned with the program file's name until a title is set.
  void CreateApplicationWindow();

 private:
  HWND window_ = nullptr;
  // Folders made by this process while elevated, each open since it was
  // made (private_folder.cc), by path.
  std::vector<std::pair<std::wstring, HANDLE>> made_;
};

}  // namespace platform
