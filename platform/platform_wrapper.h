// A Platform that passes every call on to another one. Derive from it and
// override only what should behave differently (a progress count, a fault),
// the way an environment wrapper does.
#pragma once

#include "platform/platform.h"

namespace platform {

// Forwards each Platform call unchanged to the target given at construction, so a subclass
// overrides only the calls it wants to change (counting progress, injecting a fault) and inherits
// plain forwarding for the rest. Every forwarded call returns the target's result as is, with no
// check or translation of its own. The wrapper never deletes the target, so the target must
// outlive it; since a wrapper is itself a Platform, wrappers can be stacked, each passing calls on
// to the next.
class PlatformWrapper : public Platform {
 public:
  // target must not be null: no call checks it before dereferencing it.
  explicit PlatformWrapper(Platform* target) : target_(target) {}
  // Lets an override reach the wrapped host directly, for example to make the real call after
  // recording it.
  Platform* target() const { return target_; }

  bool FindResource(const char* type, const char* name, Resource* out) override {
    return target_->FindResource(type, name, out);
  }
  std::uint32_t GetTempPath(std::uint32_t capacity, char* buffer) override {
    return target_->GetTempPath(capacity, buffer);
  }
  bool IsFolder(const Path& path) override { return target_->IsFolder(path); }
  bool CreateFolder(const Path& path) override { return target_->CreateFolder(path); }
  // held is passed through untouched, so it gets whatever path the target writes, including the
  // folder at fault when the handle is negative.
  FileHandle HoldPrivateFolder(const Path& path, Path* held) override {
    return target_->HoldPrivateFolder(path, held);
  }
  FileHandle OpenRead(const Path& path) override { return target_->OpenRead(path); }
  FileHandle Create(const Path& path) override { return target_->Create(path); }
  FileHandle OpenReadDenyWrite(const Path& path) override {
    return target_->OpenReadDenyWrite(path);
  }
  FileHandle OpenReplaceable(const Path& path) override { return target_->OpenReplaceable(path); }
  bool MoveOver(const Path& from, const Path& to) override { return target_->MoveOver(from, to); }
  bool LockFolder(const Path& folder, std::int32_t wait_ms) override {
    return target_->LockFolder(folder, wait_ms);
  }
  void UnlockFolder(const Path& folder) override { target_->UnlockFolder(folder); }
  std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override {
    return target_->Read(file, buffer, count);
  }
  std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override {
    return target_->Write(file, buffer, count);
  }
  void Flush(FileHandle file) override { target_->Flush(file); }
  void Close(FileHandle file) override { target_->Close(file); }
  void DeleteFile(const Path& path) override { target_->DeleteFile(path); }
  void* GetMemory(std::size_t size) override { return target_->GetMemory(size); }
  void FreeMemory(void* block) override { target_->FreeMemory(block); }
  // The program handle is forwarded as given, so the target, not the wrapper, decides whether the
  // file behind it is the one started.
  bool ShellExecute(const char* verb, const Path& file, FileHandle program,
                    const char* parameters, const Path& directory, int show_command) override {
    return target_->ShellExecute(verb, file, program, parameters, directory, show_command);
  }
  void InitializeApplication() override { target_->InitializeApplication(); }
  void SetTitle(const char* title) override { target_->SetTitle(title); }
  void RunMessageLoop() override { target_->RunMessageLoop(); }
  void ReportUncaught(const Exception& failure) override { target_->ReportUncaught(failure); }

 private:
  Platform* target_;
};

}  // namespace platform
