// Where the process looks for DLLs: only in the system's own folder. The
// launcher is started from a downloads folder, elevated; a DLL that someone
// put beside it must never be loaded. Include only after windows_api.h.
#pragma once

#include "platform/win32/windows_api.h"

namespace platform {

// Restricts the search for DLLs that are loaded by name to the system
// folder (SetDefaultDllDirectories). Where that call is missing (Vista and 7
// without the update that brings it), takes the current folder off the
// search and loads, from the system folder, the DLLs that the shell, the
// window and the message box fetch by name, so that later requests find
// them loaded. Call first thing, before anything may load a DLL.
void RestrictDllSearch();

// A system DLL, loaded from the system folder; null when it cannot be.
HMODULE LoadSystemLibrary(const wchar_t* name);

}  // namespace platform
