// Elevation, the staging folder's security descriptor and the reading of a
// folder's security, through advapi32 (a DLL that Windows always loads from
// its own folder).
#include "platform/win32/security.h"

#include <aclapi.h>
#include <sddl.h>

namespace platform {

namespace {

// The token's user as an SDDL SID string; empty when it cannot be read.
std::wstring TokenUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  // The union gives TOKEN_USER its alignment and room after it for the largest SID, since
  // GetTokenInformation writes the SID behind the structure; the union must therefore not be
  // shrunk to TOKEN_USER alone.
  union {
    TOKEN_USER user;
    char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } buffer;
  DWORD size = 0;
  std::wstring text;
  wchar_t* sid = nullptr;
  if (GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(buffer.user.User.Sid, &sid)) {
    text = sid;
    // ConvertSidToStringSidW allocated the string with LocalAlloc, so it is freed here once copied
    // into text.
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

Trustee TrusteeOf(PSID sid) {
  // An invalid or unknown SID counts as Other, so an owner or entry that cannot be read never
  // passes for the administrators or the system.
  if (sid == nullptr || !IsValidSid(sid)) return Trustee::Other;
  if (IsWellKnownSid(sid, WinLocalSystemSid)) return Trustee::System;
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return Trustee::Administrators;
  return Trustee::Other;
}

}  // namespace

bool IsElevated() {
  HANDLE token = nullptr;
  // Any failure to open or read the token counts as not elevated.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

AdministratorsOnly::AdministratorsOnly() {
  const std::wstring user = TokenUserSid();
  // Without the user's SID, descriptor_ stays null and MakeAdministratorsFolder makes no folder.
  if (user.empty()) return;
  // The user's SID fills only the third entry, which grants read and execute (FRFX), never write.
  sddl_ = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;" + user +
          L")S:(ML;OICI;NW;;;HI)";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl_.c_str(), SDDL_REVISION_1,
                                                            &descriptor_, nullptr)) {
    // The destructor frees only a non-null descriptor_, so a failed conversion must leave it null.
    descriptor_ = nullptr;
  }
}

AdministratorsOnly::~AdministratorsOnly() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

bool DescribeSecurity(PSECURITY_DESCRIPTOR descriptor, FolderSecurity* out) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  PACL list = nullptr;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)) {
    return false;
  }
  out->owner = TrusteeOf(owner);
  out->protected_list = (control & SE_DACL_PROTECTED) != 0;
  // A present but null list, which Windows reads as granting everyone all access, is reported as
  // no access list, with no entries.
  out->has_access_list = present && list != nullptr;
  out->entries.clear();
  if (!out->has_access_list) return true;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(list, i, &ace)) return false;
    AccessEntry entry;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Entries of any other type are still pushed, default-constructed, so that entries keeps one
    // item per ACE.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      // Both kinds share one layout: header, mask, then the SID.
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      entry.kind = header->AceType == ACCESS_ALLOWED_ACE_TYPE ? AccessEntry::Allow
                                                              : AccessEntry::Deny;
      entry.who = TrusteeOf(&allowed->SidStart);
      entry.mask = allowed->Mask;
    }
    out->entries.push_back(entry);
  }
  return true;
}

bool ReadFolderSecurity(HANDLE folder, FolderSecurity* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(folder, &info)) return false;
  // Since the folder's handles open a reparse point itself, this flag tells whether the handle is
  // a junction or a real folder.
  out->reparse_point = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool read = DescribeSecurity(descriptor, out);
  // out holds only trustee kinds, flags and masks, so nothing in it refers to the descriptor freed
  // here.
  LocalFree(descriptor);
  return read;
}

}  // namespace platform
