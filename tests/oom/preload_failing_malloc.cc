// A failing allocator preloaded into a whole process (LD_PRELOAD), for the
// native launcher as it is shipped: malloc, calloc and realloc count every
// call from the very first one, before main and in the shared C++ run time
// too, and fail from the Nth on (FAIL_MALLOC_FROM=N) or only the Nth
// (FAIL_MALLOC_ONLY=N). With FAIL_MALLOC_COUNT=<file> the count is written
// there when the process ends. It takes LD_PRELOAD out of the environment
// as it starts, so that the programs that the process starts allocate as
// they normally do. Single thread. glibc only (its __libc_ allocators).
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

bool configured = false;
std::uint64_t from = 0;
std::uint64_t only = 0;
std::uint64_t count = 0;

std::uint64_t Number(const char* text) {
  std::uint64_t value = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return value;
}

bool NextFails() {
  if (!configured) {
    configured = true;
    from = Number(getenv("FAIL_MALLOC_FROM"));
    only = Number(getenv("FAIL_MALLOC_ONLY"));
  }
  ++count;
  return (from != 0 && count >= from) || (only != 0 && count == only);
}

__attribute__((constructor)) void Start() { unsetenv("LD_PRELOAD"); }

__attribute__((destructor)) void End() {
  const char* path = getenv("FAIL_MALLOC_COUNT");
  if (path == nullptr) return;
  char text[24];
  int at = sizeof text;
  std::uint64_t value = count;
  do {
    text[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, text + at, sizeof text - at);
  (void)ignored;
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return NextFails() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t n, std::size_t size) {
  return NextFails() ? nullptr : __libc_calloc(n, size);
}

void* realloc(void* block, std::size_t size) {
  return NextFails() ? nullptr : __libc_realloc(block, size);
}

}  // extern "C"
