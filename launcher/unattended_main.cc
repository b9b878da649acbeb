// The entry of a launcher whose description has any of the keys of an
// unattended run ("arguments", "wait", "remove_after"): the same sequence as
// launcher/main.cc's, on a host that does what the keys ask
// (launcher/unattended.h), which the build generates into
// launcher/unattended_keys.h.
#include "launcher/unattended.h"
#include "launcher/unattended_keys.h"

int main(int /*argc*/, char** argv) { return launcher::RunUnattended(launcher::kUnattendedKeys, argv); }
