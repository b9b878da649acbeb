// RecordingPlatform: forwards to the wrapped platform, logs each call, and
// applies the faults that a test has set up.
#include "tests/support/recording_platform.h"

#include <algorithm>
#include <cstring>

#include "path_separator.h"

namespace platform_testing {

namespace {

// Only ASCII letters are raised; bytes of multi-byte characters pass through unchanged, so
// resource names match without regard to case only in their ASCII letters.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The newline keeps type and name apart, so ("AB", "C") and ("A", "BC") give the different keys
// "AB\nC" and "A\nBC".
std::string ResourceKey(const std::string& type, const std::string& name) {
  return Upper(type) + "\n" + Upper(name);
}

const char* OkOrFailed(bool ok) { return ok ? "ok" : "failed"; }

}  // namespace

// Gives the word each log line starts with; "?" covers a value outside the listed cases.
const char* OpName(Op op) {
  switch (op) {
    case Op::FindResource: return "FindResource";
    case Op::GetTempPath: return "GetTempPath";
    case Op::IsFolder: return "IsFolder";
    case Op::CreateFolder: return "CreateFolder";
    case Op::HoldPrivateFolder: return "HoldPrivateFolder";
    case Op::OpenRead: return "OpenRead";
    case Op::Create: return "Create";
    case Op::OpenReadDenyWrite: return "OpenReadDenyWrite";
    case Op::OpenReplaceable: return "OpenReplaceable";
    case Op::MoveOver: return "MoveOver";
    case Op::LockFolder: return "LockFolder";
    case Op::UnlockFolder: return "UnlockFolder";
    case Op::Read: return "Read";
    case Op::Write: return "Write";
    case Op::Flush: return "Flush";
    case Op::Close: return "Close";
    case Op::DeleteFile: return "DeleteFile";
    case Op::GetMemory: return "GetMemory";
    case Op::FreeMemory: return "FreeMemory";
    case Op::ShellExecute: return "ShellExecute";
    case Op::InitializeApplication: return "InitializeApplication";
    case Op::SetTitle: return "SetTitle";
    case Op::RunMessageLoop: return "RunMessageLoop";
    case Op::ReportUncaught: return "ReportUncaught";
  }
  return "?";
}

RecordingPlatform::RecordingPlatform(platform::Platform* inner) : inner_(inner) {}

// A folder made through CreateFolder and never passed to HoldPrivateFolder is handed back to the
// wrapped platform here.
RecordingPlatform::~RecordingPlatform() {
  if (!unheld_folder_.path.empty()) LetGoOfMadeFolders(*inner_, unheld_folder_.path);
}

// Holds the folder and closes that handle at once; the path the hold reports is not used.
void LetGoOfMadeFolders(platform::Platform& host, const std::string& made) {
  platform::Path held;
  host.Close(host.HoldPrivateFolder(made, &held));
}

// first and last count calls of this op from 1, both ends included, in the numbering NextCall
// keeps. For example FailCalls(Op::Read, 2, 3, 0) makes the second and third Read move no bytes,
// because Transfer caps the count at the fault result.
void RecordingPlatform::FailCalls(Op op, int first, int last, std::int64_t result) {
  faults_.push_back(Fault{op, first, last, result});
}

void RecordingPlatform::AddResource(const std::string& type, const std::string& name,
                                    const std::string& bytes) {
  // Stored under the uppercased key, so FindResource finds it whatever the case of the letters
  // asked for, and ahead of the wrapped platform.
  resources_[ResourceKey(type, name)] = bytes;
}

// Hiding goes by name alone, over every type, and also keeps the wrapped platform from being
// asked.
void RecordingPlatform::HideResource(const std::string& name) { hidden_.insert(Upper(name)); }

void RecordingPlatform::SetTempPath(const std::string& path) {
  has_temp_path_ = true;
  temp_path_ = path;
}

// Every call is counted, faulted or not, so the numbers given to FailCalls follow call order. The
// first fault added whose range covers the count wins; the pointer is into faults_ and is read
// before any further FailCalls could move it.
const RecordingPlatform::Fault* RecordingPlatform::NextCall(Op op) {
  const int n = ++counts_[op];
  for (const Fault& fault : faults_) {
    if (fault.op == op && n >= fault.first && n <= fault.last) return &fault;
  }
  return nullptr;
}

// Paths under root_ are logged relative to it: with root "C:\T", "C:\T\a.txt" shows as "a.txt" and
// "C:\T" itself as ".". Other paths are shown whole.
std::string RecordingPlatform::Shown(const std::string& path) const {
  if (root_.empty() || path.compare(0, root_.size(), root_) != 0) return path;
  std::string rest = path.substr(root_.size());
  if (!rest.empty() && rest[0] == platform::kPathSeparator) rest.erase(0, 1);
  return rest.empty() ? "." : rest;
}

// A handle not tracked as open is shown by number, as "#7".
std::string RecordingPlatform::HandleName(platform::FileHandle file) const {
  const auto it = open_.find(file);
  return it != open_.end() ? it->second : "#" + std::to_string(file);
}

// Only positive handles count as open; the log line reads like "OpenRead a.txt -> ok".
platform::FileHandle RecordingPlatform::Opened(Op op, const platform::Path& path,
                                               platform::FileHandle file) {
  if (file > 0) {
    open_[file] = Shown(path);
    open_order_.push_back(file);
  }
  Record(op, Shown(path), 0, file, std::string(OpName(op)) + " " + Shown(path) + " -> " +
                                       OkOrFailed(file > 0));
  return file;
}

void RecordingPlatform::Record(Op op, const std::string& subject, std::int64_t count,
                               std::int64_t result, const std::string& line) {
  calls_.push_back(Call{op, subject, count, result, line});
}

std::vector<std::string> RecordingPlatform::Log() const {
  std::vector<std::string> lines;
  for (const Call& call : calls_) lines.push_back(call.line);
  return lines;
}

// Keeps the calls of the given ops in the order they were made.
std::vector<std::string> RecordingPlatform::Log(std::initializer_list<Op> only) const {
  std::vector<std::string> lines;
  for (const Call& call : calls_) {
    if (std::find(only.begin(), only.end(), call.op) != only.end()) lines.push_back(call.line);
  }
  return lines;
}

// Counts recorded calls, faulted ones included.
int RecordingPlatform::Count(Op op) const {
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [op](const Call& c) { return c.op == op; }));
}

// Paths in the order their handles were opened; open_ and open_order_ must hold the same handles
// for at() to find each one.
std::vector<std::string> RecordingPlatform::OpenFiles() const {
  std::vector<std::string> paths;
  for (platform::FileHandle file : open_order_) paths.push_back(open_.at(file));
  return paths;
}

std::vector<std::string> RecordingPlatform::Reports() const { return reports_; }

// Calls the wrapped platform directly, so these releases are neither counted for faults nor
// logged. The folder locked last, each handle still tracked and each block still tracked are
// released.
void RecordingPlatform::ReleaseAll() {
  if (!locked_.empty()) inner_->UnlockFolder(locked_);
  locked_.clear();
  for (platform::FileHandle file : open_order_) inner_->Close(file);
  open_.clear();
  open_order_.clear();
  for (const auto& block : blocks_) inner_->FreeMemory(block.first);
  blocks_.clear();
}

// A fault or a hidden name reports the resource missing without asking further; otherwise a
// resource added by the test wins over the wrapped platform. out->data points into the stored
// string and stays valid until AddResource replaces that key.
bool RecordingPlatform::FindResource(const char* type, const char* name, platform::Resource* out) {
  const Fault* fault = NextCall(Op::FindResource);
  bool found = false;
  if (fault == nullptr && hidden_.count(Upper(name)) == 0) {
    const auto it = resources_.find(ResourceKey(type, name));
    if (it != resources_.end()) {
      out->data = reinterpret_cast<const std::uint8_t*>(it->second.data());
      out->size = static_cast<std::uint32_t>(it->second.size());
      found = true;
    } else {
      found = inner_->FindResource(type, name, out);
    }
  }
  const std::string subject = std::string(type) + " " + name;
  Record(Op::FindResource, subject, 0, found ? out->size : -1,
         "FindResource " + subject + " -> " +
             (found ? std::to_string(out->size) + " bytes" : std::string("missing")));
  return found;
}

// A fault's result is returned without touching the buffer. A path set by the test follows the
// sizing rule: with a 10-character path, capacity 10 returns 11 and writes nothing, while capacity
// 11 copies 11 bytes with the zero and returns 10.
std::uint32_t RecordingPlatform::GetTempPath(std::uint32_t capacity, char* buffer) {
  const Fault* fault = NextCall(Op::GetTempPath);
  std::uint32_t result;
  if (fault != nullptr) {
    result = static_cast<std::uint32_t>(fault->result);
  } else if (has_temp_path_) {
    const auto length = static_cast<std::uint32_t>(temp_path_.size());
    if (length + 1 > capacity) {
      result = length + 1;
    } else {
      std::memcpy(buffer, temp_path_.c_str(), length + 1);
      result = length;
    }
  } else {
    result = inner_->GetTempPath(capacity, buffer);
  }
  Record(Op::GetTempPath, "", capacity, result,
         "GetTempPath " + std::to_string(capacity) + " -> " + std::to_string(result));
  return result;
}

bool RecordingPlatform::IsFolder(const platform::Path& path) {
  const Fault* fault = NextCall(Op::IsFolder);
  const bool yes = fault == nullptr && inner_->IsFolder(path);
  Record(Op::IsFolder, Shown(path), 0, yes, "IsFolder " + Shown(path) + (yes ? " -> yes" : " -> no"));
  return yes;
}

// The folder made last is remembered until a HoldPrivateFolder call without a fault, which clears
// it whether or not that hold succeeds.
bool RecordingPlatform::CreateFolder(const platform::Path& path) {
  const Fault* fault = NextCall(Op::CreateFolder);
  const bool ok = fault == nullptr && inner_->CreateFolder(path);
  if (ok) unheld_folder_.path = path;
  Record(Op::CreateFolder, Shown(path), 0, ok,
         "CreateFolder " + Shown(path) + " -> " + OkOrFailed(ok));
  return ok;
}

platform::FileHandle RecordingPlatform::HoldPrivateFolder(const platform::Path& path,
                                                          platform::Path* held) {
  const Fault* fault = NextCall(Op::HoldPrivateFolder);
  if (fault != nullptr) *held = path;  // a failed hold names the folder at fault
  if (fault == nullptr) unheld_folder_.path.clear();
  // A fault fails the hold without asking the wrapped platform.
  const platform::FileHandle folder = fault != nullptr ? -1 : inner_->HoldPrivateFolder(path, held);
  if (folder > 0) {
    // The handle is shown under the path the hold reports, which can differ from the one asked
    // for.
    open_[folder] = Shown(*held);
    open_order_.push_back(folder);
  }
  Record(Op::HoldPrivateFolder, Shown(path), 0, folder,
         "HoldPrivateFolder " + Shown(path) + " -> " + (folder > 0 ? Shown(*held) : "failed"));
  return folder;
}

platform::FileHandle RecordingPlatform::OpenRead(const platform::Path& path) {
  const Fault* fault = NextCall(Op::OpenRead);
  return Opened(Op::OpenRead, path, fault != nullptr ? -1 : inner_->OpenRead(path));
}

platform::FileHandle RecordingPlatform::Create(const platform::Path& path) {
  const Fault* fault = NextCall(Op::Create);
  return Opened(Op::Create, path, fault != nullptr ? -1 : inner_->Create(path));
}

platform::FileHandle RecordingPlatform::OpenReadDenyWrite(const platform::Path& path) {
  const Fault* fault = NextCall(Op::OpenReadDenyWrite);
  return Opened(Op::OpenReadDenyWrite, path,
                fault != nullptr ? -1 : inner_->OpenReadDenyWrite(path));
}

// Unlike the other opens, 0 is logged as "none" and kept apart from a failure; neither is tracked.
platform::FileHandle RecordingPlatform::OpenReplaceable(const platform::Path& path) {
  const Fault* fault = NextCall(Op::OpenReplaceable);
  const platform::FileHandle file = fault != nullptr ? -1 : inner_->OpenReplaceable(path);
  if (file > 0) {
    open_[file] = Shown(path);
    open_order_.push_back(file);
  }
  Record(Op::OpenReplaceable, Shown(path), 0, file,
         "OpenReplaceable " + Shown(path) + " -> " +
             (file > 0 ? "ok" : file == 0 ? "none" : "failed"));
  return file;
}

bool RecordingPlatform::MoveOver(const platform::Path& from, const platform::Path& to) {
  const Fault* fault = NextCall(Op::MoveOver);
  const bool ok = fault == nullptr && inner_->MoveOver(from, to);
  Record(Op::MoveOver, Shown(to), 0, ok,
         "MoveOver " + Shown(from) + " " + Shown(to) + " -> " + OkOrFailed(ok));
  return ok;
}

// Only the folder locked last is remembered, so ReleaseAll unlocks at most one.
bool RecordingPlatform::LockFolder(const platform::Path& folder, std::int32_t wait_ms) {
  const Fault* fault = NextCall(Op::LockFolder);
  const bool ok = fault == nullptr && inner_->LockFolder(folder, wait_ms);
  if (ok) locked_ = folder;
  Record(Op::LockFolder, Shown(folder), wait_ms, ok,
         "LockFolder " + Shown(folder) + " " + std::to_string(wait_ms) + " -> " + OkOrFailed(ok));
  return ok;
}

// A faulted unlock leaves locked_ set, so ReleaseAll still unlocks the folder.
void RecordingPlatform::UnlockFolder(const platform::Path& folder) {
  if (NextCall(Op::UnlockFolder) == nullptr) {
    inner_->UnlockFolder(folder);
    locked_.clear();
  }
  Record(Op::UnlockFolder, Shown(folder), 0, 0, "UnlockFolder " + Shown(folder));
}

// A negative fault result fails the call with -1 without reaching the wrapped platform; any other
// fault result caps the count, so count 100 with a fault of 30 asks for 30 bytes. The log shows
// the count asked for and the result.
template <class Call>
std::int32_t RecordingPlatform::Transfer(Op op, const char* name, platform::FileHandle file,
                                         std::int32_t count, Call call) {
  const Fault* fault = NextCall(op);
  std::int32_t result;
  if (fault == nullptr) {
    result = call(count);
  } else if (fault->result < 0) {
    result = -1;
  } else {
    result = call(static_cast<std::int32_t>(std::min<std::int64_t>(fault->result, count)));
  }
  Record(op, HandleName(file), count, result,
         std::string(name) + " " + HandleName(file) + " " + std::to_string(count) + " -> " +
             std::to_string(result));
  return result;
}

std::int32_t RecordingPlatform::Read(platform::FileHandle file, void* buffer, std::int32_t count) {
  return Transfer(Op::Read, "Read", file, count,
                  [&](std::int32_t n) { return inner_->Read(file, buffer, n); });
}

std::int32_t RecordingPlatform::Write(platform::FileHandle file, const void* buffer,
                                      std::int32_t count) {
  return Transfer(Op::Write, "Write", file, count,
                  [&](std::int32_t n) { return inner_->Write(file, buffer, n); });
}

void RecordingPlatform::Flush(platform::FileHandle file) {
  if (NextCall(Op::Flush) == nullptr) inner_->Flush(file);
  Record(Op::Flush, HandleName(file), 0, 0, "Flush " + HandleName(file));
}

// The name is taken before the handle is untracked so the log still shows its path. A faulted
// close neither closes nor untracks the handle, leaving it to ReleaseAll; an untracked handle is
// still passed on.
void RecordingPlatform::Close(platform::FileHandle file) {
  const std::string name = HandleName(file);
  if (NextCall(Op::Close) == nullptr) {
    inner_->Close(file);
    if (open_.erase(file) > 0) {
      open_order_.erase(std::find(open_order_.begin(), open_order_.end(), file));
    }
  }
  Record(Op::Close, name, 0, 0, "Close " + name);
}

void RecordingPlatform::DeleteFile(const platform::Path& path) {
  if (NextCall(Op::DeleteFile) == nullptr) inner_->DeleteFile(path);
  Record(Op::DeleteFile, Shown(path), 0, 0, "DeleteFile " + Shown(path));
}

// Blocks are numbered in the order they are handed out, and only successful ones take a number; a
// fault returns null without asking the wrapped platform.
void* RecordingPlatform::GetMemory(std::size_t size) {
  const Fault* fault = NextCall(Op::GetMemory);
  void* block = fault != nullptr ? nullptr : inner_->GetMemory(size);
  std::string shown = "null";
  if (block != nullptr) {
    const int number = next_block_++;
    blocks_[block] = number;
    shown = "#" + std::to_string(number);
  }
  Record(Op::GetMemory, shown, static_cast<std::int64_t>(size), block != nullptr,
         "GetMemory " + std::to_string(size) + " -> " + shown);
  return block;
}

// A faulted free keeps the block tracked so ReleaseAll frees it later. A block not handed out here
// is counted in unknown_frees_, faulted or not.
void RecordingPlatform::FreeMemory(void* block) {
  const Fault* fault = NextCall(Op::FreeMemory);
  std::string shown = "null";
  if (block != nullptr) {
    const auto it = blocks_.find(block);
    if (it == blocks_.end()) {
      shown = "unknown";
      ++unknown_frees_;
    } else {
      shown = "#" + std::to_string(it->second);
      if (fault == nullptr) blocks_.erase(it);
    }
  }
  // An unknown block is not passed on: freeing it would corrupt the heap.
  if (fault == nullptr && shown != "unknown") inner_->FreeMemory(block);
  Record(Op::FreeMemory, shown, 0, 0, "FreeMemory " + shown);
}

bool RecordingPlatform::ShellExecute(const char* verb, const platform::Path& file,
                                     platform::FileHandle program, const char* parameters,
                                     const platform::Path& directory, int show_command) {
  // Recorded only: no test starts a real program. A fault stands for a shell
  // that started nothing.
  const bool started = NextCall(Op::ShellExecute) == nullptr;
  // The program handle counts as held only while it is tracked as open under the same shown path
  // as file.
  const bool held = program > 0 && open_.count(program) > 0 && open_.at(program) == Shown(file);
  const std::string line = std::string("ShellExecute ") + (verb ? verb : "(null)") + " " +
                           Shown(file) + (held ? " held" : "") + " \"" +
                           (parameters ? parameters : "(null)") + "\" " + Shown(directory) + " " +
                           std::to_string(show_command) + (started ? "" : " -> failed");
  Record(Op::ShellExecute, Shown(file), 0, started, line);
  return started;
}

void RecordingPlatform::InitializeApplication() {
  if (NextCall(Op::InitializeApplication) == nullptr) inner_->InitializeApplication();
  Record(Op::InitializeApplication, "", 0, 0, "InitializeApplication");
}

void RecordingPlatform::SetTitle(const char* title) {
  if (NextCall(Op::SetTitle) == nullptr) inner_->SetTitle(title);
  Record(Op::SetTitle, title, 0, 0, std::string("SetTitle ") + title);
}

void RecordingPlatform::RunMessageLoop() {
  if (NextCall(Op::RunMessageLoop) == nullptr) inner_->RunMessageLoop();
  Record(Op::RunMessageLoop, "", 0, 0, "RunMessageLoop");
}

void RecordingPlatform::ReportUncaught(const platform::Exception& failure) {
  NextCall(Op::ReportUncaught);  // recorded only: a real report would wait for the user
  // The report reads as the class name, a colon and the message, and is kept for Reports.
  const std::string report = std::string(failure.ClassName()) + ": " + failure.Message();
  reports_.push_back(report);
  Record(Op::ReportUncaught, report, 0, 0, "ReportUncaught " + report);
}

}  // namespace platform_testing
