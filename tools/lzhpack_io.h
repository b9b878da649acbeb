// Inputs and outputs of the lzhpack tool, as gzip, zstd and cp treat them.
// "-" stands for standard input or output.
//
// An output that does not exist yet, or (with --force) an existing file or
// symbolic link, is written to a new temporary file in the folder of the
// name and renamed into its place only when complete: a replaced file is
// replaced by a new one (its other hard links keep the old bytes), a link
// is replaced itself and never written through. A replaced file of the
// process's own user passes its permission bits on; a file of another user
// passes nothing on. An existing device, FIFO or socket is opened and
// written as it is, never replaced, also through a link; so is standard
// output, also as a link that leads to its file (/dev/stdout). The input's
// own file is never an output. An interrupted run removes its temporary
// file.
//
// Every failure is a ToolError with a one-line message that names the file
// and gives the host's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/tool_files.h"

namespace lzhpack {

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Quoted file name for messages; "-" becomes "standard input/output".
std::string InputLabel(const std::string& name);
std::string OutputLabel(const std::string& name);

class Input {
 public:
  // Opens name. Refuses a folder, and a terminal when the input is
  // compressed data (unless force).
  Input(const std::string& name, bool compressed, bool force);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Up to count bytes; fewer only at the end. Throws with the reason.
  std::size_t Read(std::uint8_t* buffer, std::size_t count);
  // The same, reporting a failure instead of throwing it.
  platform::Status TryRead(std::uint8_t* buffer, std::size_t count, std::size_t* got);
  // Reads up to limit bytes ahead into memory, to be delivered by the reads
  // that follow; a stream that ends within them has a known size then.
  void ReadAhead(std::size_t limit);
  // Up to count of the next bytes (fewer only at the end), read ahead and
  // left for the reads that follow.
  std::size_t Peek(std::uint8_t* buffer, std::size_t count);
  // The whole input's size, when it is known before it is read to the end
  // (a regular file, or a stream read ahead to its end).
  std::optional<std::uint64_t> KnownSize() const;

  const std::string& Label() const { return label_; }
  const platform::FileInfo& Info() const { return info_; }

 private:
  std::string label_;
  platform::File file_;
  platform::FileInfo info_;
  std::vector<std::uint8_t> ahead_;
  std::size_t ahead_at_ = 0;
  std::uint64_t taken_from_file_ = 0;
  bool ended_ = false;  // the file has said it is at its end
};

// Reads a whole input. Refuses one of more than limit bytes, before reading
// it when its size is known up front.
std::vector<std::uint8_t> ReadWholeInput(Input& input, std::uint64_t limit);

class Output {
 public:
  // Prepares name for writing. Refuses the input's own file, a folder (also
  // through a link), an existing file or link (unless force), and a
  // terminal for compressed data (unless force). A temporary file exists
  // from here on, until Commit or the end of the object.
  Output(const std::string& name, const Input& input, bool compressed, bool force);
  // Without Commit the temporary file is removed; written streams stay as
  // they are.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(const std::uint8_t* bytes, std::size_t count);
  // The same, reporting a failure instead of throwing it.
  platform::Status TryWrite(const std::uint8_t* bytes, std::size_t count);
  // Makes the output complete: the temporary file takes the target's place
  // (only while nothing has it, without force).
  void Commit();

  const std::string& Label() const { return label_; }

 private:
  [[noreturn]] void Fail(const std::string& reason) const;
  void Discard();
  std::string AlreadyExists() const;
  void RefuseInput(const platform::FileInfo& info, const Input& input) const;
  void RefuseTerminal(bool compressed, bool force) const;
  static platform::FileInfo StandardOutputInfo();
  void WriteStandardOutput(const Input& input, bool compressed, bool force);
  void OpenStream(const std::string& name, bool compressed, bool force);

  std::string label_;
  platform::File file_;
  std::string target_;     // the name replaced at the end ("" when written directly)
  std::string temporary_;  // beside the target
  bool replacing_ = false;  // something that --force replaces has the name
  std::optional<platform::FileInfo> replaced_;  // the file found under target_
  int interruption_slot_ = -1;
  bool committed_ = false;
};

}  // namespace lzhpack
