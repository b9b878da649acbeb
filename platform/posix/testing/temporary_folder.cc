// SetTemporaryFolder on POSIX: TMPDIR, which the host's GetTempPath reads.
#include <stdlib.h>

#include "platform/testing/temporary_folder.h"

namespace platform {

void SetTemporaryFolder(const std::string& path) { setenv("TMPDIR", path.c_str(), 1); }

}  // namespace platform
