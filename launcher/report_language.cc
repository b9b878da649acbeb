// ChooseLanguage, LanguageText and ComposeReport: tags compared and texts
// composed in place, without allocating.
#include "launcher/report_language.h"

#include <cstring>

#include "launcher/keyed_failure.h"
#include "path_separator.h"

namespace launcher {

namespace {

constexpr std::size_t kModuleNameLimit = 63;
constexpr std::size_t kLongestTag = 64;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view Primary(std::string_view tag) { return tag.substr(0, tag.find('-')); }

// A preferred language as a tag in a buffer of its own: a POSIX locale name
// (language_REGION.codeset@modifier) loses its codeset and modifier and
// takes hyphens; C and POSIX name no language. Empty when none.
std::string_view AsTag(std::string_view preferred, char (&out)[kLongestTag]) {
  preferred = preferred.substr(0, preferred.find_first_of(".@"));
  if (preferred.size() >= kLongestTag || preferred == "C" || preferred == "POSIX") return {};
  for (std::size_t i = 0; i < preferred.size(); ++i) out[i] = preferred[i] == '_' ? '-' : preferred[i];
  return std::string_view(out, preferred.size());
}

// The script that a Chinese tag without one implies by its region.
std::string_view ChineseScript(std::string_view tag) {
  if (!SameTag(Primary(tag), "zh") || tag.size() != 5) return {};
  const std::string_view region = tag.substr(3);
  return SameTag(region, "TW") || SameTag(region, "HK") || SameTag(region, "MO") ? "Hant"
                                                                                 : "Hans";
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::size_t Exactly(const ReportTexts& texts, std::string_view tag) {
  for (std::size_t i = 0; i < texts.language_count; ++i) {
    if (SameTag(texts.languages[i].tag, tag)) return i;
  }
  return kNone;
}

std::size_t Fitting(const ReportTexts& texts, std::string_view tag) {
  std::size_t found = Exactly(texts, tag);
  if (found != kNone) return found;
  const std::string_view script = ChineseScript(tag);
  if (!script.empty()) {
    char with_script[8] = {tag[0], tag[1], '-', script[0], script[1], script[2], script[3]};
    found = Exactly(texts, std::string_view(with_script, 7));
    if (found != kNone) return found;
  }
  for (std::size_t end = tag.rfind('-'); end != std::string_view::npos; end = tag.rfind('-')) {
    tag = tag.substr(0, end);
    found = Exactly(texts, tag);
    if (found != kNone) return found;
  }
  for (std::size_t i = 0; i < texts.language_count; ++i) {
    if (SameTag(Primary(texts.languages[i].tag), tag)) return i;
  }
  return kNone;
}

bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The length in bytes of the first limit characters of a UTF-8 text.
std::size_t CharactersUpTo(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (StartsCharacter(text[at]) && characters++ == limit) return at;
  }
  return text.size();
}

// Appends to a fixed buffer, keeping room for the zero; what does not fit
// is dropped from the first character that does not fit whole.
class Text {
 public:
  Text(char* out, std::size_t capacity) : out_(out), room_(capacity - 1) {}

  void Add(std::string_view part) {
    if (full_) return;
    std::size_t take = part.size();
    if (take > room_ - length_) {
      take = room_ - length_;
      while (take > 0 && !StartsCharacter(part[take])) --take;
      full_ = true;
    }
    if (take == 0) return;  // an empty part may have no bytes at all
    std::memcpy(out_ + length_, part.data(), take);
    length_ += take;
  }

  std::size_t Finish() {
    out_[length_] = '\0';
    return length_;
  }

 private:
  char* out_;
  std::size_t room_;
  std::size_t length_ = 0;
  bool full_ = false;
};

constexpr std::size_t kMostValues = 8;

// The blank-separated names of a text's placeholders, as views.
std::size_t Names(std::string_view names, std::string_view (&out)[kMostValues]) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < names.size() && count < kMostValues;) {
    std::size_t end = names.find(' ', at);
    if (end == std::string_view::npos) end = names.size();
    if (end > at) out[count++] = names.substr(at, end - at);
    at = end + 1;
  }
  return count;
}

// count values separated by kValueMark: the last ones from the end, the
// first one taking whatever they leave. Missing ones stay empty.
void Values(std::string_view marked, std::size_t count, std::string_view (&out)[kMostValues]) {
  for (std::size_t i = count; i-- > 1;) {
    const std::size_t mark = marked.rfind(kValueMark);
    if (mark == std::string_view::npos) return;
    out[i] = marked.substr(mark + 1);
    marked = marked.substr(0, mark);
  }
  if (count > 0) out[0] = marked;
}

// Adds wording with each {placeholder} replaced by its value: the value at
// the placeholder's place among names.
void Substitute(Text& text, std::string_view wording, std::string_view names,
                const std::string_view (&values)[kMostValues]) {
  std::string_view name[kMostValues];
  const std::size_t count = Names(names, name);
  while (!wording.empty()) {
    const std::size_t open = wording.find('{');
    const std::size_t close = wording.find('}', open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
      text.Add(wording);
      return;
    }
    text.Add(wording.substr(0, open));
    const std::string_view placeholder = wording.substr(open + 1, close - open - 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (name[i] == placeholder) text.Add(values[i]);
    }
    wording = wording.substr(close + 1);
  }
}

std::size_t TextIndex(const ReportTexts& texts, std::string_view key) {
  for (std::size_t i = 0; i < texts.text_count; ++i) {
    if (key == texts.names[i]) return i;
  }
  return kNone;
}

}  // namespace

std::size_t ChooseLanguage(const ReportTexts& texts, const char* preferred) {
  for (const char* entry = preferred; entry != nullptr && *entry != '\0';
       entry += std::strlen(entry) + 1) {
    char buffer[kLongestTag];
    const std::string_view tag = AsTag(entry, buffer);
    if (tag.empty()) continue;
    const std::size_t found = Fitting(texts, tag);
    if (found != kNone) return found;
  }
  return 0;
}

std::string_view LanguageText(const ReportTexts& texts, std::size_t language,
                              std::string_view key) {
  const std::size_t index = TextIndex(texts, key);
  if (index == kNone || language >= texts.language_count) return {};
  return texts.languages[language].texts[index];
}

std::size_t ComposeReport(char* out, std::size_t capacity, const ReportTexts& texts,
                          std::size_t language, const char* class_name,
                          std::string_view module_path, std::uint32_t relative_address,
                          std::string_view message) {
  if (capacity == 0) return 0;
  if (language >= texts.language_count) language = 0;
  const std::size_t slash = module_path.rfind(platform::kPathSeparator);
  std::string_view module =
      slash == std::string_view::npos ? module_path : module_path.substr(slash + 1);
  module = module.substr(0, CharactersUpTo(module, kModuleNameLimit));

  static const char kDigits[] = "0123456789ABCDEF";
  char address[8];
  for (int i = 7; i >= 0; --i) {
    address[i] = kDigits[relative_address & 0xF];
    relative_address >>= 4;
  }
  Text text(out, capacity);
  const std::size_t exception = TextIndex(texts, "exception");
  if (exception != kNone) {
    const std::string_view line[kMostValues] = {class_name, module,
                                                std::string_view(address, sizeof address)};
    Substitute(text, texts.languages[language].texts[exception], texts.placeholders[exception],
               line);
  }
  text.Add("\n");

  std::string_view key;
  std::string_view rest;
  if (!message.empty() && message[0] == kKeyMark) {
    const std::size_t mark = message.find(kValueMark);
    key = message.substr(1, mark == std::string_view::npos ? mark : mark - 1);
    rest = mark == std::string_view::npos ? std::string_view() : message.substr(mark + 1);
  } else if (std::strcmp(class_name, "EOutOfMemory") == 0) {
    key = "out_of_memory";
  }
  const std::size_t index = key.empty() ? kNone : TextIndex(texts, key);
  if (index != kNone) {
    std::string_view name[kMostValues];
    std::string_view values[kMostValues];
    Values(rest, Names(texts.placeholders[index], name), values);
    Substitute(text, texts.languages[language].texts[index], texts.placeholders[index], values);
  } else {
    // Not one of the launcher's texts: as it is.
    text.Add(message);
    if (!message.empty() && message.back() != '.') text.Add(".");
  }
  return text.Finish();
}

}  // namespace launcher
