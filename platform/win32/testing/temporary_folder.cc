// SetTemporaryFolder on Windows: TEMP and TMP, which GetTempPathW reads.
#include "platform/testing/temporary_folder.h"

#include "platform/win32/windows_api.h"
#include "platform/win32/wide.h"

namespace platform {

void SetTemporaryFolder(const std::string& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return;
  SetEnvironmentVariableW(L"TEMP", wide.c_str());
  SetEnvironmentVariableW(L"TMP", wide.c_str());
}

}  // namespace platform
