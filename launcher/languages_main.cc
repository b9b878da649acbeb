// The entry of a launcher whose description has "languages": the same
// sequence as launcher/main.cc's, its reports in the user's language
// (launcher/language_host.h), with the texts that the build generates into
// launcher/report_texts.h.
#include "launcher/language_host.h"
#include "launcher/report_texts.h"

int main() { return launcher::RunInLanguage(launcher::kReportTexts); }
