// UserLanguages on Windows: the user's preferred interface languages as
// names (GetUserPreferredUILanguages), or, where that gives none, the name
// of the user's interface language (GetUserDefaultUILanguage), in UTF-8.
#include "platform/user_languages.h"

#include "platform/win32/windows_api.h"

namespace platform {

namespace {

constexpr ULONG kUnits = 1024;

// Names (each ended by a zero, the list by an empty one) as ASCII: a
// language name is ASCII; one that is not is left out.
void Narrow(const wchar_t* names, char* out, std::size_t capacity) {
  std::size_t at = 0;
  for (const wchar_t* name = names; *name != L'\0';) {
    std::size_t length = 0;
    bool ascii = true;
    for (; name[length] != L'\0'; ++length) ascii = ascii && name[length] < 0x80;
    if (ascii && at + length + 2 <= capacity) {
      for (std::size_t i = 0; i < length; ++i) out[at++] = static_cast<char>(name[i]);
      out[at++] = '\0';
    }
    name += length + 1;
  }
  out[at] = '\0';
}

}  // namespace

void UserLanguages(char* out, std::size_t capacity) {
  out[0] = out[1] = '\0';
  static wchar_t names[kUnits + 2];
  ULONG count = 0;
  ULONG units = kUnits;
  if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &units) && count > 0 &&
      units > 1) {
    names[kUnits] = names[kUnits + 1] = L'\0';
    Narrow(names, out, capacity);
    if (out[0] != '\0') return;
  }
  const int length = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), names,
                                      static_cast<int>(kUnits), 0);
  if (length <= 0) return;
  names[length] = L'\0';  // the list's end after the name's own zero
  Narrow(names, out, capacity);
}

}  // namespace platform
