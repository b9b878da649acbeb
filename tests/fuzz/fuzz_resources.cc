// fuzz_resources: the resource lookups over any bytes. Each input is taken
// as a Windows program's resource directory (its first 4 bytes the RVA at
// which the rest lies, as the seeds, built launchers' resource sections,
// hold it) and as the table linked into a POSIX program (the whole input);
// every resource that a launcher of this project or a test program looks up
// is looked for in both. Nothing may be read outside the input (the input
// lies in a buffer of exactly its length, under the address sanitizer), and
// what is found must lie within it: every byte of it is read.
#include <cstddef>
#include <cstdint>

#include "platform/resource_directory.h"
#include "platform/resource_table.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr const char* kLookups[][2] = {
    {"DIGEST", "PAYLOAD"}, {"FILE", "TEST1"},  {"FILE", "TEST2"},  {"FILE", "Test6"},
    {"FILE", "test7"},     {"FILE", "TEST33"}, {"file", "README_FIRST"}, {"FILE", "SAMPLE"},
    {"DATA", "OTHER"},     {"FILE", "EMPTY"},
};

volatile std::uint8_t sink;

void Take(const platform::Resource& found, const std::uint8_t* begin, std::size_t size,
          const char* what) {
  const std::uint8_t* end = begin + size;
  fuzz::Require(found.data >= begin && found.data <= end &&
                    found.size <= static_cast<std::size_t>(end - found.data),
                what);
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < found.size; ++i) sum = static_cast<std::uint8_t>(sum + found.data[i]);
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const auto& lookup : kLookups) {
    platform::Resource found;
    if (size >= 4 && size - 4 <= 0xFFFFFFFFu) {
      const std::uint32_t rva = static_cast<std::uint32_t>(data[0]) | data[1] << 8 |
                                data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
      if (platform::FindInResourceDirectory(data + 4, static_cast<std::uint32_t>(size - 4), rva,
                                            lookup[0], lookup[1], &found)) {
        Take(found, data + 4, size - 4, "a resource found in the directory lies outside it");
      }
    }
    if (platform::FindInResourceTable(data, size, lookup[0], lookup[1], &found)) {
      Take(found, data, size, "a resource found in the table lies outside it");
    }
  }
  return 0;
}
