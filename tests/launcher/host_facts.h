// What the host does when it holds a staging folder, found out by trying it
// in a test folder: whether a missing folder is made (elevated Windows makes
// the folder itself) and whether an existing one is used with what it holds
// (elevated Windows moves one aside that is not provably the
// administrators' own, which under wine is every folder), and whether an
// open file can be renamed. Tests whose
// expectations depend on it ask here rather than ask which host runs them.
#pragma once

#include <string>

#include "path_separator.h"
#include "platform/platform.h"
#include "tests/support/test_folder.h"

namespace launcher_testing {

inline bool HoldMakesAMissingFolder(platform::Platform& host) {
  platform_testing::TestFolder temp;
  platform::Path held;
  const platform::FileHandle folder = host.HoldPrivateFolder(temp / "missing", &held);
  host.Close(folder);
  return folder > 0;
}

// As a second run finds the folder of a first one.
inline bool HoldKeepsWhatAFolderHolds(platform::Platform& host) {
  platform_testing::TestFolder temp;
  const std::string staging = temp / "staging";
  const std::string kept = staging + platform::kPathSeparator + "kept";
  platform::Path held;
  if (!host.CreateFolder(staging)) return false;
  const platform::FileHandle first = host.HoldPrivateFolder(staging, &held);
  platform_testing::WriteWholeFile(kept, "x");
  host.Close(first);
  const platform::FileHandle second = host.HoldPrivateFolder(staging, &held);
  const bool stays = first > 0 && second > 0 && held == staging && platform_testing::FileExists(kept);
  host.Close(second);
  return stays;
}

// Whether a file still open (as the launcher holds one it writes) can take
// another name: POSIX renames it, Windows refuses while it is open without
// sharing.
inline bool RenamesAnOpenFile(platform::Platform& host) {
  platform_testing::TestFolder temp;
  const platform::FileHandle file = host.Create(temp / "open");
  const bool renamed = file > 0 && host.MoveOver(temp / "open", temp / "renamed");
  host.Close(file);
  return renamed;
}

}  // namespace launcher_testing
