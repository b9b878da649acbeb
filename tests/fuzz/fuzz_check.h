// What the fuzz targets share: a check that ends the run as a finding (so
// that libFuzzer keeps the input as a reproducer).
// Targets are libFuzzer entry points; each input must be handled the same
// way every time it is run.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A broken rule: says which and aborts, which libFuzzer reports as a crash.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace fuzz
