// Tests of the staging folder's security on Windows (beside the code, as
// they speak to the system themselves), where it is built and read: the
// descriptor an elevated launcher gives the folder, as SDDL; descriptors
// described and judged; the held folder (a folder that is not provably the
// administrators' own moved aside and made anew, a file left alone, the
// held folder kept from being renamed); the shell's report of a file it
// cannot start, on both of its ways; and a window station whose flags
// cannot be read taken for one that no one sees. Wine keeps no security descriptors (it reads back the Unix
// mode): a folder made there reads as the user's own, so under wine every
// existing folder takes the moved-aside path.
#include "platform/win32/windows_api.h"

#include <sddl.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/folder_security.h"
#include "platform/platform.h"
#include "platform/win32/security.h"
#include "platform/win32/shell.h"
#include "platform/win32/unseen_report.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

std::wstring ToSddl(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION parts) {
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, parts,
                                                            &text, nullptr)) {
    return L"<none>";
  }
  std::wstring sddl = text;
  LocalFree(text);
  return sddl;
}

TEST(Win32SecurityTest, TheStagingFolderGetsAnAdministratorsOnlyDescriptor) {
  const platform::AdministratorsOnly security;
  ASSERT_NE(security.descriptor(), nullptr);
  const std::wstring& sddl = security.sddl();
  const std::wstring start = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;S-1-5-";
  EXPECT_EQ(sddl.compare(0, start.size(), start), 0);
  const std::wstring end = L")S:(ML;OICI;NW;;;HI)";
  EXPECT_EQ(sddl.substr(sddl.size() - end.size()), end);

  // The descriptor built holds exactly that: owner, protected list, label.
  const std::wstring user = sddl.substr(start.size() - 6, sddl.find(L')', start.size()) -
                                                              start.size() + 6);
  const std::wstring owner_and_list =
      ToSddl(security.descriptor(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
  EXPECT_EQ(owner_and_list.substr(0, 9), L"O:BAD:PAI");
  EXPECT_NE(owner_and_list.find(L";;;SY)"), std::wstring::npos);
  EXPECT_NE(owner_and_list.find(L";;;BA)"), std::wstring::npos);
  EXPECT_NE(owner_and_list.find(L";;;" + user + L")"), std::wstring::npos) << owner_and_list;
  // The label, read from the list itself (wine's SDDL writer does not know
  // label entries): High, no writing up, inherited by files and folders.
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL labels = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorSacl(security.descriptor(), &present, &labels, &defaulted));
  ASSERT_TRUE(present && labels != nullptr && labels->AceCount == 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(labels, 0, &ace));
  const auto* label = static_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(ace);
  EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
  EXPECT_EQ(label->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(label->Mask, static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
  PSID high = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-16-12288", &high));
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&label->SidStart), high));
  LocalFree(high);

  platform::FolderSecurity described;
  ASSERT_TRUE(platform::DescribeSecurity(security.descriptor(), &described));
  EXPECT_EQ(described.owner, platform::Trustee::Administrators);
  ASSERT_EQ(described.entries.size(), 3u);
  EXPECT_EQ(described.entries[2].who, platform::Trustee::Other);
  EXPECT_EQ(described.entries[2].mask, 0x001200A9u);
  EXPECT_TRUE(platform::OnlyAdministratorsCanWrite(described));
}

TEST(Win32SecurityTest, DescriptorsAreDescribedAndJudged) {
  const struct {
    const wchar_t* sddl;
    bool expected;
  } cases[] = {
      {L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
      {L"O:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", true},
      {L"O:BAD:PAI(A;OICI;FA;;;BA)(D;OICI;FA;;;WD)", true},
      {L"O:BUD:PAI(A;OICI;FA;;;BA)", false},                // owned by the users
      {L"O:BAD:AI(A;OICI;FA;;;BA)", false},                 // not protected
      {L"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;0x2;;;WD)", false},  // anyone may add a file
      {L"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)", false},  // the creator, later
      {L"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FRFX;;;AU)(A;;WD;;;AU)", false},
      {L"O:BAD:NO_ACCESS_CONTROL", false},                // no list: anyone
  };
  for (const auto& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr))
        << fs::path(c.sddl).string();
    platform::FolderSecurity described;
    ASSERT_TRUE(platform::DescribeSecurity(descriptor, &described));
    EXPECT_EQ(platform::OnlyAdministratorsCanWrite(described), c.expected)
        << fs::path(c.sddl).string();
    LocalFree(descriptor);
  }
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
    names.push_back(entry.path().filename().u8string());
  }
  return names;
}

TEST(Win32SecurityTest, AnElevatedHoldMovesAFolderNotProvablyOursAside) {
  if (!platform::IsElevated()) GTEST_SKIP() << "needs an elevated process";
  platform::Platform& host = *platform::Platform::Default();
  TestFolder temp;
  const std::string staging = temp / "Inst-Setup_Velmora9_Win64";
  ASSERT_TRUE(CreateDirectoryW(fs::u8path(staging).c_str(), nullptr));
  WriteWholeFile(staging + "\\version.dll", "planted");

  platform::Path held;
  const platform::FileHandle folder = host.HoldPrivateFolder(staging, &held);
  ASSERT_GT(folder, 0);
  EXPECT_EQ(held, staging);
  EXPECT_TRUE(Names(staging).empty());  // made anew
  const std::vector<std::string> beside = Names(temp.path());
  ASSERT_EQ(beside.size(), 2u);
  const std::string aside = beside[0] == "Inst-Setup_Velmora9_Win64" ? beside[1] : beside[0];
  EXPECT_EQ(aside.size(), std::string("Inst-Setup_Velmora9_Win64.").size() + 8) << aside;
  EXPECT_EQ(ReadWholeFile(temp / aside + "\\version.dll"), "planted");

  // Held: it cannot be renamed away (and so not replaced) until let go.
  const std::wstring wide = fs::u8path(staging).wstring();
  EXPECT_FALSE(MoveFileExW(wide.c_str(), (wide + L".gone").c_str(), 0));
  host.Close(folder);
  EXPECT_TRUE(MoveFileExW(wide.c_str(), (wide + L".gone").c_str(), 0));

  // A plain file under the name is left alone, and nothing is held.
  WriteWholeFile(staging, "a file");
  EXPECT_LT(host.HoldPrivateFolder(staging, &held), 0);
  EXPECT_EQ(ReadWholeFile(staging), "a file");
}

// Both ways of the hand-over: the one this process takes (elevated, as under
// wine: the program started directly) and the shell's "open", which the
// hand-over takes without administrator rights. Whatever the shell refuses
// (its result 32 or less) is a failure; the control shows that the same
// call reports a program it starts.
TEST(Win32SecurityTest, TheShellReportsAFileItCannotStart) {
  platform::Platform& host = *platform::Platform::Default();
  TestFolder folder;
  const std::string not_a_program = folder / "Setup.exe";
  WriteWholeFile(not_a_program, std::string("\x01\x02\x03", 3));
  const std::string unknown = folder / "notes.velmora-unknown";
  WriteWholeFile(unknown, "no program opens this");
  const std::wstring in = fs::u8path(folder.path()).wstring();
  for (const std::string& file : {not_a_program, unknown, folder / "missing.exe"}) {
    EXPECT_FALSE(host.ShellExecute("open", file, 0, "", folder.path(), SW_HIDE)) << file;
    EXPECT_FALSE(platform::ShellOpen(L"open", fs::u8path(file).wstring(), nullptr, in, SW_HIDE))
        << file;
  }

  // The shell's way that keeps the process's handle, for the wait of an
  // unattended run: a failure of the shell is no start either.
  for (const std::string& file : {not_a_program, unknown, folder / "missing.exe"}) {
    bool started = true;
    const HANDLE process =
        platform::ShellOpenKept(fs::u8path(file).wstring(), L"", in, SW_HIDE, &started);
    EXPECT_FALSE(started) << file;
    EXPECT_EQ(process, nullptr) << file;
  }

  // This test program, asked to run none of its tests (a few tries: on a
  // busy machine wine may fail to make a process now and then), both ways.
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(500u << attempt);
    started = platform::ShellOpen(L"open", self, L"--gtest_filter=-*", in, SW_HIDE);
  }
  EXPECT_TRUE(started) << "the shell started no program in 5 tries";
  bool kept = false;
  HANDLE process = nullptr;
  for (int attempt = 0; attempt < 5 && !kept; ++attempt) {
    if (attempt > 0) Sleep(500u << attempt);
    process = platform::ShellOpenKept(self, L"--gtest_filter=-*", in, SW_HIDE, &kept);
  }
  EXPECT_TRUE(kept) << "the shell started no program in 5 tries (handle kept)";
  if (process != nullptr) {
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
    CloseHandle(process);
  }
}

// Where the window station's flags cannot be read, the report takes it for
// one that no one sees (no box that no one could close); the controls read
// the flags of a station made visible and of one made without, and of the
// process's own.
TEST(Win32SecurityTest, AStationWhoseFlagsCannotBeReadIsNotVisible) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const HWINSTA unseen =
      CreateWindowStationW(L"SecurityTestUnseen", 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_NE(unseen, nullptr);
  // The control: a station whose flags say visible, read as such.
  const HWINSTA seen = CreateWindowStationW(L"SecurityTestSeen", 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_NE(seen, nullptr);
  USEROBJECTFLAGS visible = {FALSE, FALSE, WSF_VISIBLE};
  ASSERT_TRUE(SetUserObjectInformationW(seen, UOI_FLAGS, &visible, sizeof visible));
  const struct {
    const char* what;
    HWINSTA station;
    bool visible;
  } cases[] = {
      {"no station", nullptr, false},
      {"a handle of another kind", reinterpret_cast<HWINSTA>(event), false},
      {"a handle closed", reinterpret_cast<HWINSTA>(static_cast<std::uintptr_t>(0xFFFC)), false},
      {"a station made without WSF_VISIBLE", unseen, false},
      {"a station made visible", seen, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::StationIsVisible(c.station), c.visible) << c.what;
  }
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags,
                                        sizeof flags, &needed));
  EXPECT_EQ(platform::StationIsVisible(GetProcessWindowStation()),
            (flags.dwFlags & WSF_VISIBLE) != 0);
  CloseWindowStation(seen);
  CloseWindowStation(unseen);
  CloseHandle(event);
}

}  // namespace
