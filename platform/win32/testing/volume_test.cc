// The decision whether a folder's protection holds where it lies, on a
// table of volumes: the system's answers about each are made up here, so
// that volumes that wine cannot show (FAT, a share, removable media, a
// device that says one thing and its drive another) are judged too.
#include "platform/win32/windows_api.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/win32/volume.h"

namespace {

// kNtfsFlags includes FILE_PERSISTENT_ACLS, which KeepsProtection checks first; kFatFlags lacks
// it, so the FAT row is judged false before the device or the path is asked about.
constexpr DWORD kNtfsFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES |
                             FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS |
                             FILE_FILE_COMPRESSION | FILE_NAMED_STREAMS;
constexpr DWORD kFatFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
// These are the numbers volume.cc compares against: a network file system type, or a removable or
// remote bit in the characteristics, makes the device count as not local and fixed.
constexpr ULONG kDisk = 0x07;               // FILE_DEVICE_DISK
constexpr ULONG kNetworkFileSystem = 0x14;  // FILE_DEVICE_NETWORK_FILE_SYSTEM
constexpr ULONG kRemovable = 0x01;          // FILE_REMOVABLE_MEDIA
constexpr ULONG kRemote = 0x10;             // FILE_REMOTE_DEVICE

// A "\\?\" path outside "\\?\UNC\", so the final-path check strips the prefix and asks
// DriveTypeOf, which answers with the row's drive_type.
const wchar_t kTemp[] = L"\\\\?\\C:\\Users\\Anna\\AppData\\Local\\Temp";

// One row: each field feeds one of MadeUpVolume's answers, and keeps is the result KeepsProtection
// is expected to give.
struct Volume {
  const char* name;
  bool flags_known;
  DWORD flags;
  bool device_known;
  ULONG device_type;
  ULONG characteristics;
  const wchar_t* final_path;  // null: the system cannot say
  UINT drive_type;            // whatever path is asked about
  bool keeps;
};

// A row's answers.
class MadeUpVolume final : public platform::VolumeQuestions {
 public:
  // The row is held by reference, so it must outlive this object; each row in the loop's local
  // array does.
  explicit MadeUpVolume(const Volume& row) : row_(row) {}

  // The flags are written even when the row says they are unknown, so the "flags cannot be read"
  // row, which has NTFS flags and expects false, shows that a missing answer is not used.
  bool FileSystemFlags(DWORD* flags) override {
    *flags = row_.flags;
    return row_.flags_known;
  }
  bool Device(ULONG* type, ULONG* characteristics) override {
    *type = row_.device_type;
    *characteristics = row_.characteristics;
    return row_.device_known;
  }
  // A null path stands for the system failing to say, which makes the final-path check return
  // false.
  bool FinalPath(std::wstring* path) override {
    if (row_.final_path == nullptr) return false;
    *path = row_.final_path;
    return true;
  }
  UINT DriveTypeOf(const std::wstring& /*path*/) override { return row_.drive_type; }

 private:
  const Volume& row_;
};

// In the "device cannot be read" row, remote characteristics still yield true: a failed Device
// answer counts as local, so DRIVE_FIXED decides. "\Device\HarddiskVolume3\Temp" lacks the "\\?\"
// prefix and is rejected.
TEST(VolumeTest, OnlyALocalFixedVolumeWithAccessListsKeepsTheProtection) {
  const Volume volumes[] = {
      {"NTFS, fixed", true, kNtfsFlags, true, kDisk, 0, kTemp, DRIVE_FIXED, true},
      {"FAT, fixed", true, kFatFlags, true, kDisk, 0, kTemp, DRIVE_FIXED, false},
      {"NTFS, removable", true, kNtfsFlags, true, kDisk, kRemovable, kTemp, DRIVE_REMOVABLE,
       false},
      {"NTFS on a removable device whose drive says fixed", true, kNtfsFlags, true, kDisk,
       kRemovable, kTemp, DRIVE_FIXED, false},
      {"a remote device whose drive says fixed", true, kNtfsFlags, true, kDisk, kRemote, kTemp,
       DRIVE_FIXED, false},
      {"a network file system whose drive says fixed", true, kNtfsFlags, true,
       kNetworkFileSystem, 0, kTemp, DRIVE_FIXED, false},
      {"a mapped network drive", true, kNtfsFlags, true, kNetworkFileSystem, kRemote,
       L"\\\\?\\Z:\\Temp", DRIVE_REMOTE, false},
      {"a share reached through a link, its drive said fixed", true, kNtfsFlags, true, kDisk, 0,
       L"\\\\?\\UNC\\server\\share\\Temp", DRIVE_FIXED, false},
      {"a CD", true, kNtfsFlags, true, kDisk, kRemovable, L"\\\\?\\D:\\Temp", DRIVE_CDROM, false},
      {"a RAM disk", true, kNtfsFlags, true, kDisk, 0, L"\\\\?\\R:\\Temp", DRIVE_RAMDISK, false},
      {"the flags cannot be read", false, kNtfsFlags, true, kDisk, 0, kTemp, DRIVE_FIXED, false},
      {"the device cannot be read, NTFS on a fixed drive", true, kNtfsFlags, false, kDisk,
       kRemote, kTemp, DRIVE_FIXED, true},
      {"the final path cannot be read", true, kNtfsFlags, true, kDisk, 0, nullptr, DRIVE_FIXED,
       false},
      {"a final path that is not a DOS path", true, kNtfsFlags, true, kDisk, 0,
       L"\\Device\\HarddiskVolume3\\Temp", DRIVE_FIXED, false},
      {"no volume found for the final path", true, kNtfsFlags, true, kDisk, 0, kTemp,
       DRIVE_NO_ROOT_DIR, false},
  };
  for (const Volume& row : volumes) {
    // Names the row in any failure message.
    SCOPED_TRACE(row.name);
    MadeUpVolume volume(row);
    EXPECT_EQ(platform::KeepsProtection(volume), row.keeps);
  }
}

}  // namespace
