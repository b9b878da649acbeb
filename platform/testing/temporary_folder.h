// For test programs that run the launcher several times in one process: the
// temporary folder that the host reports from now on (TMPDIR on POSIX, TEMP
// and TMP on Windows), a UTF-8 path.
#pragma once

#include <string>

namespace platform {

void SetTemporaryFolder(const std::string& path);

}  // namespace platform
