// Where a folder of the elevated launcher may lie: only on a volume where
// its access list takes effect and whose bytes no one else serves. Include
// only after windows_api.h.
#pragma once

#include <string>

#include "platform/win32/windows_api.h"

namespace platform {

// What the decision asks the system about the volume under one open
// folder. Each answer may be missing (false, or no drive for a path).
class VolumeQuestions {
 public:
  virtual ~VolumeQuestions() = default;
  // The file system's flags (GetVolumeInformationByHandleW).
  virtual bool FileSystemFlags(DWORD* flags) = 0;
  // The device's type and characteristics (NtQueryVolumeInformationFile,
  // FileFsDeviceInformation).
  virtual bool Device(ULONG* type, ULONG* characteristics) = 0;
  // The folder's path with every link followed, as "\\?\C:\..." or
  // "\\?\UNC\server\share\..." (GetFinalPathNameByHandleW, VOLUME_NAME_DOS).
  virtual bool FinalPath(std::wstring* path) = 0;
  // The kind of drive (GetDriveTypeW) of the volume that the DOS path lies
  // on (GetVolumePathNameW); DRIVE_NO_ROOT_DIR when there is none.
  virtual UINT DriveTypeOf(const std::wstring& path) = 0;
};

// True when the folder lies on a local, fixed volume that keeps access
// lists: not on a volume without them (FAT, exFAT), not on a network path
// (a share, WebDAV) and not on removable media.
bool KeepsProtection(VolumeQuestions& volume);

// The same for an open folder, judged on the handle, after every link on
// the way to it was followed.
bool KeepsProtection(HANDLE folder);

}  // namespace platform
