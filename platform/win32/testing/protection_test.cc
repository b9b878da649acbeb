// What keeps others out on Windows, seen from another opener (beside the
// code, as these tests speak to the system themselves): a folder that the
// elevated path makes carries the staging folder's protection; while
// Setup.exe is held, no one may open it for writing, whatever sharing they
// offer; Create refuses a second name of another file and leaves that file
// as it was.
//
// Wine keeps no security descriptors. Its server turns the access list that
// a folder is created with into the folder's Unix mode, giving others only
// what the list grants Everyone, and reading the security back describes
// that mode (the bits of others become an entry for Everyone, the owner is
// the user). The staging folder's list grants Everyone nothing, so under
// wine the folder made gets no bits for others (mode 0750) and reads back
// without an entry for Everyone; made with default security it gets 0755 and
// reads back with Everyone allowed to read and list it. That entry is what
// the test relies on there; on Windows it also judges the whole descriptor
// read back.
#include "platform/win32/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "platform/folder_security.h"
#include "platform/platform.h"
#include "platform/win32/security.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The folder's owner and access list as another opener reads them back:
// SDDL for messages, and whether an entry allows Everyone anything.
struct ReadBack {
  std::string sddl = "<unreadable>";
  bool everyone_allowed = false;
  platform::FolderSecurity described;
  bool read = false;
};

ReadBack ReadBackSecurity(const std::string& path) {
  ReadBack out;
  const std::wstring wide = fs::u8path(path).wstring();
  const HANDLE folder =
      CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return out;
  out.read = platform::ReadFolderSecurity(folder, &out.described);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL list = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      &list, nullptr, &descriptor) == ERROR_SUCCESS) {
    wchar_t* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, nullptr)) {
      out.sddl = fs::path(text).u8string();
      LocalFree(text);
    }
    // No list at all lets everyone in.
    out.everyone_allowed = list == nullptr;
    for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(list, i, &ace)) continue;
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
      if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && allowed->Mask != 0 &&
          IsWellKnownSid(const_cast<DWORD*>(&allowed->SidStart), WinWorldSid)) {
        out.everyone_allowed = true;
      }
    }
    LocalFree(descriptor);
  }
  CloseHandle(folder);
  return out;
}

TEST(Win32ProtectionTest, FoldersTheElevatedPathMakesCarryTheProtection) {
  if (!platform::IsElevated()) GTEST_SKIP() << "needs an elevated process";
  platform::Platform& host = *platform::Platform::Default();
  TestFolder temp;
  // Made by CreateFolder; made by the hold where nothing was; made anew by
  // the hold once a folder of the user's was moved aside.
  const std::string created = temp / "created";
  ASSERT_TRUE(host.CreateFolder(created));
  const std::string fresh = temp / "fresh";
  const std::string anew = temp / "anew";
  ASSERT_TRUE(CreateDirectoryW(fs::u8path(anew).c_str(), nullptr));
  const ReadBack users = ReadBackSecurity(anew);
  // The control: a folder of default security does let Everyone in here.
  EXPECT_TRUE(users.everyone_allowed) << users.sddl;

  for (const std::string& path : {created, fresh, anew}) {
    platform::Path held;
    const platform::FileHandle hold = host.HoldPrivateFolder(path, &held);
    ASSERT_GT(hold, 0) << path;
    const ReadBack security = ReadBackSecurity(path);
    ASSERT_TRUE(security.read) << path;
    EXPECT_FALSE(security.everyone_allowed) << path << ": " << security.sddl;
    if (!UnderWine()) {
      EXPECT_TRUE(platform::OnlyAdministratorsCanWrite(security.described))
          << path << ": " << security.sddl;
    }
    host.Close(hold);
  }
}

TEST(Win32ProtectionTest, AHeldSetupExeRefusesEveryWriterWhateverItShares) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  const std::string path = folder / "Setup.exe";
  WriteWholeFile(path, "MZ held");
  const std::wstring wide = fs::u8path(path).wstring();
  constexpr DWORD kEverySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const struct {
    const char* name;
    DWORD access;
  } writers[] = {
      {"generic write", GENERIC_WRITE},
      {"read and write", GENERIC_READ | GENERIC_WRITE},
      {"write data", FILE_WRITE_DATA},
      {"append data", FILE_APPEND_DATA},
      {"delete", DELETE},
  };

  const platform::FileHandle held = host.OpenReadDenyWrite(path);
  ASSERT_GT(held, 0);
  for (const auto& writer : writers) {
    for (const DWORD disposition : {OPEN_EXISTING, TRUNCATE_EXISTING}) {
      if (disposition == TRUNCATE_EXISTING && (writer.access & GENERIC_WRITE) == 0) continue;
      const HANDLE other = CreateFileW(wide.c_str(), writer.access, kEverySharing, nullptr,
                                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
      const DWORD error = GetLastError();
      const char* how = disposition == OPEN_EXISTING ? ", opened" : ", truncated";
      EXPECT_EQ(other, INVALID_HANDLE_VALUE) << writer.name << how;
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << writer.name << how;
      if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    }
  }
  // Readers and programs that start it are let in.
  const HANDLE reader = CreateFileW(wide.c_str(), GENERIC_READ, kEverySharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  host.Close(held);
  EXPECT_EQ(ReadWholeFile(path), "MZ held");

  // Let go, the same writers get in.
  const HANDLE writer = CreateFileW(wide.c_str(), GENERIC_WRITE, kEverySharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

TEST(Win32ProtectionTest, CreateRefusesASecondNameOfAnotherFile) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  const std::string other = folder / "other.dll";
  const std::string second = folder / "Setup.exe";
  WriteWholeFile(other, "not ours");
  ASSERT_TRUE(CreateHardLinkW(fs::u8path(second).c_str(), fs::u8path(other).c_str(), nullptr));

  for (const std::string& name : {second, other}) {  // either name: the file has two
    const platform::FileHandle cut = host.Create(name);
    EXPECT_LT(cut, 0) << name;
    host.Close(cut);
  }
  EXPECT_EQ(ReadWholeFile(other), "not ours");
  EXPECT_EQ(ReadWholeFile(second), "not ours");

  // With its second name gone, the file is a plain one again.
  ASSERT_TRUE(DeleteFileW(fs::u8path(second).c_str()));
  const platform::FileHandle file = host.Create(other);
  EXPECT_GT(file, 0);
  host.Close(file);
  EXPECT_EQ(ReadWholeFile(other), "");
}

}  // namespace
