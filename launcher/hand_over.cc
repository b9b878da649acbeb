// HandOver: hold the program file, compare it in pieces with what it must
// be, start it, let go.
#include "launcher/hand_over.h"

#include "launcher/keyed_failure.h"
#include "launcher/manifest.h"
#include "launcher/staging.h"

namespace launcher {

void HandOver(platform::Platform& host, const std::vector<std::uint8_t>* expected,
              const platform::Path& program, const platform::Path& folder) {
  const platform::FileHandle file = host.OpenReadDenyWrite(program);
  FileCloser held(host, file);  // until the shell has started it
  if (file < 0 || expected == nullptr ||
      !HoldsExactly(host, file, expected->data(), expected->size())) {
    throw CreateError(program);
  }
  if (!host.ShellExecute(kShellVerb, program, file, kShellParameters, folder, kShowCommand)) {
    if constexpr (kReportLanguages) throw platform::EFExecuteError(Keyed("execute_failed", program));
    throw platform::EFExecuteError("Kann Datei " + program + " nicht ausführen");
  }
}

}  // namespace launcher
