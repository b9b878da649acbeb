// The run of a launcher described with "languages": its language is chosen
// once, from the user's preferred languages (platform/user_languages.h),
// before anything is staged, and every report of the run speaks it. The
// choice stays available to the whole run (ChosenLanguage), for anything
// else that shows the user a text.
#pragma once

#include <cstddef>
#include <string_view>

#include "launcher/report_language.h"
#include "platform/platform_wrapper.h"

namespace launcher {

// The host of such a run: every call passes on to the host it wraps, but a
// failure is reported in the chosen language (platform/shown_report.h),
// right to left where the language is written so, composed without
// allocating. Making it chooses the language.
class LanguageHost : public platform::PlatformWrapper {
 public:
  LanguageHost(platform::Platform* host, const ReportTexts& texts);

  // The title is also the unseen report's source, as it is the window's.
  void SetTitle(const char* title) override;
  void ReportUncaught(const platform::Exception& failure) override;

 private:
  const char* title_ = nullptr;
};

// The language chosen for this run (an index into the texts' languages; 0
// before the choice), and the text of key in it (empty before the choice,
// or for a key that the texts do not have).
std::size_t ChosenLanguage();
std::string_view ChosenText(std::string_view key);

// The whole program of such a launcher, as platform::RunApplication is the
// others': the language is chosen, the host starts and the sequence runs
// on a LanguageHost; a failure is reported in the language (exit code 1).
int RunInLanguage(const ReportTexts& texts);

}  // namespace launcher
