// The volume under an open folder, as the system reports it for the handle:
// its file system's flags, the device's characteristics, and the kind of
// drive that the folder's final path lies on.
#include "platform/win32/volume.h"

#include <winternl.h>

namespace platform {

namespace {

// What NtQueryVolumeInformationFile reports of the device (class 4).
struct DeviceInformation {
  ULONG device_type;
  ULONG characteristics;
};
constexpr ULONG kDeviceInformationClass = 4;      // FileFsDeviceInformation
constexpr ULONG kRemovableMedia = 0x00000001;     // FILE_REMOVABLE_MEDIA
constexpr ULONG kRemoteDevice = 0x00000010;       // FILE_REMOTE_DEVICE
constexpr ULONG kNetworkFileSystem = 0x00000014;  // FILE_DEVICE_NETWORK_FILE_SYSTEM

// The system's answers for one open folder.
class SystemVolume final : public VolumeQuestions {
 public:
  explicit SystemVolume(HANDLE folder) : folder_(folder) {}

  bool FileSystemFlags(DWORD* flags) override {
    return GetVolumeInformationByHandleW(folder_, nullptr, 0, nullptr, nullptr, flags, nullptr,
                                         0) != 0;
  }

  bool Device(ULONG* type, ULONG* characteristics) override {
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query =
        ntdll == nullptr ? nullptr
                         : reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
                               GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
    if (query == nullptr) return false;
    IO_STATUS_BLOCK status = {};
    DeviceInformation device = {};
    if (query(folder_, &status, &device, sizeof device, kDeviceInformationClass) < 0) return false;
    *type = device.device_type;
    *characteristics = device.characteristics;
    return true;
  }

  bool FinalPath(std::wstring* path) override {
    path->assign(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(folder_, &(*path)[0],
                                             static_cast<DWORD>(path->size()), VOLUME_NAME_DOS);
    if (length >= path->size()) {
      path->assign(length + 1, L'\0');
      length = GetFinalPathNameByHandleW(folder_, &(*path)[0], static_cast<DWORD>(path->size()),
                                         VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= path->size()) return false;
    path->resize(length);
    return true;
  }

  UINT DriveTypeOf(const std::wstring& path) override {
    std::wstring root(path.size() + 2, L'\0');
    if (!GetVolumePathNameW(path.c_str(), &root[0], static_cast<DWORD>(root.size()))) {
      return DRIVE_NO_ROOT_DIR;
    }
    return GetDriveTypeW(root.c_str());
  }

 private:
  HANDLE folder_;
};

// False when the device is remote or removable; true when it is neither or
// the system cannot say (the drive's kind is asked too).
bool DeviceIsLocalAndFixed(VolumeQuestions& volume) {
  ULONG type = 0;
  ULONG characteristics = 0;
  if (!volume.Device(&type, &characteristics)) return true;
  return type != kNetworkFileSystem && (characteristics & (kRemovableMedia | kRemoteDevice)) == 0;
}

// True when the folder's final path (every link followed) lies on a fixed
// drive: not a network path, and the volume it is mounted from neither
// remote nor removable.
bool FinalPathIsOnFixedDrive(VolumeQuestions& volume) {
  std::wstring path;
  if (!volume.FinalPath(&path)) return false;
  const std::wstring local = L"\\\\?\\";
  const std::wstring share = L"\\\\?\\UNC\\";
  if (path.compare(0, share.size(), share) == 0 || path.compare(0, local.size(), local) != 0) {
    return false;  // a share: served by another machine
  }
  return volume.DriveTypeOf(path.substr(local.size())) == DRIVE_FIXED;
}

}  // namespace

bool KeepsProtection(VolumeQuestions& volume) {
  DWORD flags = 0;
  if (!volume.FileSystemFlags(&flags) || (flags & FILE_PERSISTENT_ACLS) == 0) return false;
  return DeviceIsLocalAndFixed(volume) && FinalPathIsOnFixedDrive(volume);
}

bool KeepsProtection(HANDLE folder) {
  SystemVolume volume(folder);
  return KeepsProtection(volume);
}

}  // namespace platform
