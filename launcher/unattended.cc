// UnattendedHost and RunUnattended: the keys of an unattended run laid over
// the host that the launcher sequence runs on.
#include "launcher/unattended.h"

#include <cstring>
#include <new>
#include <string>

#include "launcher/sequence.h"
#include "launcher/staging.h"
#include "path_separator.h"
#include "platform/application.h"
#include "platform/host.h"
#include "platform/out_of_memory.h"

namespace launcher {

namespace {

// The report's text for a command line longer than the host takes (the
// reports' language; {program}, {length} and {limit} are filled in).
constexpr char kCommandLineTooLong[] =
    "Die Befehlszeile für {program} ist zu lang: {length} Zeichen, höchstens {limit}.";

std::string Filled(std::string text, const char* placeholder, const std::string& value) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, std::strlen(placeholder), value);
  return text;
}

platform::EFExecuteError CommandLineTooLong(const platform::Path& program,
                                            const platform::CommandLineSize& size) {
  std::string text = Filled(kCommandLineTooLong, "{program}", program);
  text = Filled(text, "{length}", std::to_string(size.length));
  return platform::EFExecuteError(Filled(text, "{limit}", std::to_string(size.limit)));
}

void StartAndRun(platform::Platform& host) {
  platform::StartHost();
  RunLauncher(host);
}

}  // namespace

UnattendedHost::UnattendedHost(platform::Platform* host, platform::NextStage* next_stage,
                               const UnattendedKeys& keys)
    : PlatformWrapper(host), next_stage_(next_stage), keys_(keys) {}

int UnattendedHost::FileOf(const platform::Path& path, bool* temporary) const {
  const std::size_t length = held_.size();
  if (held_.empty() || path.size() <= length + 1 || path.compare(0, length, held_) != 0 ||
      path[length] != platform::kPathSeparator) {
    return -1;
  }
  const char* name = path.c_str() + length + 1;
  for (std::size_t row = 0; row < kPayloadRowCount; ++row) {
    const char* file = PayloadManifest[row].FileName;
    const std::size_t size = std::strlen(file);
    if (std::strncmp(name, file, size) != 0) continue;
    *temporary = name[size] != '\0';
    if (!*temporary || std::strcmp(name + size, kTemporarySuffix) == 0) {
      return static_cast<int>(row);
    }
  }
  *temporary = false;
  return std::strcmp(name, kSetupProgramName) == 0 ? static_cast<int>(kPayloadRowCount) : -1;
}

void UnattendedHost::Note(const platform::Path& path, platform::FileHandle file) {
  if (!keys_.remove_after || file <= 0) return;
  bool temporary = false;
  const int at = FileOf(path, &temporary);
  if (at < 0) return;
  for (Open& open : open_) {
    if (open.file != 0) continue;
    open = {file, at, temporary};
    return;
  }
}

platform::FileHandle UnattendedHost::HoldPrivateFolder(const platform::Path& path,
                                                       platform::Path* held) {
  folder_ = target()->HoldPrivateFolder(path, held);
  if (folder_ > 0) {
    held_ = *held;
    folder_identity_ = next_stage_->Identify(folder_);
  }
  return folder_;
}

bool UnattendedHost::LockFolder(const platform::Path& folder, std::int32_t wait_ms) {
  locking_ = target()->LockFolder(folder, wait_ms);
  if (locking_) locked_ = folder;
  return locking_;
}

void UnattendedHost::UnlockFolder(const platform::Path& folder) {
  if (!locking_) return;
  locking_ = false;
  target()->UnlockFolder(folder);
}

platform::FileHandle UnattendedHost::Create(const platform::Path& path) {
  const platform::FileHandle file = target()->Create(path);
  Note(path, file);
  return file;
}

platform::FileHandle UnattendedHost::OpenReplaceable(const platform::Path& path) {
  const platform::FileHandle file = target()->OpenReplaceable(path);
  Note(path, file);
  return file;
}

platform::FileHandle UnattendedHost::OpenReadDenyWrite(const platform::Path& path) {
  const platform::FileHandle file = target()->OpenReadDenyWrite(path);
  Note(path, file);
  return file;
}

bool UnattendedHost::MoveOver(const platform::Path& from, const platform::Path& to) {
  if (!target()->MoveOver(from, to)) return false;
  bool temporary = false;
  bool named = false;
  const int at = FileOf(from, &temporary);
  if (at >= 0 && temporary && FileOf(to, &named) == at && !named) staged_[at] = temporary_[at];
  return true;
}

void UnattendedHost::Close(platform::FileHandle file) {
  if (folder_let_go_ && file == folder_) return;  // let go already, before the folder went
  for (Open& open : open_) {
    if (open.file != file || file <= 0) continue;
    (open.temporary ? temporary_[open.at] : staged_[open.at]) = next_stage_->Identify(file);
    open = Open();
  }
  target()->Close(file);
}

bool UnattendedHost::ShellExecute(const char* verb, const platform::Path& file,
                                  platform::FileHandle program, const char* /*parameters*/,
                                  const platform::Path& directory, int show_command) {
  if (verb == nullptr || std::strcmp(verb, "open") != 0) return false;
  program_ = file;
  const platform::CommandLineSize size =
      next_stage_->Measure(file, program, keys_.forward_arguments);
  if (!size.Fits()) throw CommandLineTooLong(file, size);
  if (keys_.remove_after) RecheckRows();
  if (!next_stage_->Start(file, program, folder_, directory, show_command,
                          keys_.forward_arguments, keys_.wait)) {
    return false;
  }
  started_ = true;
  // Another run need not wait while this one only waits.
  if (keys_.wait) UnlockFolder(locked_);
  return true;
}

void UnattendedHost::RunMessageLoop() {
  target()->RunMessageLoop();
  if (!keys_.wait || !started_) return;
  started_ = false;
  if (!next_stage_->Wait(&exit_code_)) {
    throw platform::Exception("Kann nicht auf " + program_ + " warten");
  }
  if (keys_.remove_after) RemoveRun();
}

// Before the next stage starts, when the run is done with its rows: each
// row's change time as it is after the run renamed it into place.
void UnattendedHost::RecheckRows() {
  for (std::size_t at = 0; at < kPayloadRowCount; ++at) {
    if (!staged_[at].known) continue;
    next_stage_->Recheck(folder_, IncludeTrailingSeparator(held_) + PayloadManifest[at].FileName,
                         &staged_[at]);
  }
}

// Each file goes only while it is still the one the run wrote or checked;
// running out of memory on the way leaves the rest. Then the folder, when
// that left it empty: the hold is let go first (on Windows it keeps the
// folder from being deleted).
void UnattendedHost::RemoveRun() {
  try {
    for (std::size_t at = 0; at <= kPayloadRowCount; ++at) {
      if (!staged_[at].known) continue;
      const char* name = at < kPayloadRowCount ? PayloadManifest[at].FileName : kSetupProgramName;
      next_stage_->RemoveFile(folder_, IncludeTrailingSeparator(held_) + name, staged_[at]);
    }
  } catch (const std::bad_alloc&) {
  }
  target()->Close(folder_);
  folder_let_go_ = true;
  try {
    next_stage_->RemoveFolder(held_, folder_identity_);
  } catch (const std::bad_alloc&) {
  }
}

int RunUnattended(const UnattendedKeys& keys, char** argv) {
  // Memory gone before main, and still gone: no failure can be made,
  // thrown or shown.
  if (!platform::OutOfMemoryReady()) return 1;
  platform::PrepareForOutOfMemory();
  UnattendedHost host(platform::Platform::Default(), platform::NextStage::Default(argv), keys);
  const int code = platform::RunOn(host, StartAndRun);
  return code != 0 ? code : host.ExitCode();
}

}  // namespace launcher
