// The payload manifest, its rows generated from the launcher's description.
// Row n is resource "Test<n>" unless the description names another; the file
// names ending in "_" are compressed file containers, stored as they are.
#include "launcher/manifest.h"

namespace launcher {

const PayloadRow PayloadManifest[kPayloadRowCount] = {
#include "launcher/manifest_rows.inc"
};

}  // namespace launcher
