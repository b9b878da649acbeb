// The failing allocator: the --wrap targets of the C allocation functions and
// the replaced global operator new and delete, all counting through
// NextFails. A failing malloc returns null; a failing operator new throws
// std::bad_alloc (the nothrow forms return null).
#include "tests/oom/failing_allocator.h"
#ifdef _WIN32
#include "platform/win32/malloc_refusal.h"
#endif

#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
}

namespace failing_allocator {

namespace {

Mode mode = Mode::Off;
std::uint64_t nth = 0;
std::uint64_t count = 0;
std::uint64_t failures = 0;

}  // namespace

void Arm(Mode new_mode, std::uint64_t new_nth) {
  count = 0;
  failures = 0;
  nth = new_nth;
  mode = new_mode;
}

void Disarm() { mode = Mode::Off; }

std::uint64_t Count() { return count; }

std::uint64_t Failures() { return failures; }

bool NextFails() {
  if (mode == Mode::Off) return false;
  ++count;
  const bool fails = (mode == Mode::FromNth && count >= nth) || (mode == Mode::OnlyNth && count == nth);
  if (fails) ++failures;
  return fails;
}

}  // namespace failing_allocator

extern "C" {

void* __wrap_malloc(std::size_t size) {
#ifdef _WIN32
  // The one refusal of the launcher's start, as the launcher's own wrapper
  // gives it (not counted: it comes before any run).
  if (platform::TakeMallocRefusal()) return nullptr;
#endif
  return failing_allocator::NextFails() ? nullptr : __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
  return failing_allocator::NextFails() ? nullptr : __real_calloc(count, size);
}

void* __wrap_realloc(void* block, std::size_t size) {
  return failing_allocator::NextFails() ? nullptr : __real_realloc(block, size);
}

}  // extern "C"

namespace {

void* Allocate(std::size_t size) { return __wrap_malloc(size == 0 ? 1 : size); }

}  // namespace

void* operator new(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* operator new[](std::size_t size) { return operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
