// The POSIX host: files through file descriptors guarded by exclusive
// non-blocking locks ("no sharing"), resources linked into the executable
// from the resource script, $TMPDIR (else /tmp) as the temporary directory,
// a held folder whose entries are reached through its descriptor, and the
// shell's "open" as a detached start of the file as a program.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform {

class PosixPlatform final : public Platform {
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

 private:
  // The descriptor to open path relative to, with name set to what to open
  // there: the held folder and the entry's name for a path directly inside
  // it, else the working directory and the path itself.
  int Anchor(const Path& path, const char** name) const;
  // The held folder's descriptor when path names it, else -1.
  int HeldFolderAt(const Path& path) const;

  std::string title_;
  int folder_fd_ = -1;  // the held folder, open from the hold to its Close
  Path folder_path_;
};

}  // namespace platform
