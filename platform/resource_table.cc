// FindInResourceTable: the rows in order, each field read only once it is
// known to lie in the table, each text only once its zero byte is.
#include "platform/resource_table.h"

#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kCount = 4;
constexpr std::size_t kRow = 16;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Whether the text at offset `at` of the table, ended by a zero byte within
// it, is text, ASCII case ignored.
bool TextIs(const std::uint8_t* table, std::size_t size, std::uint32_t at, const char* text) {
  if (at >= size || std::memchr(table + at, 0, size - at) == nullptr) return false;
  const char* found = reinterpret_cast<const char*>(table + at);
  for (; *found != '\0' && *text != '\0'; ++found, ++text) {
    if (Upper(*found) != Upper(*text)) return false;
  }
  return *found == *text;
}

}  // namespace

bool FindInResourceTable(const std::uint8_t* table, std::size_t size, const char* type,
                         const char* name, Resource* out) {
  if (table == nullptr || size < kCount) return false;
  // Rows beyond those that fit are not read.
  const std::size_t rows = (size - kCount) / kRow;
  const std::uint32_t count = Le32(table);
  for (std::size_t i = 0; i < count && i < rows; ++i) {
    const std::uint8_t* row = table + kCount + kRow * i;
    if (!TextIs(table, size, Le32(row), type) || !TextIs(table, size, Le32(row + 4), name)) {
      continue;
    }
    const std::uint32_t at = Le32(row + 8);
    const std::uint32_t length = Le32(row + 12);
    if (at > size || length > size - at) return false;
    out->data = table + at;
    out->size = length;
    return true;
  }
  return false;
}

}  // namespace platform
