// The decision whether only the administrators can change a folder, on a
// table of folders: who owns it, whether its access list is protected, what
// its entries grant to whom, and whether it is a redirection.
#include "platform/folder_security.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using platform::AccessEntry;
using platform::FolderSecurity;
using platform::Trustee;

// Masks are compared as whole values; in AsMade only System and Administrators get kFullControl,
// while Other gets kReadAndExecute.
constexpr std::uint32_t kFullControl = 0x001F01FF;
constexpr std::uint32_t kReadAndExecute = 0x001200A9;

// Both helpers fill an AccessEntry in the order kind, trustee, mask; a default AccessEntry{}
// matches neither, and the last case uses it as the entry that cannot be judged.
AccessEntry Allow(Trustee who, std::uint32_t mask) { return {AccessEntry::Allow, who, mask}; }
AccessEntry Deny(Trustee who, std::uint32_t mask) { return {AccessEntry::Deny, who, mask}; }

// The staging folder as an elevated launcher makes it.
FolderSecurity AsMade() {
  // This is the baseline every case starts from, and it is expected to give true; each case then
  // changes exactly one thing.
  FolderSecurity folder;
  folder.owner = Trustee::Administrators;
  folder.has_access_list = true;
  folder.protected_list = true;
  // The entry for Other must stay last: "no entry for the user" pops it and "full control for the
  // user" overwrites entries.back(), so reordering would make those cases change a different
  // trustee.
  folder.entries = {Allow(Trustee::System, kFullControl),
                    Allow(Trustee::Administrators, kFullControl),
                    Allow(Trustee::Other, kReadAndExecute)};
  return folder;
}

TEST(FolderSecurityTest, OnlyAFolderThatLetsNoOneElseWriteIsTheAdministratorsOwn) {
  struct Case {
    const char* name;
    // A plain function pointer, so each lambda in the table must capture nothing.
    void (*change)(FolderSecurity&);
    bool expected;
  };
  const Case cases[] = {
      {"as made", [](FolderSecurity&) {}, true},
      {"owned by the system", [](FolderSecurity& f) { f.owner = Trustee::System; }, true},
      {"no entry for the user", [](FolderSecurity& f) { f.entries.pop_back(); }, true},
      {"the user denied writing",
       [](FolderSecurity& f) { f.entries.push_back(Deny(Trustee::Other, kFullControl)); }, true},
      {"owned by the user", [](FolderSecurity& f) { f.owner = Trustee::Other; }, false},
      {"inherits from the temporary folder",
       [](FolderSecurity& f) { f.protected_list = false; }, false},
      {"no access list at all",
       [](FolderSecurity& f) {
         // The entries are cleared too, so that a folder with no list has nothing left to judge.
         f.has_access_list = false;
         f.entries.clear();
       },
       false},
      {"a reparse point", [](FolderSecurity& f) { f.reparse_point = true; }, false},
      {"the user may add files",
       [](FolderSecurity& f) { f.entries.push_back(Allow(Trustee::Other, 0x00000002)); }, false},
      {"the user may add folders",
       [](FolderSecurity& f) { f.entries.push_back(Allow(Trustee::Other, 0x00000004)); }, false},
      {"the user may delete children",
       [](FolderSecurity& f) { f.entries.push_back(Allow(Trustee::Other, 0x00000040)); }, false},
      {"the user may change the permissions",
       [](FolderSecurity& f) { f.entries.push_back(Allow(Trustee::Other, 0x00040000)); }, false},
      {"the user may take ownership",
       [](FolderSecurity& f) { f.entries.push_back(Allow(Trustee::Other, 0x00080000)); }, false},
      {"generic write for the user",
       [](FolderSecurity& f) { f.entries.push_back(Allow(Trustee::Other, 0x40000000)); }, false},
      {"generic all for the user",
       [](FolderSecurity& f) { f.entries.push_back(Allow(Trustee::Other, 0x10000000)); }, false},
      {"full control for the user",
       [](FolderSecurity& f) { f.entries.back() = Allow(Trustee::Other, kFullControl); }, false},
      {"an entry of a kind that cannot be judged",
       [](FolderSecurity& f) { f.entries.push_back(AccessEntry{}); }, false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh copy, so that one case's change never reaches the next.
    FolderSecurity folder = AsMade();
    c.change(folder);
    // The case name is streamed so that a failing row names itself.
    EXPECT_EQ(platform::OnlyAdministratorsCanWrite(folder), c.expected) << c.name;
  }
}

}  // namespace
