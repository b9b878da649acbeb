// Builds the report text of an uncaught failure into a fixed buffer. Pure
// text work without allocation: the host supplies the program path and the
// address relative to its module base.
#include "platform/failure_report.h"

#include "path_separator.h"

namespace platform {

namespace {

constexpr std::size_t kModuleNameLimit = 63;

bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The length in bytes of the first limit characters of a UTF-8 text (all of
// it when shorter): a character is never cut in two.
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
    for (std::size_t i = 0; i < take; ++i) out_[length_ + i] = part[i];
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

}  // namespace

std::size_t FormatFailureReport(char* out, std::size_t capacity, const char* class_name,
                                std::string_view module_path, std::uint32_t relative_address,
                                std::string_view message) {
  if (capacity == 0) return 0;
  const std::size_t slash = module_path.rfind(kPathSeparator);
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
  text.Add("Exception ");
  text.Add(class_name);
  text.Add(" im Modul ");
  text.Add(module);
  text.Add(" bei ");
  text.Add(std::string_view(address, sizeof address));
  text.Add(".\n");
  text.Add(message);
  if (!message.empty() && message.back() != '.') text.Add(".");
  return text.Finish();
}

}  // namespace platform
