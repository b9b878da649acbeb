// LanguageHost, the chosen language and RunInLanguage.
#include "launcher/language_host.h"

#include "launcher/sequence.h"
#include "platform/application.h"
#include "platform/failure_report.h"
#include "platform/host.h"
#include "platform/out_of_memory.h"
#include "platform/shown_report.h"
#include "platform/user_languages.h"

namespace launcher {

namespace {

// The user's preferred languages are read into a fixed static buffer of this size, so reading them
// takes no heap memory.
constexpr std::size_t kPreferredCapacity = 1024;

// Null until a LanguageHost is made; ChosenText returns an empty view until then.
const ReportTexts* chosen_texts = nullptr;
std::size_t chosen = 0;

void StartAndRun(platform::Platform& host) {
  platform::StartHost();
  RunLauncher(host);
}

}  // namespace

LanguageHost::LanguageHost(platform::Platform* host, const ReportTexts& texts)
    : PlatformWrapper(host) {
  static char preferred[kPreferredCapacity];
  // The choice is made once, here, and kept in file-scope state that every later report and
  // ChosenText read.
  platform::UserLanguages(preferred, sizeof preferred);
  chosen = ChooseLanguage(texts, preferred);
  chosen_texts = &texts;
}

void LanguageHost::SetTitle(const char* title) {
  // Only the pointer is kept, so the title text must outlive its use in ReportUncaught.
  title_ = title;
  PlatformWrapper::SetTitle(title);
}

void LanguageHost::ReportUncaught(const platform::Exception& failure) {
  // Static buffers let a report be composed without allocating, even after memory ran out.
  static char text[platform::kFailureReportCapacity];
  static char title[256];
  const ReportTexts& texts = *chosen_texts;
  ComposeReport(text, sizeof text, texts, chosen, failure.ClassName(), platform::ModulePath(),
                platform::RelativeAddress(failure), failure.Message());
  // The title as one zero-ended text (it is one line, and short).
  const std::string_view wording = LanguageText(texts, chosen, "title");
  // The title is cut to fit with its zero byte: a 300-character wording keeps 255 characters, and
  // title[255] is '\0'.
  const std::size_t length = wording.size() < sizeof title ? wording.size() : sizeof title - 1;
  for (std::size_t i = 0; i < length; ++i) title[i] = wording[i];
  title[length] = '\0';
  platform::ShowReport(title_, title, text, texts.languages[chosen].right_to_left);
}

std::size_t ChosenLanguage() { return chosen; }

std::string_view ChosenText(std::string_view key) {
  return chosen_texts == nullptr ? std::string_view() : LanguageText(*chosen_texts, chosen, key);
}

int RunInLanguage(const ReportTexts& texts) {
  // Memory gone before main, and still gone: no failure can be made,
  // thrown or shown.
  if (!platform::OutOfMemoryReady()) return 1;
  // Done before the host is made, so that a later shortage can still be reported.
  platform::PrepareForOutOfMemory();
  LanguageHost host(platform::Platform::Default(), texts);
  return platform::RunOn(host, StartAndRun);
}

}  // namespace launcher
