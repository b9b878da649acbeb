// Inputs and outputs of the lzhpack tool over the host's files
// (platform/tool_files.h), with the clean-up of an interrupted run
// (platform/interruption.h) guarding every temporary file.
#include "tools/lzhpack_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "platform/interruption.h"

namespace lzhpack {
namespace {

using platform::FileInfo;
using platform::FileKind;
using platform::Status;

constexpr std::size_t kChunk = std::size_t{1} << 20;

std::string TooLarge(const std::string& label, std::uint64_t limit) {
  return label + " is too large for a container (at most " + std::to_string(limit) + " bytes)";
}

// The text a POSIX host gives; said the same way on every host.
const char kIsAFolder[] = "Is a directory";

// The temporary goes into the target's own folder, so Commit only renames within one folder. For
// target "out/a.bin" and random 0x1a2b the name is "out/a.bin.lzhpack-00001a2b".
std::string TemporaryName(const std::string& target, std::uint32_t random) {
  const std::filesystem::path path(target);
  std::string stem = path.filename().string();
  if (stem.size() > 200) stem = "lzhpack";  // the suffix must still fit into a name
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".lzhpack-%08x", static_cast<unsigned>(random));
  return (path.parent_path() / (stem + suffix)).string();
}

}  // namespace

std::string InputLabel(const std::string& name) {
  return name == "-" ? std::string("standard input") : "'" + name + "'";
}

std::string OutputLabel(const std::string& name) {
  return name == "-" ? std::string("standard output") : "'" + name + "'";
}

// ---------------------------------------------------------------- Input

Input::Input(const std::string& name, bool compressed, bool force) : label_(InputLabel(name)) {
  if (name == "-") {
    file_ = platform::File::StandardInput();
  } else {
    // When the open fails, a folder at the name is given the same reason on every host instead of
    // whatever the host said.
    const Status opened = platform::File::OpenForReading(name, &file_);
    if (!opened.ok()) {
      FileInfo info;
      const bool folder = platform::Inspect(name, true, &info).ok() && info.kind == FileKind::Directory;
      throw ToolError("cannot open input " + label_ + ": " + (folder ? kIsAFolder : opened.reason()));
    }
  }
  // The description kept here is what KnownSize goes by for a regular file.
  const Status described = file_.Describe(&info_);
  if (!described.ok()) throw ToolError("cannot read input " + label_ + ": " + described.reason());
  if (info_.kind == FileKind::Directory) {
    throw ToolError("cannot open input " + label_ + ": " + kIsAFolder);
  }
  if (compressed && !force && file_.IsTerminal()) {
    throw ToolError("compressed data not read from a terminal (--force reads it anyway)");
  }
}

// Bytes read ahead by Peek or ReadAhead are handed out first, and the file is asked only for the
// rest. For example, a count of 100 with 30 bytes ahead and a file giving 50 yields 80 bytes, and
// the input then counts as ended.
Status Input::TryRead(std::uint8_t* buffer, std::size_t count, std::size_t* got) {
  std::size_t done = std::min(count, ahead_.size() - ahead_at_);
  if (done > 0) {
    std::memcpy(buffer, ahead_.data() + ahead_at_, done);
    ahead_at_ += done;
    if (ahead_at_ == ahead_.size()) {
      ahead_.clear();
      ahead_at_ = 0;
    }
  }
  Status status;
  if (done < count && !ended_) {
    std::size_t n = 0;
    status = file_.Read(buffer + done, count - done, &n);
    taken_from_file_ += n;
    // A short read that succeeded is taken as the end, and the file is not asked again; on a
    // failure, got still counts the bytes moved before it.
    if (status.ok() && n < count - done) ended_ = true;
    done += n;
  }
  *got = done;
  return status;
}

std::size_t Input::Read(std::uint8_t* buffer, std::size_t count) {
  std::size_t got = 0;
  const Status status = TryRead(buffer, count, &got);
  if (!status.ok()) throw ToolError("cannot read input " + label_ + ": " + status.reason());
  return got;
}

// Tops the unread look-ahead up to limit bytes, at most kChunk per read: with 3 bytes unread and a
// limit of 8 it makes one read of 5. A read failure throws and keeps what came before it.
void Input::ReadAhead(std::size_t limit) {
  while (ahead_.size() - ahead_at_ < limit && !ended_) {
    const std::size_t want = std::min(kChunk, limit - (ahead_.size() - ahead_at_));
    const std::size_t old = ahead_.size();
    ahead_.resize(old + want);
    std::size_t n = 0;
    const Status status = file_.Read(ahead_.data() + old, want, &n);
    ahead_.resize(old + n);
    taken_from_file_ += n;
    if (!status.ok()) throw ToolError("cannot read input " + label_ + ": " + status.reason());
    if (n < want) ended_ = true;
  }
}

// Does not consume: the same bytes come out of the next TryRead. It gives fewer than count only
// when the input has ended.
std::size_t Input::Peek(std::uint8_t* buffer, std::size_t count) {
  ReadAhead(count);
  const std::size_t n = std::min(count, ahead_.size() - ahead_at_);
  if (n > 0) std::memcpy(buffer, ahead_.data() + ahead_at_, n);
  return n;
}

// A regular file's size is the one described when it was opened. A stream's size is known only
// once its end was met, as the total taken from it: 10 for a ten-byte pipe that ReadAhead drained.
std::optional<std::uint64_t> Input::KnownSize() const {
  if (info_.kind == FileKind::Regular) return info_.size;
  if (ended_) return taken_from_file_;
  return std::nullopt;
}

std::vector<std::uint8_t> ReadWholeInput(Input& input, std::uint64_t limit) {
  const std::optional<std::uint64_t> size = input.KnownSize();
  if (size && *size > limit) throw ToolError(TooLarge(input.Label(), limit));
  std::vector<std::uint8_t> data;
  try {
    if (size) {
      // The size announced, in one read into memory of exactly that size;
      // then a small look past it, so that the common end (nothing more)
      // costs no second buffer and no copy of the whole input.
      data.resize(static_cast<std::size_t>(*size));
      // A file that shrank since it was described gives a short read, and what came is the whole
      // input.
      data.resize(input.Read(data.data(), data.size()));
      if (data.size() < *size) return data;
      // The probe finds out whether the file grew; if it gives a full 4096 bytes, the chunk loop
      // below reads the rest.
      std::uint8_t probe[4096];
      const std::size_t more = input.Read(probe, sizeof probe);
      data.insert(data.end(), probe, probe + more);
      if (data.size() > limit) throw ToolError(TooLarge(input.Label(), limit));
      if (more < sizeof probe) return data;
    }
    // A stream, or a file that grew while it was read: chunk by chunk.
    for (;;) {
      const std::size_t old = data.size();
      // Each round grows the buffer by one chunk and trims it to what came. A short chunk is the
      // end, because TryRead returns short only at the end or on a failure, and Read throws on a
      // failure.
      data.resize(old + kChunk);
      const std::size_t got = input.Read(data.data() + old, kChunk);
      data.resize(old + got);
      // Checked after every chunk, so an input over the limit is stopped within one chunk of it.
      if (data.size() > limit) throw ToolError(TooLarge(input.Label(), limit));
      if (got < kChunk) break;
    }
  } catch (const std::bad_alloc&) {
    throw ToolError("cannot read input " + input.Label() + ": out of memory");
  }
  return data;
}

// ---------------------------------------------------------------- Output

Output::Output(const std::string& name, const Input& input, bool compressed, bool force)
    : label_(OutputLabel(name)) {
  // Standard output is written directly, with no temporary and no target, so Commit only marks it
  // done.
  if (name == "-") {
    WriteStandardOutput(input, compressed, force);
    return;
  }

  FileInfo found;
  // Looked at without following a link, so that a link itself can be told apart from what it leads
  // to.
  Status status = platform::Inspect(name, false, &found);
  if (!status.ok()) Fail(status.reason());
  if (found.link) {
    // What the link leads to decides only whether it stands for a stream;
    // a file or nothing behind it is never written through it.
    FileInfo reached;
    if (platform::Inspect(name, true, &reached).ok()) {
      if (reached.kind == FileKind::Regular) RefuseInput(reached, input);
      if (reached.kind == FileKind::Regular && platform::SameFile(reached, StandardOutputInfo())) {
        WriteStandardOutput(input, compressed, force);  // /dev/stdout onto a file
        return;
      }
      if (reached.kind == FileKind::Directory) Fail(kIsAFolder);
      if (reached.kind != FileKind::Missing && reached.kind != FileKind::Regular) {
        OpenStream(name, compressed, force);
        return;
      }
    }
    if (!force) {
      throw ToolError("output " + label_ +
                      " already exists as a symbolic link; not overwritten (--force replaces "
                      "the link itself)");
    }
    // The link itself is replaced; replaced_ stays empty, so Commit passes no file to take
    // attributes from.
    replacing_ = true;
  } else {
    switch (found.kind) {
      case FileKind::Missing:
        break;
      // An existing file is replaced only with --force, and never when it is the input; its
      // description is kept for the attributes set at commit.
      case FileKind::Regular:
        RefuseInput(found, input);
        if (!force) throw ToolError(AlreadyExists());
        replacing_ = true;
        replaced_ = found;
        break;
      // Fail always throws, so this case never reaches default.
      case FileKind::Directory:
        Fail(kIsAFolder);
      default:
        // A device, a FIFO or a socket is written as it is, never replaced.
        OpenStream(name, compressed, force);
        return;
    }
  }

  // A new file beside the target, under a name that nothing has.
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    temporary_ = TemporaryName(name, random());
    {
      // The file is created and registered for removal with interruptions held, so an interruption
      // cannot leave a created file that nothing would remove.
      platform::InterruptionsHeld hold;
      status = platform::File::CreateNew(temporary_, &file_);
      if (status.ok()) interruption_slot_ = platform::RemoveOnInterruption(temporary_);
    }
    if (status.ok()) break;
    FileInfo taken;
    const bool name_taken = platform::Inspect(temporary_, false, &taken).ok() &&
                            taken.kind != FileKind::Missing;
    // Only a taken name is worth another random name; any other failure, or a seventeenth taken
    // name, ends the attempts.
    if (!name_taken || attempt == 16) {
      // Cleared so that Discard never removes a file of that name that this run did not create.
      temporary_.clear();
      throw ToolError("cannot create output " + label_ + ": " + status.reason());
    }
  }
  // Set only when writing through a temporary; an empty target_ tells Commit that the output was
  // written directly.
  target_ = name;
}

std::string Output::AlreadyExists() const {
  return "output " + label_ + " already exists; not overwritten (--force replaces it)";
}

// Only regular files are compared, so an input and an output may share a device or a terminal.
void Output::RefuseInput(const FileInfo& info, const Input& input) const {
  if (info.kind == FileKind::Regular && platform::SameFile(info, input.Info())) {
    throw ToolError("cannot write output " + label_ + ": it is the input " + input.Label());
  }
}

void Output::RefuseTerminal(bool compressed, bool force) const {
  if (compressed && !force && file_.IsTerminal()) {
    throw ToolError("compressed data not written to a terminal (--force writes it anyway)");
  }
}

platform::FileInfo Output::StandardOutputInfo() {
  FileInfo info;
  const platform::File out = platform::File::StandardOutput();
  if (!out.is_open() || !out.Describe(&info).ok()) info = FileInfo();
  return info;
}

void Output::WriteStandardOutput(const Input& input, bool compressed, bool force) {
  file_ = platform::File::StandardOutput();
  FileInfo info;
  const Status described = file_.Describe(&info);
  if (!described.ok()) Fail(described.reason());
  RefuseInput(info, input);
  RefuseTerminal(compressed, force);
}

void Output::OpenStream(const std::string& name, bool compressed, bool force) {
  const Status status = platform::File::OpenForWriting(name, &file_);
  if (!status.ok()) throw ToolError("cannot open output " + label_ + ": " + status.reason());
  FileInfo opened;
  const Status described = file_.Describe(&opened);
  if (!described.ok()) Fail(described.reason());
  // The name was inspected before this open, and a regular file found now would be written in
  // place with no temporary, so it is refused.
  if (opened.kind == FileKind::Regular) Fail("it changed while it was being opened");
  RefuseTerminal(compressed, force);
}

// Any exit before Commit, a thrown failure included, closes the output and removes its temporary.
Output::~Output() {
  if (!committed_) Discard();
}

void Output::Discard() {
  file_.Close();
  if (!temporary_.empty()) {
    platform::RemoveFile(temporary_);
    platform::KeepOnInterruption(interruption_slot_);
    interruption_slot_ = -1;
    temporary_.clear();
  }
}

void Output::Fail(const std::string& reason) const {
  throw ToolError("cannot write output " + label_ + ": " + reason);
}

Status Output::TryWrite(const std::uint8_t* bytes, std::size_t count) {
  return count == 0 ? Status() : file_.Write(bytes, count);
}

void Output::Write(const std::uint8_t* bytes, std::size_t count) {
  const Status status = TryWrite(bytes, count);
  if (!status.ok()) Fail(status.reason());
}

void Output::Commit() {
  if (target_.empty()) {  // written directly
    committed_ = true;
    return;
  }
  // The data is synced, the attributes are set and the file is closed before the rename, so the
  // target name never shows a partial file.
  Status status = file_.Sync();
  if (status.ok()) status = file_.SetAttributes(replaced_ ? &*replaced_ : nullptr);
  if (status.ok()) status = file_.Close();
  if (!status.ok()) Fail(status.reason());
  // Whatever has the name now must still be what may be replaced: with
  // --force a file or a link, otherwise nothing.
  FileInfo now;
  status = platform::Inspect(target_, false, &now);
  if (!status.ok()) Fail(status.reason());
  if (!replacing_ && (now.kind != FileKind::Missing || now.link)) {
    throw ToolError(AlreadyExists() + " (it appeared while lzhpack ran)");
  }
  // A replaced file or link that became a folder, a device or the like is not renamed over.
  if (!now.link && now.kind != FileKind::Missing && now.kind != FileKind::Regular) {
    Fail("it changed into something else while lzhpack ran");
  }
  {
    // Held so that no interruption falls between the rename and the end of the removal
    // registration, when the clean-up would act on a temporary name that no longer holds this
    // file.
    platform::InterruptionsHeld hold;
    status = replacing_ ? platform::RenameFile(temporary_, target_)
                        : platform::RenameToNewName(temporary_, target_);
    if (status.ok()) {
      platform::KeepOnInterruption(interruption_slot_);
      interruption_slot_ = -1;
      temporary_.clear();
      committed_ = true;
    }
  }
  // A failed rename leaves committed_ false, so the destructor removes the temporary. If the name
  // was taken meanwhile, the message says so; otherwise it gives the host's reason.
  if (!status.ok()) {
    if (!replacing_ && platform::Inspect(target_, false, &now).ok() &&
        (now.kind != FileKind::Missing || now.link)) {
      throw ToolError(AlreadyExists() + " (it appeared while lzhpack ran)");
    }
    Fail(status.reason());
  }
}

}  // namespace lzhpack
