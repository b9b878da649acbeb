// The two ways the Windows host starts the next stage (shell.cc says which
// it takes when). Include only after windows_api.h.
#pragma once

#include <string>

#include "platform/win32/windows_api.h"

namespace platform {

// Starts file as a program (CreateProcessW): its quoted path as the whole
// command line (then the parameters, when there are any), directory as its
// working folder, shown with show_command, no handle inherited; the handles
// of the new process are closed at once. True when a process was started.
bool StartProgram(const std::wstring& file, const std::wstring& parameters,
                  const std::wstring& directory, int show_command);

// As StartProgram, but the new process's handle is kept and returned (for a
// wait); null when no process was started.
HANDLE StartProgramKept(const std::wstring& file, const std::wstring& parameters,
                        const std::wstring& directory, int show_command);

// The shell's "open" on file with its process handle kept
// (ShellExecuteExW, for the wait of an unattended run; next_stage.cc):
// started tells whether the shell started anything, which it may do without
// giving a handle (null then). A failure of the shell is never a start.
HANDLE ShellOpenKept(const std::wstring& file, const std::wstring& arguments,
                     const std::wstring& directory, int show_command, bool* started);

// The shell's verb on file (ShellExecuteW of shell32, loaded from the system
// folder); parameters may be null. True when the shell started something.
bool ShellOpen(const std::wstring& verb, const std::wstring& file, const wchar_t* parameters,
               const std::wstring& directory, int show_command);

}  // namespace platform
