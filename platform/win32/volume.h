// Where a folder of the elevated launcher may lie: only on a volume where
// its access list takes effect and whose bytes no one else serves. Include
// only after windows_api.h.
#pragma once

#include "platform/win32/windows_api.h"

namespace platform {

// True when the open folder lies on a local, fixed volume that keeps access
// lists: not on a volume without them (FAT, exFAT), not on a network path
// (a share, WebDAV) and not on removable media. Judged on the handle, after
// every link on the way to it was followed.
bool KeepsProtection(HANDLE folder);

}  // namespace platform
