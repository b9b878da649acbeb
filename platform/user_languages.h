// The languages the user prefers to read, as the host keeps them: on
// Windows the user's preferred interface languages
// (GetUserPreferredUILanguages, else GetUserDefaultUILanguage); on POSIX the
// locale of messages (the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty). For the report in the user's language
// (launcher/report_language.h); only a launcher described with "languages"
// links it.
#pragma once

#include <cstddef>

namespace platform {

// Writes the languages, best first, into out: each a BCP 47 tag (Windows)
// or a locale name (POSIX, such as de_DE.UTF-8) ended by a zero, and the
// list ended by an empty one (so at least "\0\0"). What does not fit whole
// is left out. capacity at least 2. Allocates nothing.
void UserLanguages(char* out, std::size_t capacity);

}  // namespace platform
