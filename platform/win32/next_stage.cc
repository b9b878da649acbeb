// The next stage of an unattended run on Windows. Its arguments are the rest
// of the launcher's own command line, passed on as they came, never split
// and quoted again; a command line longer than Windows takes is never
// started (Measure). When it is kept, the launcher first joins a job of its
// own, so the next stage, started by CreateProcessW
// (elevated) or by the shell's ShellExecuteExW (not elevated, so that a next
// stage that asks for administrator rights gets the shell's prompt), and
// every process that it starts are in that job from their first
// instruction; the wait ends when the launcher is the job's last process.
// The job allows breakaway: a process started with CREATE_BREAKAWAY_FROM_JOB
// (an installer that launches the installed application at its end) runs
// outside it and is not waited for. It is not killed with the job either:
// an installation stopped halfway is worse than one left running. A next
// stage that the system starts outside the job (elevated through the
// prompt) is waited for alone. Files are told apart by volume and file
// index (on NTFS the index carries a sequence number that a file made later
// in its place does not share), with their size and times of last write
// and last change (the time of creation is not used: wine changes it on a
// rename), and
// removed by a handle that holds exactly the file that was checked (never a
// reparse point), through its disposition.
#include "platform/next_stage.h"

#include <cwchar>

#include "platform/win32/security.h"
#include "platform/win32/shell.h"
#include "platform/win32/system_libraries.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"

namespace platform {

namespace {

constexpr DWORD kPollMs = 250;
constexpr DWORD kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest command line Windows takes, in UTF-16 units with its zero.
constexpr std::uint64_t kLongestCommandLine = 32767;

// The rest of the command line after the program's name, taken as Windows'
// own parser takes the name: up to the closing quote when it starts with
// one, else up to the first blank or tab. The blanks after the name only
// separate it from the rest.
const wchar_t* ArgumentsOf(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

using ShellExecuteExFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

ShellExecuteExFn ShellExecuteExCall() {
  static const ShellExecuteExFn call = [] {
    HMODULE shell = LoadSystemLibrary(L"shell32.dll");
    return shell == nullptr ? nullptr
                            : reinterpret_cast<ShellExecuteExFn>(reinterpret_cast<void*>(
                                  GetProcAddress(shell, "ShellExecuteExW")));
  }();
  return call;
}

// The shell's "open", its process handle kept. started tells whether the
// shell started anything (it may give no handle for it).
HANDLE OpenKept(const std::wstring& file, const std::wstring& arguments,
                const std::wstring& directory, int show_command, bool* started) {
  const ShellExecuteExFn call = ShellExecuteExCall();
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = arguments.c_str();
  info.lpDirectory = directory.c_str();
  info.nShow = show_command;
  *started = call != nullptr && call(&info);
  return *started ? info.hProcess : nullptr;
}

}  // namespace

HANDLE ShellOpenKept(const std::wstring& file, const std::wstring& arguments,
                     const std::wstring& directory, int show_command, bool* started) {
  return OpenKept(file, arguments, directory, show_command, started);
}

namespace {

bool Identified(HANDLE handle, DWORD unwanted, DWORD wanted, FileIdentity* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & unwanted) != 0 ||
      (info.dwFileAttributes & wanted) != wanted) {
    return false;
  }
  out->known = true;
  out->volume = info.dwVolumeSerialNumber;
  out->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out->written = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                 info.ftLastWriteTime.dwLowDateTime;
  FILE_BASIC_INFO basic = {};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  out->changed = basic.ChangeTime.QuadPart;
  return true;
}

// The open path as it is (a reparse point itself, never its target), with
// access enough to read its identity and, with access DELETE, to remove it;
// INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenAsItIs(const Path& path, DWORD access, DWORD flags) {
  std::wstring wide;
  if (!WidePath(path, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// What a plain file that can be removed is not.
constexpr DWORD kNotAPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                 FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY;

// Opens path as it is (a reparse point itself, never its target) and sets
// it to be deleted when it is of the kind wanted and still the file
// identified (with unchanged: not written since either). A file that
// another process holds without delete sharing cannot be opened so, and
// stays.
bool RemoveIdentified(const Path& path, DWORD flags, DWORD unwanted, DWORD wanted,
                      const FileIdentity& identity, bool unchanged) {
  const HANDLE handle = OpenAsItIs(path, kRemoveAccess, flags);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FileIdentity found;
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const bool removed = Identified(handle, unwanted, wanted, &found) &&
                       (unchanged ? found.Unchanged(identity) : found.SameFile(identity)) &&
                       SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                  sizeof disposition);
  CloseHandle(handle);
  return removed;
}

class Win32NextStage final : public NextStage {
 public:
  // The command line that StartProgramKept builds, and the shell too: the
  // quoted path, and a blank and the arguments when there are any.
  CommandLineSize Measure(const Path& file, FileHandle /*program*/, bool forward) override {
    CommandLineSize size;
    size.limit = kLongestCommandLine;
    std::wstring wide_file;
    WidePath(file, wide_file);
    const std::size_t arguments = forward ? std::wcslen(ArgumentsOf(GetCommandLineW())) : 0;
    size.length = 2 + wide_file.size() + (arguments > 0 ? 1 + arguments : 0) + 1;
    return size;
  }

  bool Start(const Path& file, FileHandle /*program*/, FileHandle /*folder*/,
             const Path& directory, int show_command, bool forward, bool keep) override {
    std::wstring wide_file;
    std::wstring wide_directory;
    if (!WidePath(file, wide_file) || !WidePath(directory, wide_directory)) return false;
    const std::wstring arguments = forward ? ArgumentsOf(GetCommandLineW()) : L"";
    const bool elevated = IsElevated();
    if (!keep) {
      return elevated ? StartProgram(wide_file, arguments, wide_directory, show_command)
                      : ShellOpen(L"open", wide_file, arguments.c_str(), wide_directory,
                                  show_command);
    }
    // Inside another job that cannot take one more (Windows 7), the launcher
    // stays outside a job of its own and waits for the next stage alone.
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (job_ != nullptr &&
        (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits) ||
         !AssignProcessToJobObject(job_, GetCurrentProcess()))) {
      CloseHandle(job_);
      job_ = nullptr;
    }
    bool started = false;
    if (elevated) {
      process_ = StartProgramKept(wide_file, arguments, wide_directory, show_command);
      started = process_ != nullptr;
    } else {
      process_ = OpenKept(wide_file, arguments, wide_directory, show_command, &started);
    }
    BOOL inside = FALSE;
    in_job_ = job_ != nullptr && process_ != nullptr && IsProcessInJob(process_, job_, &inside) &&
              inside;
    return started;
  }

  bool Wait(int* exit_code) override {
    if (process_ == nullptr) return false;
    bool ended = false;
    for (;;) {
      DWORD active = 1;
      if (ended && in_job_ && !ActiveProcesses(&active)) return false;
      if (ended && active <= 1) break;
      // Until the next stage ends, its handle; then the job's count, polled.
      const DWORD count = ended ? 0 : 1;
      const DWORD woken = MsgWaitForMultipleObjects(count, &process_, FALSE, kPollMs,
                                                    QS_ALLINPUT);
      if (woken == WAIT_OBJECT_0 + count) {
        AnswerMessages();
      } else if (woken == WAIT_OBJECT_0) {
        ended = true;
      } else if (woken != WAIT_TIMEOUT) {
        return false;
      }
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return false;
    *exit_code = static_cast<int>(code);
    return true;
  }

  FileIdentity Identify(FileHandle file) override {
    FileIdentity identity;
    if (file > 0) Identified(FromHandle(file), 0, 0, &identity);
    return identity;
  }

  // The path names the file in the held folder, which cannot be renamed or
  // replaced while it is held.
  void Recheck(FileHandle /*folder*/, const Path& path, FileIdentity* identity) override {
    FileIdentity now;
    const HANDLE handle = OpenAsItIs(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     FILE_ATTRIBUTE_NORMAL);
    if (handle != INVALID_HANDLE_VALUE) {
      Identified(handle, kNotAPlainFile, 0, &now);
      CloseHandle(handle);
    }
    if (now.SameFile(*identity) && now.size == identity->size &&
        now.written == identity->written) {
      identity->changed = now.changed;
    } else {
      *identity = FileIdentity();
    }
  }

  bool RemoveFile(FileHandle /*folder*/, const Path& path, const FileIdentity& identity) override {
    return RemoveIdentified(path, FILE_ATTRIBUTE_NORMAL, kNotAPlainFile, 0, identity, true);
  }

  bool RemoveFolder(const Path& path, const FileIdentity& identity) override {
    return RemoveIdentified(path, FILE_FLAG_BACKUP_SEMANTICS, FILE_ATTRIBUTE_REPARSE_POINT,
                            FILE_ATTRIBUTE_DIRECTORY, identity, false);
  }

 private:
  // The count of processes in the job, the launcher among them; false when
  // it cannot be read.
  bool ActiveProcesses(DWORD* active) const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr)) {
      return false;
    }
    *active = info.ActiveProcesses;
    return true;
  }

  // The launcher's window keeps answering while it waits.
  static void AnswerMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  bool in_job_ = false;
};

}  // namespace

NextStage* NextStage::Default(char** /*argv*/) {
  static Win32NextStage next_stage;
  return &next_stage;
}

}  // namespace platform
