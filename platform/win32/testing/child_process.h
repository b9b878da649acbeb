// For Windows tests that run a program as a child process with no shell
// between (CreateProcessW, never cmd.exe): its arguments as a list, its
// working folder, its standard streams read from or written to files, a
// bounded wait. A child that the system cannot make at all (on a busy
// machine under wine, process creation fails now and then) is a failure of
// the machine, not of the program: the start is tried again a few times,
// and the outcome then says that and why no process could be made.
#pragma once

#include <string>
#include <vector>

namespace platform_testing {

struct ChildCommand {
  std::string program;                 // UTF-8 path, not looked up anywhere
  std::vector<std::string> arguments;  // after the program's name, UTF-8
  std::string folder;                  // the working folder ("": this process's)
  // Files for the standard streams, relative to folder. No input file: an
  // empty stream (the null device). No output or error file: this
  // process's own stream.
  std::string input;
  std::string output;
  bool append_output = false;  // written at its end, as "a >> b" does
  std::string error;
};

struct ChildOutcome {
  bool started = false;  // false: no process, failure says why
  bool ended = false;    // false: it was still running when the wait ran out
  int exit_code = -1;    // when ended
  int attempts = 0;      // starts tried
  std::string failure;
};

// A child started and not yet waited for; one still running when this
// object goes is ended. A stream file that cannot be opened starts nothing
// either (attempts 0).
class Child {
 public:
  explicit Child(const ChildCommand& command);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  const ChildOutcome& outcome() const { return outcome_; }
  // Waits at most timeout_ms for its end.
  const ChildOutcome& Wait(unsigned timeout_ms);
  // Ends it at once, as a killed program ends.
  void Kill();

 private:
  void* process_ = nullptr;
  ChildOutcome outcome_;
};

// Runs the command and waits for it at most timeout_ms; one still running
// then is ended.
ChildOutcome RunChild(const ChildCommand& command, unsigned timeout_ms);

}  // namespace platform_testing
