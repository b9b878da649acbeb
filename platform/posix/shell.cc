// The shell's "open" on POSIX: the file is made executable for its owner and
// started as a program in the given working directory, detached (double
// fork, new session) and not waited for (program_start.h). When the caller
// holds the program open, the very file behind that descriptor is started,
// and a working directory that is the held folder is entered through its
// descriptor.
#include <cstring>

#include "platform/posix/posix_platform.h"
#include "platform/posix/program_start.h"

namespace platform {

bool PosixPlatform::ShellExecute(const char* verb, const Path& file, FileHandle program,
                                 const char* parameters, const Path& directory,
                                 int /*show_command*/) {
  if (verb == nullptr || std::strcmp(verb, "open") != 0) return false;
  // Everything the children need is prepared before fork.
  const bool has_parameters = parameters != nullptr && parameters[0] != '\0';
  char* argv[] = {const_cast<char*>(file.c_str()),
                  has_parameters ? const_cast<char*>(parameters) : nullptr, nullptr};
  const ProgramStart start = {file.c_str(), program > 0 ? program - 1 : -1,
                              HeldFolderAt(directory), directory.c_str(), argv};
  MakeExecutable(start);
  return StartDetached(start);
}

}  // namespace platform
