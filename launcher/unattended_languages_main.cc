// The entry of a launcher whose description has "languages" and any of the
// keys of an unattended run: the unattended host (launcher/unattended.h)
// laid over the host that reports in the user's language
// (launcher/language_host.h), with the keys and texts that the build
// generates into launcher/unattended_keys.h and launcher/report_texts.h.
#include "launcher/language_host.h"
#include "launcher/report_texts.h"
#include "launcher/sequence.h"
#include "launcher/unattended.h"
#include "launcher/unattended_keys.h"
#include "platform/application.h"
#include "platform/host.h"
#include "platform/out_of_memory.h"

namespace {

void StartAndRun(platform::Platform& host) {
  platform::StartHost();
  launcher::RunLauncher(host);
}

}  // namespace

int main(int /*argc*/, char** argv) {
  if (!platform::OutOfMemoryReady()) return 1;
  platform::PrepareForOutOfMemory();
  launcher::LanguageHost language(platform::Platform::Default(), launcher::kReportTexts);
  launcher::UnattendedHost host(&language, platform::NextStage::Default(argv),
                                launcher::kUnattendedKeys);
  const int code = platform::RunOn(host, StartAndRun);
  return code != 0 ? code : host.ExitCode();
}
