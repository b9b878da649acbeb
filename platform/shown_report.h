// The report of an uncaught failure with a title and text composed by the
// caller (the report in the user's language, launcher/report_language.h),
// shown the way the host shows its own (Platform::ReportUncaught): on
// Windows a task-modal message box without owner, right to left for a
// language written so (MB_RTLREADING | MB_RIGHT), or, where no one can see
// a box, standard error and the event log under source; on POSIX standard
// error. Allocates nothing: it also reports running out of memory.
#pragma once

namespace platform {

// title and text in UTF-8; source names the event's source (the launcher's
// title), or the title when null.
void ShowReport(const char* source, const char* title, const char* text, bool right_to_left);

}  // namespace platform
