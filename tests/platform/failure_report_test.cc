// The text of the report of an uncaught failure, and the address that it
// shows being relative to the program image.
#include "platform/failure_report.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "path_separator.h"
#include "platform/host.h"

namespace {

struct Case {
  const char* class_name;
  std::string module_path;
  std::uint32_t address;
  const char* message;
  std::string expected;
};

std::string InFolder(const std::string& name) {
  return std::string("folder") + platform::kPathSeparator + "sub" + platform::kPathSeparator + name;
}

TEST(FailureReportTest, FormatsClassModuleAddressAndMessage) {
  const std::string long_name(70, 'n');
  std::string wide_name;  // 70 characters of two and three bytes in UTF-8
  for (int i = 0; i < 35; ++i) wide_name += "\xC5\x81\xE5\xBC\xA0";  // "Ł张"
  std::string wide_63;
  for (int i = 0; i < 31; ++i) wide_63 += "\xC5\x81\xE5\xBC\xA0";
  wide_63 += "\xC5\x81";
  const Case cases[] = {
      {"EResNotFound", InFolder("Setup_Velmora9_Win64.exe"), 0x1A2B, "Ressource Test17 nicht gefunden",
       "Exception EResNotFound im Modul Setup_Velmora9_Win64.exe bei 00001A2B.\n"
       "Ressource Test17 nicht gefunden."},
      // A message ending in a period gets no second one.
      {"EFCreateError", "Setup", 0xDEADBEEF, "Kann Datei x nicht erstellen.",
       "Exception EFCreateError im Modul Setup bei DEADBEEF.\nKann Datei x nicht erstellen."},
      // The trailing blank stays, the period follows it.
      {"EWriteError", "Setup", 0, "Stream-Write-Fehler ",
       "Exception EWriteError im Modul Setup bei 00000000.\nStream-Write-Fehler ."},
      {"Exception", "Setup", 0xFFFFFFFF, "", "Exception Exception im Modul Setup bei FFFFFFFF.\n"},
      // At most 63 characters of the module's name.
      {"EOutOfMemory", InFolder(long_name), 0x10, "Speicher reicht nicht aus",
       "Exception EOutOfMemory im Modul " + std::string(63, 'n') +
           " bei 00000010.\nSpeicher reicht nicht aus."},
      // Characters, not bytes, and none cut in two.
      {"EOutOfMemory", InFolder(wide_name), 0x10, "",
       "Exception EOutOfMemory im Modul " + wide_63 + " bei 00000010.\n"},
  };
  for (const Case& c : cases) {
    char text[platform::kFailureReportCapacity];
    const std::size_t length = platform::FormatFailureReport(text, sizeof text, c.class_name,
                                                             c.module_path, c.address, c.message);
    EXPECT_EQ(std::string(text), c.expected);
    EXPECT_EQ(length, c.expected.size());
  }
}

// The buffer is fixed (the report must come out when memory has run out): a
// longer text is cut before the first character that does not fit whole,
// and always ends in its zero.
TEST(FailureReportTest, ALongTextIsCutWithoutSplittingACharacter) {
  const std::string head = "Exception EFCreateError im Modul Setup bei 00000001.\n";
  std::string message;
  for (int i = 0; i < 40; ++i) message += "\xE5\xBC\xA0";  // "张", three bytes each
  for (std::size_t capacity = head.size() + 1; capacity < head.size() + 125; ++capacity) {
    std::vector<char> text(capacity + 1, '#');  // one byte beyond: never written
    const std::size_t length = platform::FormatFailureReport(text.data(), capacity,
                                                             "EFCreateError", "Setup", 1, message);
    const std::size_t room = capacity - 1 - head.size();
    const std::size_t taken = message.size() + 1 <= room ? message.size() + 1 : room / 3 * 3;
    ASSERT_EQ(length, head.size() + taken) << capacity;
    EXPECT_EQ(text[length], '\0') << capacity;
    EXPECT_EQ(text[capacity], '#') << capacity;
    EXPECT_EQ(std::string(text.data(), length), head + (message + ".").substr(0, taken))
        << capacity;
  }
  char one[1] = {'#'};
  EXPECT_EQ(platform::FormatFailureReport(one, 1, "E", "Setup", 1, "x"), 0u);
  EXPECT_EQ(one[0], '\0');
}

TEST(FailureReportTest, AddressIsRelativeToTheProgramImage) {
  const platform::EWriteError failure("Stream-Write-Fehler ");
  const std::uint32_t relative = platform::RelativeAddress(failure);
  // Inside the image: well below its base, and not zero.
  EXPECT_GT(relative, 0u);
  EXPECT_LT(relative, 0x04000000u);
  EXPECT_STREQ(failure.ClassName(), "EWriteError");
}

TEST(FailureReportTest, ModuleFileNameIsThisProgram) {
  const std::string name = platform::ModuleFileName();
  EXPECT_NE(name.find("platform_test"), std::string::npos) << name;
}

}  // namespace
