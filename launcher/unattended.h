// Unattended runs: a launcher whose description has any of the keys
// "arguments": "forward", "wait": true and "remove_after": true runs the
// same sequence (RunLauncher) on a host that does what the keys ask at the
// hand-over and after it:
//   forward_arguments  the launcher's own command line after its name goes
//                      on to the next stage (platform/next_stage.h says how)
//   wait               the lock between runs is let go as soon as the next
//                      stage has started; the application's message loop
//                      then lasts until the next stage and every process it
//                      started have ended, and the launcher ends with the
//                      next stage's exit code
//   remove_after       (with wait) then the files that this run staged (the
//                      payload rows, also those found already right and left
//                      as they were) and the program are removed through the
//                      held folder, each only while it is still the very file
//                      the run wrote or checked, as it was when the run let
//                      go of it (the same size, times of last write and of
//                      last change), and the folder when that leaves it
//                      empty; whatever cannot be removed stays
// A command line longer than the host takes is refused before anything is
// started: the report names its length and the limit.
// A launcher without the keys links none of this.
#pragma once

#include "launcher/manifest.h"
#include "platform/next_stage.h"
#include "platform/platform_wrapper.h"

namespace launcher {

struct UnattendedKeys {
  bool forward_arguments;
  bool wait;
  bool remove_after;
};

class UnattendedHost : public platform::PlatformWrapper {
 public:
  UnattendedHost(platform::Platform* host, platform::NextStage* next_stage,
                 const UnattendedKeys& keys);

  // The next stage's exit code once it has been waited for; 0 until then.
  int ExitCode() const { return exit_code_; }

  platform::FileHandle HoldPrivateFolder(const platform::Path& path,
                                         platform::Path* held) override;
  bool LockFolder(const platform::Path& folder, std::int32_t wait_ms) override;
  void UnlockFolder(const platform::Path& folder) override;
  platform::FileHandle Create(const platform::Path& path) override;
  platform::FileHandle OpenReplaceable(const platform::Path& path) override;
  platform::FileHandle OpenReadDenyWrite(const platform::Path& path) override;
  bool MoveOver(const platform::Path& from, const platform::Path& to) override;
  void Close(platform::FileHandle file) override;
  // Starts the next stage through NextStage::Start, with the keys; raises
  // EFExecuteError ("Die Befehlszeile für <program> ist zu lang: ...") and
  // starts nothing when its command line is longer than the host takes.
  bool ShellExecute(const char* verb, const platform::Path& file, platform::FileHandle program,
                    const char* parameters, const platform::Path& directory,
                    int show_command) override;
  // With wait: lasts until the next stage's wait is over (raises a failure
  // when it cannot be waited for), then removes the run's files with
  // remove_after.
  void RunMessageLoop() override;

 private:
  // The file of the run that path names directly in the held folder: row i
  // (0 on), or the program (kPayloadRowCount); *temporary tells whether it
  // is the row's temporary name. -1 for any other path.
  int FileOf(const platform::Path& path, bool* temporary) const;
  // Notes that the run has one of its files open under path; its identity
  // is taken when the run lets go of the handle, with what was written.
  void Note(const platform::Path& path, platform::FileHandle file);
  void RecheckRows();
  void RemoveRun();

  // The run's files open now (file 0: a free place). The run has at most
  // two open at once (the expansion's input is not one of them).
  struct Open {
    platform::FileHandle file = 0;
    int at = -1;
    bool temporary = false;
  };
  Open open_[4];

  platform::NextStage* next_stage_;
  const UnattendedKeys keys_;
  platform::Path held_;
  platform::FileHandle folder_ = -1;
  platform::FileIdentity folder_identity_;
  bool folder_let_go_ = false;
  platform::Path locked_;
  bool locking_ = false;
  platform::Path program_;
  bool started_ = false;
  int exit_code_ = 0;
  // What the run wrote or found right under each row's name, and the
  // program's name (last); what it wrote under each row's temporary name.
  platform::FileIdentity staged_[kPayloadRowCount + 1];
  platform::FileIdentity temporary_[kPayloadRowCount];
};

// The whole program of a launcher built for unattended runs, as
// platform::RunApplication is the others': the host starts, the sequence
// runs on an UnattendedHost, a failure is reported (exit code 1); otherwise
// the exit code is the next stage's with wait, else 0. argv is main's.
int RunUnattended(const UnattendedKeys& keys, char** argv);

}  // namespace launcher
