// Elevation and folder security on Windows: whether the process runs
// elevated, the security that the staging folder gets when it does (only
// the administrators and the system may write; the user may read and run;
// inherited by everything made inside), and how a folder's security reads
// for the decision of platform/folder_security.h. Include only after
// windows_api.h.
#pragma once

#include <string>

#include "platform/folder_security.h"
#include "platform/win32/windows_api.h"

namespace platform {

// True when the process's token is elevated (administrator rights in force).
bool IsElevated();

// The staging folder's security descriptor, as SDDL and built:
//   O:BA D:PAI (A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;<user>)
//   S:(ML;OICI;NW;;;HI)
// owner Administrators; a protected list: full control for the system and
// the administrators, read and execute for the user; a High integrity label
// that lets no process below it write. descriptor() is null when it could
// not be built.
class AdministratorsOnly {
 public:
  AdministratorsOnly();
  ~AdministratorsOnly();
  AdministratorsOnly(const AdministratorsOnly&) = delete;
  AdministratorsOnly& operator=(const AdministratorsOnly&) = delete;

  const std::wstring& sddl() const { return sddl_; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

 private:
  std::wstring sddl_;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The owner and access list of a security descriptor, described; false when
// it cannot be read.
bool DescribeSecurity(PSECURITY_DESCRIPTOR descriptor, FolderSecurity* out);

// The same for an open folder (its handle needs READ_CONTROL), with whether
// it is a reparse point.
bool ReadFolderSecurity(HANDLE folder, FolderSecurity* out);

}  // namespace platform
