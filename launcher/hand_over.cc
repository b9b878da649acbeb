// HandOver: hold the program file, compare it in pieces with what it must
// be, start it, let go.
#include "launcher/hand_over.h"

#include <cstring>

#include "launcher/manifest.h"
#include "launcher/staging.h"

namespace launcher {

namespace {

constexpr std::int32_t kPiece = 1 << 16;

// True when the rest of file is exactly expected: every byte equal, and the
// end of the file where expected ends.
bool HoldsExactly(platform::Platform& host, platform::FileHandle file,
                  const std::vector<std::uint8_t>& expected) {
  std::vector<std::uint8_t> piece(kPiece);
  std::size_t at = 0;
  for (;;) {
    const std::int32_t got = host.Read(file, piece.data(), kPiece);
    if (got < 0) return false;
    if (got == 0) return at == expected.size();
    const auto n = static_cast<std::size_t>(got);
    if (n > expected.size() - at || std::memcmp(piece.data(), expected.data() + at, n) != 0) {
      return false;
    }
    at += n;
  }
}

}  // namespace

void HandOver(platform::Platform& host, const std::vector<std::uint8_t>* expected,
              const platform::Path& program, const platform::Path& folder) {
  const platform::FileHandle file = host.OpenReadDenyWrite(program);
  FileCloser held(host, file);  // until the shell has started it
  if (file < 0 || expected == nullptr || !HoldsExactly(host, file, *expected)) {
    throw CreateError(program);
  }
  if (!host.ShellExecute(kShellVerb, program, file, kShellParameters, folder, kShowCommand)) {
    throw platform::EFExecuteError("Kann Datei " + program + " nicht ausführen");
  }
}

}  // namespace launcher
