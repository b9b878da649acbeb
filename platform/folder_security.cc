// The decision whether only the administrators can change a folder.
#include "platform/folder_security.h"

namespace platform {

bool OnlyAdministratorsCanWrite(const FolderSecurity& folder) {
  if (folder.reparse_point || folder.owner == Trustee::Other) return false;
  if (!folder.has_access_list || !folder.protected_list) return false;
  for (const AccessEntry& entry : folder.entries) {
    if (entry.kind == AccessEntry::Unknown) return false;
    if (entry.kind == AccessEntry::Allow && entry.who == Trustee::Other &&
        (entry.mask & kFolderWriteRights) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace platform
