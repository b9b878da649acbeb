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
// the name, a folder of the user's or a junction, is moved aside under a
// fresh name (nothing is deleted), and the folder is made anew; when it
// cannot be moved (a file open in it), a folder is made under a fresh name
// beside it instead, so nothing left there keeps the setup from running.
// Fresh names come from the system's random generator. A plain file under
// the name is left as it is, and nothing is held.
//
// Elevated, the folder must also lie where its protection holds: on a
// local fixed volume that keeps access lists (platform/win32/volume.h).
// When the user's temporary directory is not such a place (a FAT volume, a
// share, a removable drive, a link to one), the folder of the same name in
// the system's temporary folder is used, made and held the same way.
#include <winternl.h>

#include <cstdint>
#include <string>

#include "platform/folder_security.h"
#include "platform/win32/security.h"
#include "platform/win32/volume.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"

// RtlGenRandom, the system's random generator, exported by advapi32.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace platform {

namespace {

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;  // never delete
constexpr int kNameAttempts = 16;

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

// A new folder under the name, with the given security, created and opened
// by one call of the system (NtCreateFile): the handle is the folder that was
// made. Null when the name is taken (last error ERROR_ALREADY_EXISTS) or the
// folder cannot be made.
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
  if (result >= 0) return folder;
  constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);
  SetLastError(result == kNameCollision ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
  return nullptr;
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

// "<path>.<8 hex digits>", the digits from the system's random generator,
// so that no one can tell the name beforehand; false when it gives none.
bool RandomNameBeside(const std::wstring& path, std::wstring* name) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::uint32_t value = 0;
  if (!SystemFunction036(&value, sizeof value)) return false;
  *name = path + L".";
  for (int shift = 28; shift >= 0; shift -= 4) *name += kDigits[(value >> shift) & 0xF];
  return true;
}

// Calls take with fresh names beside path until it succeeds, or until it
// fails for another reason than a name that is taken.
template <typename Take>
bool TakeFreshName(const std::wstring& path, Take take) {
  std::wstring name;
  for (int attempt = 0; attempt < kNameAttempts && RandomNameBeside(path, &name); ++attempt) {
    if (take(name)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

// Renames whatever is under the name to a fresh name beside it.
bool MoveAside(const std::wstring& path) {
  return TakeFreshName(path, [&](const std::wstring& aside) {
    return MoveFileExW(path.c_str(), aside.c_str(), 0) != 0;
  });
}

// The folder in which an elevated run stages, at path: the folder under the
// name when it provably is the administrators' own; else, with what is
// there moved aside, a folder made anew under the name; and where the name
// cannot be had (what is there cannot be moved, or the name is taken again
// at once), a folder made under a fresh name beside it. A plain file under
// the name ends it (null) when file_ends_run, and is passed over otherwise.
// used gets the path of the folder returned; null when none could be made.
HANDLE HoldElevated(const std::wstring& path, bool file_ends_run, std::wstring* used) {
  *used = path;
  const HANDLE existing = OpenAsItIs(path);
  if (existing != INVALID_HANDLE_VALUE) {
    const DWORD attributes = AttributesOf(existing);
    FolderSecurity security;
    if (IsRealFolder(attributes) && ReadFolderSecurity(existing, &security) &&
        OnlyAdministratorsCanWrite(security)) {
      return existing;
    }
    CloseHandle(existing);
    const bool file = IsPlainFile(attributes);
    if (file && file_ends_run) return nullptr;
    if (!file && MoveAside(path)) {
      if (const HANDLE made = MakeAdministratorsFolder(path)) return made;
    }
  } else if (const HANDLE made = MakeAdministratorsFolder(path)) {
    return made;
  }
  HANDLE fresh = nullptr;
  TakeFreshName(path, [&](const std::wstring& name) {
    fresh = MakeAdministratorsFolder(name);
    if (fresh != nullptr) *used = name;
    return fresh != nullptr;
  });
  return fresh;
}

// True when the folder that holds path lies where a folder's protection
// holds (platform/win32/volume.h).
bool ParentKeepsProtection(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L'\\');
  if (separator == std::wstring::npos) return false;
  const std::wstring parent = path.substr(0, separator == 2 ? 3 : separator);
  const HANDLE folder = CreateFileW(parent.c_str(), kFolderAccess, kFolderSharing, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const bool keeps = KeepsProtection(folder);
  CloseHandle(folder);
  return keeps;
}

// The system's own temporary folder (the Windows folder's Temp).
std::wstring SystemTempFolder() {
  std::wstring windows(MAX_PATH + 1, L'\0');
  const UINT length = GetSystemWindowsDirectoryW(&windows[0], static_cast<UINT>(windows.size()));
  if (length == 0 || length >= windows.size()) return {};
  windows.resize(length);
  return WithoutTrailingSeparator(windows) + L"\\Temp";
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
  *held = path;  // the folder at fault, should none be had
  std::wstring wide;
  if (!WidePath(path, wide)) return -1;
  wide = WithoutTrailingSeparator(wide);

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
  if (own != nullptr && !IsRealFolder(AttributesOf(own))) {
    CloseHandle(own);
    own = nullptr;
  }

  if (!IsElevated()) {
    if (own != nullptr) return ToHandle(own);
    const HANDLE existing = OpenAsItIs(wide);
    if (existing == INVALID_HANDLE_VALUE) return -1;
    if (IsRealFolder(AttributesOf(existing))) return ToHandle(existing);
    CloseHandle(existing);
    return -1;
  }

  // Elevated: only where the folder's protection holds. The user's own
  // temporary directory may lie anywhere (a FAT volume, a share, a removable
  // drive, or a link to one); then the system's temporary folder serves.
  std::wstring used = wide;
  HANDLE folder = own;
  if (folder == nullptr && ParentKeepsProtection(wide)) {
    folder = HoldElevated(wide, true, &used);
    if (folder == nullptr) return -1;  // a file under the name, or no folder could be made
  }
  if (folder != nullptr && !KeepsProtection(folder)) {
    CloseHandle(folder);
    folder = nullptr;
  }
  if (folder == nullptr) {
    const std::wstring system = SystemTempFolder();
    if (system.empty()) return -1;
    const std::wstring leaf = wide.substr(wide.find_last_of(L'\\') + 1);
    folder = HoldElevated(system + L"\\" + leaf, false, &used);
    if (folder != nullptr && !KeepsProtection(folder)) {
      CloseHandle(folder);
      folder = nullptr;
    }
  }
  Path narrow;
  if (!NarrowPath(used.c_str(), used.size(), narrow)) {
    if (folder != nullptr) CloseHandle(folder);
    return -1;
  }
  *held = narrow;
  return folder == nullptr ? -1 : ToHandle(folder);
}

}  // namespace platform
