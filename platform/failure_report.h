// The text of the report of an uncaught failure, shared by every host: the
// class name, the program file's name, the failure's address relative to the
// module's base and the message, in the class library's German wording.
// Written into the caller's fixed buffer: the report must come out when
// memory has run out, so nothing on its way may allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Caption of the report.
constexpr const char kFailureReportTitle[] = "Anwendungsfehler";

// Room for the report's text (UTF-8, its zero included): a longer text is cut.
constexpr std::size_t kFailureReportCapacity = 4096;

// "Exception <class> im Modul <module> bei <address>.\n<message>" followed by
// "." unless the message is empty or already ends in one. module_path is the
// program's full path (UTF-8): its file-name part, cut to 63 characters
// (never inside one), is shown;
// the address is shown as eight upper-case hex digits. Writes the text and a
// zero into out (capacity bytes, at least 1); a text that does not fit is cut
// before the first character that does not fit whole. Returns its length.
std::size_t FormatFailureReport(char* out, std::size_t capacity, const char* class_name,
                                std::string_view module_path, std::uint32_t relative_address,
                                std::string_view message);

}  // namespace platform
