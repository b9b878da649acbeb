// The tools' files on Windows: HANDLEs from CreateFileA, GetFileType and
// GetFileInformationByHandle for what a name stands for (NUL and CON are
// devices, a named pipe counts as a FIFO, a reparse point as a link),
// MoveFileExA to rename (replacing, or only onto a free name; a reparse
// point in the way is replaced itself), and FormatMessageA's text as the
// reason. Files are opened with delete sharing, so that an interruption can
// remove a temporary file that is still open. No permission bits or owners
// are carried over.
#include "platform/tool_files.h"

#include "platform/win32/windows_api.h"

namespace platform {

namespace {

Status Failure(DWORD error = GetLastError()) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length != 0 && text != nullptr ? std::string(text, length)
                                                      : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return Status::Failed(reason);
}

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Wrap(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Status DescribeHandle(HANDLE handle, FileInfo* info) {
  *info = FileInfo();
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      info->kind = FileKind::Device;
      return Status();
    case FILE_TYPE_PIPE:
      info->kind = FileKind::Fifo;
      return Status();
    case FILE_TYPE_DISK:
      break;
    default:
      info->kind = FileKind::Other;
      return Status();
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) return Failure();
  info->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory
                                                                        : FileKind::Regular;
  info->link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info->size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  info->volume = data.dwVolumeSerialNumber;
  info->index = static_cast<std::uint64_t>(data.nFileIndexHigh) << 32 | data.nFileIndexLow;
  return Status();
}

Status Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
            std::intptr_t* handle) {
  const HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failure();
  *handle = Wrap(h);
  return Status();
}

}  // namespace

Status Inspect(const std::string& path, bool follow_links, FileInfo* info) {
  *info = FileInfo();
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE h = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Status();
    return Failure(error);
  }
  const Status status = DescribeHandle(h, info);
  CloseHandle(h);
  return status;
}

File::~File() {
  if (owned_ && handle_ != -1) CloseHandle(Native(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_), owned_(other.owned_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (owned_ && handle_ != -1) CloseHandle(Native(handle_));
    handle_ = other.handle_;
    owned_ = other.owned_;
    other.handle_ = -1;
  }
  return *this;
}

// Windows gives a new file no standard stream's handle, so nothing is
// reserved.
void ReserveStandardStreams() {}

namespace {

// A process started without a standard stream has no handle for it (null)
// or an invalid one: a closed file then.
std::intptr_t StandardHandle(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h == nullptr || h == INVALID_HANDLE_VALUE ? -1 : Wrap(h);
}

}  // namespace

File File::StandardInput() { return File(StandardHandle(STD_INPUT_HANDLE), false); }
File File::StandardOutput() { return File(StandardHandle(STD_OUTPUT_HANDLE), false); }

Status File::OpenForReading(const std::string& path, File* file) {
  std::intptr_t handle = -1;
  // Others may read it meanwhile, not change it.
  const Status status = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, &handle);
  if (status.ok()) *file = File(handle, true);
  return status;
}

Status File::OpenForWriting(const std::string& path, File* file) {
  std::intptr_t handle = -1;
  const Status status = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             OPEN_EXISTING, 0, &handle);
  if (status.ok()) *file = File(handle, true);
  return status;
}

Status File::CreateNew(const std::string& path, File* file) {
  std::intptr_t handle = -1;
  const Status status =
      Open(path, GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, &handle);
  if (status.ok()) *file = File(handle, true);
  return status;
}

bool File::is_open() const { return handle_ != -1; }

Status File::Read(void* buffer, std::size_t count, std::size_t* got) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(count - done < 0x40000000 ? count - done : 0x40000000);
    DWORD n = 0;
    if (!ReadFile(Native(handle_), bytes + done, want, &n, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;  // the writer is gone
      *got = done;
      return Failure(error);
    }
    if (n == 0) break;
    done += n;
  }
  *got = done;
  return Status();
}

Status File::Write(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(count - done < 0x40000000 ? count - done : 0x40000000);
    DWORD n = 0;
    if (!WriteFile(Native(handle_), bytes + done, want, &n, nullptr)) return Failure();
    if (n == 0) return Status::Failed("no byte could be written");
    done += n;
  }
  return Status();
}

Status File::Describe(FileInfo* info) const {
  if (handle_ == -1) {
    *info = FileInfo();
    return Failure(ERROR_INVALID_HANDLE);
  }
  return DescribeHandle(Native(handle_), info);
}

bool File::IsTerminal() const {
  DWORD mode = 0;
  return GetConsoleMode(Native(handle_), &mode) != 0;
}

Status File::Sync() {
  if (GetFileType(Native(handle_)) != FILE_TYPE_DISK) return Status();
  if (!FlushFileBuffers(Native(handle_))) return Failure();
  return Status();
}

Status File::SetAttributes(const FileInfo*) { return Status(); }

Status File::Close() {
  if (handle_ == -1) return Status();
  const HANDLE h = Native(handle_);
  const bool owned = owned_;
  handle_ = -1;
  if (owned && !CloseHandle(h)) return Failure();
  return Status();
}

Status RenameFile(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return Status();
  const DWORD error = GetLastError();
  // Windows keeps a read-only file from being replaced, where POSIX asks
  // only the folder: the attribute is taken off for the rename, and put back
  // when the rename fails all the same.
  const DWORD attributes = GetFileAttributesA(to.c_str());
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !SetFileAttributesA(to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return Failure(error);
  }
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return Status();
  const DWORD again = GetLastError();
  SetFileAttributesA(to.c_str(), attributes);
  return Failure(again);
}

Status RenameToNewName(const std::string& from, const std::string& to) {
  if (!MoveFileExA(from.c_str(), to.c_str(), 0)) return Failure();
  return Status();
}

Status RemoveFile(const std::string& path) {
  if (!DeleteFileA(path.c_str())) return Failure();
  return Status();
}

}  // namespace platform
