// The hand-over to the next stage: "Setup.exe" is started only when it
// holds exactly the expansion of the launcher's own "Setup.ex_", and it is
// held open against writing and deletion from the comparison until the
// shell has started it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace launcher {

// Asks the shell to open program (verb "open", empty parameters, working
// directory folder, show command 5) once the file at program is known to
// hold exactly the bytes of expected. Raises EFCreateError for program, and
// starts nothing, when there is no expected content (null), or the file is
// missing, cannot be held, cannot be read or differs; raises EFExecuteError
// for program when the shell started nothing.
void HandOver(platform::Platform& host, const std::vector<std::uint8_t>* expected,
              const platform::Path& program, const platform::Path& folder);

}  // namespace launcher
