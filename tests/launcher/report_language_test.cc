// The report in the user's language: which of a launcher's languages a
// user's preferences choose, and the report's text composed in it from a
// failure's key and values, over the texts that the build generated for a
// description with the vendor's Arabic, French and Japanese
// (languages/reports.json), and English and German.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/keyed_failure.h"
#include "launcher/report_language.h"
#include "launcher/report_texts.h"
#include "path_separator.h"
#include "platform/failure_report.h"

namespace launcher {
namespace {

// The index of a language among the texts'.
std::size_t Language(const char* tag) {
  for (std::size_t i = 0; i < kReportTexts.language_count; ++i) {
    if (std::strcmp(kReportTexts.languages[i].tag, tag) == 0) return i;
  }
  ADD_FAILURE() << "no language " << tag;
  return 0;
}

const std::size_t kEnglish = Language("en"), kGerman = Language("de"), kFrench = Language("fr"),
                  kJapanese = Language("ja");

// A launcher's languages by their tags alone (the choice reads nothing else).
struct Languages {
  explicit Languages(std::vector<const char*> tags) {
    for (const char* tag : tags) languages.push_back({tag, false, nullptr});
    texts = {nullptr, nullptr, 0, languages.data(), languages.size()};
  }
  std::vector<ReportLanguage> languages;
  ReportTexts texts;
};

struct Choice {
  std::vector<const char*> launcher;
  std::string preferred;  // zero-separated, as the hosts give them
  const char* chosen;
};

TEST(ChooseLanguage, FromThePreferredLanguagesInTurn) {
  using namespace std::string_literals;
  const Choice cases[] = {
      {{"en", "de"}, "de-DE", "de"},
      {{"en", "de"}, "de_DE.UTF-8", "de"},
      {{"en", "de"}, "de_AT@euro", "de"},
      {{"en", "de"}, "EN-us", "en"},
      {{"en", "de"}, "it-IT", "en"},  // none fits: the first
      {{"de", "en"}, "it_IT.UTF-8", "de"},
      {{"en", "de"}, "", "en"},
      {{"en", "de"}, "C", "en"},
      {{"de", "en"}, "POSIX", "de"},
      {{"de", "en"}, "C.UTF-8", "de"},
      {{"en", "de"}, "fr-FR\0de-CH\0en-US"s, "de"},  // the first that fits, in order
      {{"en", "de"}, "fr-FR\0it-IT"s, "en"},
      {{"en", "pt-BR", "pt"}, "pt-BR", "pt-BR"},  // the same tag before its language
      {{"en", "pt-BR", "pt"}, "pt-PT", "pt"},
      {{"en", "pt-BR"}, "pt-PT", "pt-BR"},  // the same language, another region
      {{"en", "pt-BR"}, "pt", "pt-BR"},
      {{"en", "zh-Hans", "zh-Hant"}, "zh-TW", "zh-Hant"},  // the script a region writes
      {{"en", "zh-Hans", "zh-Hant"}, "zh-HK", "zh-Hant"},
      {{"en", "zh-Hans", "zh-Hant"}, "zh-CN", "zh-Hans"},
      {{"en", "zh-Hans", "zh-Hant"}, "zh_SG.GB2312", "zh-Hans"},
      {{"en", "zh-Hans", "zh-Hant"}, "zh-Hant-TW", "zh-Hant"},  // cut back a subtag at a time
      {{"en", "sr-Latn"}, "sr-Latn-RS", "sr-Latn"},
      {{"en", "ar"}, "ar-EG", "ar"},
      {{"en", "de"}, "deu", "en"},  // a primary language is compared whole
  };
  for (const Choice& c : cases) {
    Languages languages(c.launcher);
    std::string list = c.preferred + std::string(2, '\0');
    const std::size_t chosen = ChooseLanguage(languages.texts, list.data());
    EXPECT_STREQ(languages.languages[chosen].tag, c.chosen)
        << "preferred " << c.preferred << ", first of " << c.launcher.size();
  }
}

// The launcher's path, in a folder.
const std::string kModule = std::string("Programme") + platform::kPathSeparator +
                            "Setup_Velmora9_Win64.exe";

std::string Compose(std::size_t language, const char* class_name, const std::string& message,
                    std::size_t capacity = platform::kFailureReportCapacity) {
  std::vector<char> out(capacity);
  const std::size_t length =
      ComposeReport(out.data(), capacity, kReportTexts, language, class_name, kModule, 0x2F7C,
                    message);
  EXPECT_EQ(length, std::strlen(out.data()));
  return std::string(out.data(), length);
}

std::string German(const char* class_name, const std::string& message) {
  char out[platform::kFailureReportCapacity];
  const std::size_t length =
      platform::FormatFailureReport(out, sizeof out, class_name, kModule, 0x2F7C, message);
  return std::string(out, length);
}

// Every text of the launcher: the class, the message that a launcher with
// "languages" raises, and the one that a launcher without raises.
struct Failure {
  const char* class_name;
  std::string keyed;
  std::string german;
};

const std::string kPath = "C:\\Temp\\Inst-Velmora\\Velmora.ex_";

std::vector<Failure> EveryFailure() {
  return {
      {"Exception", Keyed("temp_folder_missing"), "Temporaeres Verzeichnis nicht gefunden"},
      {"EFCreateError", Keyed("create_failed", kPath), "Kann Datei " + kPath + " nicht erstellen"},
      {"EWriteError", Keyed("write_failed"), "Stream-Write-Fehler "},
      {"EResNotFound", Keyed("resource_missing", "TEST17"), "Ressource TEST17 nicht gefunden"},
      {"EPayloadDamaged", Keyed("file_damaged", "Readme.txt"),
       "Die Datei Readme.txt im Installationsprogramm ist beschädigt. Bitte laden Sie das "
       "Installationsprogramm erneut herunter."},
      {"EPayloadDamaged", Keyed("checksums_damaged"),
       "Die Prüfsummen im Installationsprogramm sind beschädigt. Bitte laden Sie das "
       "Installationsprogramm erneut herunter."},
      {"EOutOfMemory", "Speicher reicht nicht aus", "Speicher reicht nicht aus"},
      {"EFExecuteError", Keyed("execute_failed", kPath), "Kann Datei " + kPath + " nicht ausführen"},
      {"Exception", Keyed("wait_failed", kPath), "Kann nicht auf " + kPath + " warten"},
      {"Exception", Keyed("command_line_too_long", "Setup.exe", "40000", "32767"),
       "Die Befehlszeile für Setup.exe ist zu lang: 40000 Zeichen, höchstens 32767."},
  };
}

TEST(ComposeReport, GermanIsTheReportOfALauncherWithoutLanguages) {
  for (const Failure& failure : EveryFailure()) {
    EXPECT_EQ(Compose(kGerman, failure.class_name, failure.keyed),
              German(failure.class_name, failure.german));
  }
  EXPECT_EQ(LanguageText(kReportTexts, kGerman, "title"), platform::kFailureReportTitle);
}

TEST(ComposeReport, EveryTextInEveryLanguageHasItsValues) {
  for (std::size_t language = 0; language < kReportTexts.language_count; ++language) {
    for (const Failure& failure : EveryFailure()) {
      const std::string text = Compose(language, failure.class_name, failure.keyed);
      const std::string where = std::string(kReportTexts.languages[language].tag) + ": " + text;
      EXPECT_NE(text.find(failure.class_name), std::string::npos) << where;
      EXPECT_NE(text.find("Setup_Velmora9_Win64.exe"), std::string::npos) << where;
      EXPECT_NE(text.find("00002F7C"), std::string::npos) << where;
      EXPECT_EQ(text.find_first_of("{}\033\037"), std::string::npos) << where;
      EXPECT_EQ(text.find("Programme"), std::string::npos) << where;
      for (const char* value : {"Velmora.ex_", "TEST17", "Readme.txt", "40000", "32767"}) {
        if (failure.keyed.find(value) != std::string::npos) {
          EXPECT_NE(text.find(value), std::string::npos) << where;
        }
      }
    }
  }
}

TEST(ComposeReport, EnglishWording) {
  EXPECT_EQ(LanguageText(kReportTexts, kEnglish, "title"), "Application Error");
  const struct {
    const char* class_name;
    std::string message;
    std::string text;
  } cases[] = {
      {"EFCreateError", Keyed("create_failed", kPath),
       "Exception EFCreateError in module Setup_Velmora9_Win64.exe at 00002F7C.\n"
       "Cannot create file " + kPath + "."},
      {"EOutOfMemory", "Speicher reicht nicht aus",
       "Exception EOutOfMemory in module Setup_Velmora9_Win64.exe at 00002F7C.\nOut of memory."},
      {"EWriteError", Keyed("write_failed"),
       "Exception EWriteError in module Setup_Velmora9_Win64.exe at 00002F7C.\nStream write error."},
      // A failure that is not one of the launcher's own: its text as it is.
      {"Exception", "std::bad_cast",
       "Exception Exception in module Setup_Velmora9_Win64.exe at 00002F7C.\nstd::bad_cast."},
      {"Exception", "", "Exception Exception in module Setup_Velmora9_Win64.exe at 00002F7C.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compose(kEnglish, c.class_name, c.message), c.text);
}

TEST(ComposeReport, PlaceholdersInTheLanguagesOwnOrder) {
  // Japanese names the module before the class.
  EXPECT_EQ(Compose(kJapanese, "EFCreateError", Keyed("create_failed", "/tmp/a")),
            "モジュール Setup_Velmora9_Win64.exe のアドレス 00002F7C で例外 EFCreateError "
            "が発生しました。\nファイル /tmp/a を作成できません。");
  // The first value may hold the mark (a POSIX path may): the others come
  // from the end.
  const std::string odd = std::string("/tmp/a") + kValueMark + "b";
  EXPECT_EQ(Compose(kFrench, "Exception", Keyed("command_line_too_long", odd, "9", "8"))
                .substr(Compose(kFrench, "Exception", "").size()),
            "La ligne de commande de " + odd + " est trop longue : 9 caractères, au plus 8.");
}

TEST(ComposeReport, ALongTextIsCutBetweenCharacters) {
  const std::string full = Compose(kJapanese, "EFCreateError", Keyed("create_failed", kPath));
  for (std::size_t capacity = 1; capacity <= full.size() + 1; ++capacity) {
    const std::string cut = Compose(kJapanese, "EFCreateError", Keyed("create_failed", kPath),
                                    capacity);
    ASSERT_LE(cut.size(), capacity - 1);
    ASSERT_EQ(full.compare(0, cut.size(), cut), 0);
    // Never inside a character: what follows starts one.
    if (cut.size() < full.size()) {
      ASSERT_NE(static_cast<unsigned char>(full[cut.size()]) & 0xC0, 0x80) << capacity;
      ASSERT_GT(cut.size() + 3, capacity - 1) << capacity;
    }
  }
}

}  // namespace
}  // namespace launcher
