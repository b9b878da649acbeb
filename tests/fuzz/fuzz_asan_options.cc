// The address sanitizer's defaults for the fuzz targets (ASAN_OPTIONS still
// overrides them). Freed blocks wait in a quarantine of 16 MB instead of
// 256 MB before they are handed out again: one input frees far less than
// that, so a use after free within it is caught as before, while blocks
// come back while they are still mapped and cached (a quarantine of 256 MB
// made a good part of every run page faults in fresh memory).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
