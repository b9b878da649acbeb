// UserLanguages on POSIX: the locale of messages, from the environment.
#include "platform/user_languages.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace platform {

void UserLanguages(char* out, std::size_t capacity) {
  out[0] = out[1] = '\0';
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::size_t length = std::strlen(value);
    if (length + 2 <= capacity) {
      std::memcpy(out, value, length);
      out[length] = out[length + 1] = '\0';
    }
    return;
  }
}

}  // namespace platform
