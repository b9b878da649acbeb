// RunChild on Windows: CreateProcessW with the standard handles given, the
// command line quoted for the child's C run time, a bounded wait.
#include "platform/win32/testing/child_process.h"

#include <windows.h>

namespace platform_testing {

namespace {

// Five starts are tried in all, with pauses of 500, 1000, 2000 and 4000 ms between them, so a
// child that can never be made costs about 7.5 s of sleep.
constexpr int kStartAttempts = 5;
constexpr DWORD kFirstPauseMs = 500;  // doubled after each failed start

// Two passes: the first call only measures the length in UTF-16 units, the second fills a string
// of exactly that size. Empty text returns at once, so no zero-length conversion is ever asked
// for.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // The system allocates the text; it is copied and then freed. Trailing line breaks, spaces and a
  // final period are trimmed so that it reads well inside parentheses, giving e.g. "error 2
  // (<text>)" or just "error 2" when the system has no text.
  std::string message = length > 0 ? std::string(text, length) : "";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return "error " + std::to_string(error) + (message.empty() ? "" : " (" + message + ")");
}

// One argument as the C run time splits a command line: quoted when it is
// empty or holds a space, a tab or a quote; a quote escaped, and the
// backslashes before a quote or before the closing quote doubled.
std::wstring Quoted(const std::wstring& argument) {
  // Backslashes alone need no quotes, since they only mean something before a quote.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Pending backslashes are written only once the next character is known. For a\"b: a, then one
    // backslash held, then the quote gets 2*1+1 = 3 backslashes and itself, then b, giving
    // "a\\\"b", which the child reads back as a\"b.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// A handle that the child inherits; closed with this object.
class Inherited {
 public:
  Inherited() = default;
  ~Inherited() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  // Not copyable, so each handle is closed exactly once.
  Inherited(const Inherited&) = delete;
  Inherited& operator=(const Inherited&) = delete;

  // The file at path (relative to folder), opened as a shell's redirection
  // opens it. False when it cannot be.
  bool Open(const std::string& folder, const std::string& path, DWORD access, DWORD disposition,
            bool at_end) {
    std::wstring wide = Wide(path);
    // "NUL", a path with a drive letter ("C:...") and one starting with a backslash are taken as
    // given; anything else is joined to folder, e.g. out.txt with folder C:\t gives C:\t\out.txt.
    const bool whole = path == "NUL" || (wide.size() > 1 && (wide[1] == L':' || wide[0] == L'\\'));
    if (!folder.empty() && !whole) {
      wide = Wide(folder) + L"\\" + wide;
    }
    // Inheritable, so CreateProcessW with inheritance on passes it to the child.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    // OPEN_ALWAYS keeps what is there; moving to the end makes the child's writes append.
    if (at_end) SetFilePointer(handle_, 0, nullptr, FILE_END);
    return true;
  }

  // This process's own standard handle, made inheritable.
  bool Own(DWORD which) {
    const HANDLE own = GetStdHandle(which);
    // With no handle of its own, handle_ stays invalid and get() gives null, so the child gets no
    // stream there.
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return true;  // none to pass on
    return DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &handle_, 0, TRUE,
                           DUPLICATE_SAME_ACCESS) != 0;
  }

  HANDLE get() const { return handle_ == INVALID_HANDLE_VALUE ? nullptr : handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

Child::Child(const ChildCommand& command) {
  Inherited input, output, error;
  // The && chain stops at the first stream that fails, so GetLastError below still belongs to that
  // failing call; attempts stays 0 and started false.
  const bool opened =
      input.Open(command.folder, command.input.empty() ? "NUL" : command.input, GENERIC_READ,
                 OPEN_EXISTING, false) &&
      (command.output.empty()
           ? output.Own(STD_OUTPUT_HANDLE)
           : output.Open(command.folder, command.output, GENERIC_WRITE,
                         command.append_output ? OPEN_ALWAYS : CREATE_ALWAYS,
                         command.append_output)) &&
      (command.error.empty() ? error.Own(STD_ERROR_HANDLE)
                             : error.Open(command.folder, command.error, GENERIC_WRITE,
                                          CREATE_ALWAYS, false));
  if (!opened) {
    outcome_.failure = "cannot open a file for a standard stream of " + command.program + ": " +
                       SystemMessage(GetLastError());
    return;
  }

  // The program's own name comes first, because the child's C run time takes the first token of
  // the whole line as argv[0].
  std::wstring line = Quoted(Wide(command.program));
  for (const std::string& argument : command.arguments) line += L" " + Quoted(Wide(argument));
  const std::wstring program = Wide(command.program);
  const std::wstring folder = Wide(command.folder);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = error.get();
  PROCESS_INFORMATION process = {};
  DWORD pause = kFirstPauseMs;
  for (outcome_.attempts = 1;; ++outcome_.attempts) {
    // A fresh copy on each attempt, so a retry never sees a line an earlier call changed.
    std::wstring writable = line;  // CreateProcessW may write into it
    // Inheritance is on, so every inheritable handle of this process goes to the child, not only
    // the three streams; a null folder keeps this process's working folder.
    if (CreateProcessW(program.c_str(), &writable[0], nullptr, nullptr, TRUE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
      break;
    }
    outcome_.failure = "CreateProcessW of " + command.program + " failed " +
                       std::to_string(outcome_.attempts) + " times, last with " +
                       SystemMessage(GetLastError());
    // After the fifth failure the constructor returns with started false and failure naming the
    // count and the last error.
    if (outcome_.attempts == kStartAttempts) return;
    Sleep(pause);
    pause *= 2;
  }
  // Only the process handle is kept, for Wait and Kill.
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  outcome_.started = true;
  // Clears the message left by any earlier failed attempt.
  outcome_.failure.clear();
}

Child::~Child() {
  if (process_ == nullptr) return;
  if (!outcome_.ended) Kill();
  CloseHandle(process_);
}

const ChildOutcome& Child::Wait(unsigned timeout_ms) {
  if (process_ == nullptr || outcome_.ended) return outcome_;
  // A timeout and a failed wait both leave ended false, so Wait may be called again later.
  if (WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) {
    outcome_.failure = "still running after " + std::to_string(timeout_ms) + " ms";
    return outcome_;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  outcome_.ended = true;
  outcome_.exit_code = static_cast<int>(code);
  outcome_.failure.clear();
  return outcome_;
}

void Child::Kill() {
  if (process_ == nullptr || outcome_.ended) return;
  // Waits without bound, so when Kill returns the process is gone and its stream files are no
  // longer held. ended is not set here.
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, INFINITE);
}

ChildOutcome RunChild(const ChildCommand& command, unsigned timeout_ms) {
  Child child(command);
  if (!child.outcome().started) return child.outcome();
  ChildOutcome outcome = child.Wait(timeout_ms);
  // outcome is a copy taken before child's destructor kills the process, e.g. "prog was still
  // running after 100 ms, and was ended".
  if (!outcome.ended) outcome.failure = command.program + " was " + outcome.failure + ", and was ended";
  return outcome;
}

}  // namespace platform_testing
