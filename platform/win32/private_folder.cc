// The held staging folder on Windows. The folder is opened once, never
// through a reparse point, and its handle is kept without delete sharing
// until it is closed: while it is held, the folder cannot be renamed,
// replaced or removed, so every path built on it keeps naming it.
//
// Not elevated, folders are made with default security and any real folder
// of the name is held (the user's temporary directory is the user's own).
// Elevated, the user's unelevated programs are the ones to keep out. Every
// folder the process makes gets the staging folder's security (only the
// administrators may write), created and opened in one step so that no one
// can put another in its place between the two, and stays open; holding a
// folder made so takes that very folder. Any other folder is used as it is
// only when it provably lets no one but the administrators and the system
// write (its owner and protected access list say so). Anything else under
// the name, a folder of the user's or a junction, is moved aside under a new
// name (nothing is deleted), and the folder is made anew. A plain file
// under the name is left as it is, and nothing is held.
#include <winternl.h>

#include <string>

#include "platform/folder_security.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"

namespace platform {

namespace {

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;  // never delete
constexpr int kAsideAttempts = 16;

// Whatever is under the name, opened as it is: a folder, a reparse point
// itself, or a file.
HANDLE OpenAsItIs(const std::wstring& path) {
  return CreateFileW(path.c_str(), kFolderAccess, kFolderSharing, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes
                                                   : INVALID_FILE_ATTRIBUTES;
}

bool IsRealFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsPlainFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Renames whatever is under the name to "<name>.<8 hex digits>", a name not
// taken yet.
bool MoveAside(const std::wstring& path) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt, seed = seed * 1103515245u + 12345u) {
    std::wstring aside = path + L".";
    for (int shift = 28; shift >= 0; shift -= 4) aside += kDigits[(seed >> shift) & 0xF];
    if (MoveFileExW(path.c_str(), aside.c_str(), 0)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
      return false;
    }
  }
  return false;
}

// A new folder under the name, with the given security, created and opened
// by one call of the system (NtCreateFile): the handle is the folder that was
// made. Null when the name is taken or the call is missing.
HANDLE CreateHeldFolder(const std::wstring& path, PSECURITY_DESCRIPTOR security) {
  using CreateFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using ToNtPathFn = BOOLEAN(NTAPI*)(PCWSTR, PUNICODE_STRING, PCWSTR*, PVOID);
  using FreeFn = VOID(NTAPI*)(PUNICODE_STRING);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  const auto create = reinterpret_cast<CreateFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
  const auto to_nt_path = reinterpret_cast<ToNtPathFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDosPathNameToNtPathName_U")));
  const auto free_string = reinterpret_cast<FreeFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlFreeUnicodeString")));
  if (create == nullptr || to_nt_path == nullptr || free_string == nullptr) return nullptr;

  UNICODE_STRING nt_path = {};
  if (!to_nt_path(path.c_str(), &nt_path, nullptr, nullptr)) return nullptr;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &nt_path, OBJ_CASE_INSENSITIVE, nullptr, security);
  IO_STATUS_BLOCK status = {};
  HANDLE folder = nullptr;
  constexpr ULONG kCreateNew = 0x00000002;  // FILE_CREATE: fails when the name is taken
  constexpr ULONG kOptions = 0x00000001 |   // FILE_DIRECTORY_FILE
                             0x00000020 |   // FILE_SYNCHRONOUS_IO_NONALERT
                             0x00004000 |   // FILE_OPEN_FOR_BACKUP_INTENT
                             0x00200000;    // FILE_OPEN_REPARSE_POINT
  const NTSTATUS result = create(&folder, kFolderAccess, &attributes, &status, nullptr,
                                 FILE_ATTRIBUTE_NORMAL, kFolderSharing, kCreateNew, kOptions,
                                 nullptr, 0);
  free_string(&nt_path);
  return result >= 0 ? folder : nullptr;
}

// A new folder with the staging folder's security, open; null when it
// cannot be made.
HANDLE MakeAdministratorsFolder(const std::wstring& path) {
  const AdministratorsOnly security;
  return security.descriptor() == nullptr ? nullptr
                                          : CreateHeldFolder(path, security.descriptor());
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

}  // namespace

bool Win32Platform::CreateFolder(const Path& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return false;
  if (!IsElevated()) return CreateDirectoryW(wide.c_str(), nullptr) != 0;
  const HANDLE made = MakeAdministratorsFolder(WithoutTrailingSeparator(wide));
  if (made == nullptr) return false;
  made_.emplace_back(WithoutTrailingSeparator(wide), made);
  return true;
}

FileHandle Win32Platform::HoldPrivateFolder(const Path& path, Path* held) {
  std::wstring wide;
  if (!WidePath(path, wide)) return -1;
  wide = WithoutTrailingSeparator(wide);
  const bool elevated = IsElevated();

  // A folder this process made, open since: that very one. The others made
  // on the way to it are let go.
  HANDLE own = nullptr;
  for (const auto& made : made_) {
    if (made.first == wide && own == nullptr) {
      own = made.second;
    } else {
      CloseHandle(made.second);
    }
  }
  made_.clear();
  if (own != nullptr && IsRealFolder(AttributesOf(own))) {
    *held = path;
    return ToHandle(own);
  }
  if (own != nullptr) CloseHandle(own);

  const HANDLE existing = OpenAsItIs(wide);
  if (existing != INVALID_HANDLE_VALUE) {
    const DWORD attributes = AttributesOf(existing);
    FolderSecurity security;
    const bool usable = IsRealFolder(attributes) &&
                        (!elevated || (ReadFolderSecurity(existing, &security) &&
                                       OnlyAdministratorsCanWrite(security)));
    if (usable) {
      *held = path;
      return ToHandle(existing);
    }
    CloseHandle(existing);
    if (!elevated || IsPlainFile(attributes) || !MoveAside(wide)) return -1;
  } else if (!elevated) {
    return -1;
  }

  const HANDLE made = MakeAdministratorsFolder(wide);
  if (made == nullptr) return -1;
  *held = path;
  return ToHandle(made);
}

}  // namespace platform
