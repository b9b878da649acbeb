// Win32 files and folders through the wide-character calls: CreateFileW
// without sharing, ReadFile and WriteFile giving the count moved or -1. Paths
// arrive as UTF-8 and are converted at this edge; one that is not valid
// UTF-8 names no file (it cannot be created, opened, deleted or found).
// Reparse points (symbolic links, junctions) are never followed: a file or
// folder that is one counts as one that cannot be used.
#include "platform/win32/win32_platform.h"
#include "platform/win32/wide.h"

#include <cstring>

namespace platform {

namespace {

constexpr DWORD kNotAPlainFile =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// The attributes of path, or INVALID_FILE_ATTRIBUTES.
DWORD Attributes(const Path& path) {
  std::wstring wide;
  return WidePath(path, wide) ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
}

HANDLE Open(const Path& path, DWORD access, DWORD sharing, DWORD disposition, DWORD flags) {
  std::wstring wide;
  if (!WidePath(path, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), access, sharing, nullptr, disposition, flags, nullptr);
}

// The open file itself, not a path that may have changed since: a plain
// file (no link, folder or device) and, when it is to be written, without
// the read-only attribute and with no second name.
bool IsPlainFile(HANDLE handle, bool writable) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  if ((info.dwFileAttributes & kNotAPlainFile) != 0) return false;
  return !writable || ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0 &&
                       info.nNumberOfLinks == 1);
}

// Keeps handle when it passes the test, else closes it.
FileHandle Checked(HANDLE handle, bool passes) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  if (!passes) {
    CloseHandle(handle);
    return -1;
  }
  return ToHandle(handle);
}

}  // namespace

// GetTempPathW, as UTF-8, with the size contract in bytes of that text. A
// path that does not convert counts as none reported.
std::uint32_t Win32Platform::GetTempPath(std::uint32_t capacity, char* buffer) {
  std::wstring wide(MAX_PATH + 1, L'\0');
  DWORD length = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    length = GetTempPathW(static_cast<DWORD>(wide.size()), &wide[0]);
    if (length < wide.size()) break;
    wide.assign(length + 1, L'\0');  // the directory may change between calls
  }
  std::string path;
  if (length == 0 || length >= wide.size() || !NarrowPath(wide.c_str(), length, path)) return 0;
  const auto size = static_cast<std::uint32_t>(path.size());
  if (size + 1 > capacity) return size + 1;
  std::memcpy(buffer, path.c_str(), size + 1);
  return size;
}

bool Win32Platform::IsFolder(const Path& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileHandle Win32Platform::OpenRead(const Path& path) {
  return ToHandle(Open(path, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
}

FileHandle Win32Platform::Create(const Path& path) {
  // Windows refuses to replace a read-only file; Wine running as root would
  // not, so the attribute is checked here as well, and again on the open
  // file. An existing file is opened as it is, never through a reparse
  // point, and cut to nothing only once it has passed.
  const DWORD attributes = Attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | kNotAPlainFile)) != 0) {
    return -1;
  }
  const HANDLE handle = Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  return Checked(handle, handle != INVALID_HANDLE_VALUE && IsPlainFile(handle, true) &&
                             SetEndOfFile(handle));
}

FileHandle Win32Platform::OpenReadDenyWrite(const Path& path) {
  const HANDLE handle = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  return Checked(handle, handle != INVALID_HANDLE_VALUE && IsPlainFile(handle, false));
}

FileHandle Win32Platform::OpenReplaceable(const Path& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return -1;
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
  return Checked(handle, IsPlainFile(handle, true));
}

// Windows refuses to rename over a read-only file or one that is open
// without delete sharing; it renames over a link itself, never its target.
bool Win32Platform::MoveOver(const Path& from, const Path& to) {
  std::wstring wide_from;
  std::wstring wide_to;
  return WidePath(from, wide_from) && WidePath(to, wide_to) &&
         MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::int32_t Win32Platform::Read(FileHandle file, void* buffer, std::int32_t count) {
  DWORD done = 0;
  if (file <= 0 || count < 0 ||
      !ReadFile(FromHandle(file), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    return -1;
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t Win32Platform::Write(FileHandle file, const void* buffer, std::int32_t count) {
  DWORD done = 0;
  if (file <= 0 || count < 0 ||
      !WriteFile(FromHandle(file), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    return -1;
  }
  return static_cast<std::int32_t>(done);
}

void Win32Platform::Flush(FileHandle file) {
  if (file > 0) FlushFileBuffers(FromHandle(file));
}

void Win32Platform::Close(FileHandle file) {
  if (file > 0) CloseHandle(FromHandle(file));
}

void Win32Platform::DeleteFile(const Path& path) {
  std::wstring wide;
  if (WidePath(path, wide)) DeleteFileW(wide.c_str());
}

}  // namespace platform
