// The launcher's own path and file operations: the temporary directory, the
// trailing-separator rule, and the writing of one payload resource to a file.
// The separator is the host's (backslash on Windows, '/' on POSIX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/out_of_memory.h"
#include "platform/platform.h"

namespace launcher {

// The temporary directory exactly as the system reports it (with its
// trailing separator). A path longer than the first 255-byte request is
// asked for again with the size the system needs; when the system reports
// no path at all, a failure is raised and nothing has been written.
platform::Path GetTempFolder(platform::Platform& host);

// The path with one separator added unless it is empty or its last byte
// already is the separator.
platform::Path IncludeTrailingSeparator(const platform::Path& path);

// The failure for a file that cannot be created: "Kann Datei <path> nicht
// erstellen".
platform::EFCreateError CreateError(const platform::Path& path);

// Closes the file however the scope is left (a negative handle: nothing).
// The hosts' Close needs no memory; should a wrapped one run out while a
// failure travels, that is noted, never thrown from here.
class FileCloser {
 public:
  FileCloser(platform::Platform& host, platform::FileHandle file) : host_(host), file_(file) {}
  ~FileCloser() {
    try {
      host_.Close(file_);
    } catch (const std::bad_alloc&) {
      platform::NoteOutOfMemory();
    }
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  platform::Platform& host_;
  platform::FileHandle file_;
};

// True when the rest of file (read in pieces) is exactly the size bytes at
// data: every byte equal, and the end of the file where they end.
bool HoldsExactly(platform::Platform& host, platform::FileHandle file, const std::uint8_t* data,
                  std::size_t size);

// The name under which a payload file is written before it takes its own:
// path + kTemporarySuffix, in the same folder.
constexpr const char kTemporarySuffix[] = ".~new";
platform::Path TemporaryName(const platform::Path& path);

// Makes the file at path hold the resource's bytes. A file there that
// already holds them, and that could be replaced, is left as it is (only
// read). Otherwise the bytes are written, in one write straight from the
// resource, to a file created afresh under TemporaryName(path) (one left by
// a run that was killed is removed first), which then takes the name path
// in one step: no one ever opens path and finds it cut short or empty.
// Raises EResNotFound (no file touched), EFCreateError for path (what is
// there cannot be replaced: read-only, a link, a second name, not a plain
// file, in use; or the temporary file cannot be made or renamed; the file
// at path left as it was) or EWriteError (the temporary file removed, the
// file at path left as it was); every file is closed on every path.
void ExtractResourceToFile(platform::Platform& host, const char* type, const char* name,
                           const platform::Path& path);

}  // namespace launcher
