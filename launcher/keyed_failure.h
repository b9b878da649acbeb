// A failure's message as a launcher described with "languages" raises it:
// not a finished German sentence but its text's key and values, which the
// report composes in the user's language (launcher/report_language.h). A
// launcher without "languages" raises the German text as the class library
// words it, and carries none of this: every use stands in an
// `if constexpr (kReportLanguages)` that only such a launcher compiles.
//
// The form: kKeyMark, the key, then kValueMark and a value for each of the
// text's placeholders, in their order. Only the first value may hold the
// mark itself (a POSIX path may): the others are read from the end.
#pragma once

#include <string>

namespace launcher {

constexpr char kKeyMark = '\033';
constexpr char kValueMark = '\037';

inline std::string Keyed(const char* key) { return kKeyMark + std::string(key); }

inline std::string Keyed(const char* key, const std::string& value) {
  return Keyed(key) + kValueMark + value;
}

inline std::string Keyed(const char* key, const std::string& first, const std::string& second,
                         const std::string& third) {
  return Keyed(key, first) + kValueMark + second + kValueMark + third;
}

}  // namespace launcher
