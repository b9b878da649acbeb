// Whether a folder is provably one that only the administrators (and the
// system) can change: the decision on a description of its security, apart
// from how a host reads that description. An elevated launcher works in a
// folder of a well-known name under the user's temporary directory; the
// user's own unelevated programs must not be able to put anything there.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Who an owner or an access entry stands for.
enum class Trustee { System, Administrators, Other };

struct AccessEntry {
  enum Kind { Allow, Deny, Unknown } kind = Unknown;  // Unknown: any other entry type
  Trustee who = Trustee::Other;
  std::uint32_t mask = 0;  // the access rights granted or denied
};

struct FolderSecurity {
  bool reparse_point = false;   // a link, junction or other redirection
  Trustee owner = Trustee::Other;
  bool has_access_list = false;  // false: no list, which lets everyone do everything
  bool protected_list = false;   // entries are not inherited from the parent
  std::vector<AccessEntry> entries;
};

// The rights that change a folder or what it holds: add files or folders,
// write attributes or extended attributes, delete it or its children,
// change its permissions or owner, and the generic and maximal rights that
// include them.
constexpr std::uint32_t kFolderWriteRights =
    0x00000002u |  // add a file (write data)
    0x00000004u |  // add a folder (append data)
    0x00000010u |  // write extended attributes
    0x00000040u |  // delete a child
    0x00000100u |  // write attributes
    0x00010000u |  // delete
    0x00040000u |  // change the permissions
    0x00080000u |  // take ownership
    0x01000000u |  // the audit settings
    0x02000000u |  // as much as can be granted
    0x10000000u |  // everything
    0x40000000u;   // generic write

// True when the folder is a real folder owned by the administrators or the
// system, whose protected access list lets no one else write: every entry
// that grants a write right is for the administrators or the system, and
// no entry is of a kind that cannot be judged.
bool OnlyAdministratorsCanWrite(const FolderSecurity& folder);

}  // namespace platform
