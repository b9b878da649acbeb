// RunLauncher: the launcher's one pass from the application's initialisation
// to its message loop. The process end (exit code 0, or 1 after the report)
// is the platform's, around this function.
#include "launcher/sequence.h"

#include <cstring>
#include <vector>

#include "launcher/expansion_witness.h"
#include "launcher/hand_over.h"
#include "launcher/manifest.h"
#include "launcher/payload_digest.h"
#include "launcher/staging.h"
#include "lzh/file_driver.h"
#include "lzh/memory_expand.h"
#include "platform/folder_path.h"

namespace launcher {

platform::Path StagingFolder;
platform::Path SetupProgramPath;

namespace {

const PayloadRow& SetupContainerRow() {
  for (const PayloadRow& row : PayloadManifest) {
    if (std::strcmp(row.FileName, kSetupContainerName) == 0) return row;
  }
  return PayloadManifest[kPayloadRowCount - 1];  // not reached: the table has it
}

constexpr std::int32_t kLockWaitMs = 60000;

// The lock between runs in the staging folder, let go however the scope is
// left (after the folder is).
class FolderLock {
 public:
  FolderLock(platform::Platform& host, const platform::Path& folder)
      : host_(host), folder_(folder), locked_(host.LockFolder(folder, kLockWaitMs)) {}
  ~FolderLock() {
    if (!locked_) return;
    try {
      host_.UnlockFolder(folder_);
    } catch (const std::bad_alloc&) {
      platform::NoteOutOfMemory();
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  platform::Platform& host_;
  const platform::Path folder_;
  const bool locked_;
};

}  // namespace

void RunLauncher(platform::Platform& host) {
  host.InitializeApplication();
  host.SetTitle(kApplicationTitle);

  // The system's path already ends in a separator: none is inserted.
  StagingFolder = GetTempFolder(host) + kStagingFolderPrefix + kStagingFolderTitle;
  platform::CreateFolderPath(host, StagingFolder);
  // A second run of this launcher (a double start) waits here until the
  // first has handed over and let go of the folder, then finds its files
  // right and leaves them. After the wait it goes on regardless: files are
  // never written in place, so two runs can meet only in a report.
  FolderLock lock(host, StagingFolder);
  // From here on the folder is held: what is written, expanded, compared and
  // started is in the very folder that was checked. Where no such folder
  // can be had, nothing of ours is written: the first file fails as one
  // that cannot be created.
  platform::Path held;
  const platform::FileHandle folder = host.HoldPrivateFolder(StagingFolder, &held);
  FileCloser hold(host, folder);  // to the end of the run, the hand-over included
  if (folder < 0) {
    // The report names the folder at fault.
    throw CreateError(IncludeTrailingSeparator(held) + PayloadManifest[0].FileName);
  }
  StagingFolder = held;

  platform::Path working_path;
  for (const PayloadRow& row : PayloadManifest) {
    working_path = IncludeTrailingSeparator(StagingFolder) + row.FileName;
    // A launcher described with "check_payload" checks every row against
    // its digest; one without carries neither the digest nor this code.
    if constexpr (kCheckPayload) {
      ExtractCheckedRowToFile(host, static_cast<std::size_t>(&row - PayloadManifest), working_path);
    } else {
      ExtractResourceToFile(host, kPayloadResourceType, row.ResourceName, working_path);
    }
  }

  lzh::InFileName = IncludeTrailingSeparator(StagingFolder) + kSetupContainerName;
  lzh::OutFileName = IncludeTrailingSeparator(StagingFolder) + kSetupProgramName;

  // The expansion's result is not what decides the hand-over: what lies in
  // "Setup.exe" afterwards is. The driver runs through a witness that tells
  // whether it expanded the launcher's own container; when it did not (it
  // failed, or its input was not ours), the container is expanded in memory.
  platform::Resource container;
  const bool own = host.FindResource(kPayloadResourceType, SetupContainerRow().ResourceName,
                                     &container);
  std::vector<std::uint8_t> expected;
  bool known;
  {
    ExpansionWitness witness(host, own ? container : platform::Resource{});
    lzh::SetDriverPlatform(&witness);
    const std::int32_t result = lzh::DecompressFile();
    lzh::SetDriverPlatform(nullptr);
    known = witness.TakeExpansion(result, expected) ||
            (own && lzh::ExpandContainerInMemory(container.data, container.size, expected));
  }

  SetupProgramPath = IncludeTrailingSeparator(StagingFolder) + kSetupProgramName;
  HandOver(host, known ? &expected : nullptr, SetupProgramPath, StagingFolder);
  host.RunMessageLoop();
}

}  // namespace launcher
