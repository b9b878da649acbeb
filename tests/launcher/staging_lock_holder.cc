// A helper of the tests of the lock between runs: takes the lock that a run
// of the launcher takes for its staging folder (through the host's own
// LockFolder, as a first run holds it), writes READY, and lets go once the
// file RELEASE appears (at most after five minutes); a test that wants the
// lock handed on by a run that is killed kills it instead. FOLDER is the
// staging folder of this user's launcher unless given. Exit code 0; 3 when
// the lock could not be had at once. Standard library and the platform only.
//
// usage: staging_lock_holder READY RELEASE [FOLDER]
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/manifest.h"
#include "launcher/staging.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  platform::Platform& host = *platform::Platform::Default();
  const platform::Path folder =
      argc == 4 ? platform::Path(argv[3])
                : launcher::GetTempFolder(host) + launcher::kStagingFolderPrefix +
                      launcher::kStagingFolderTitle;
  if (!host.LockFolder(folder, 0)) return 3;
  std::ofstream(argv[1]) << folder << "\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!std::ifstream(argv[2]).good() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  host.UnlockFolder(folder);
  return 0;
}
