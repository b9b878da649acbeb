// FindInResourceDirectory: three levels of tables (type, name, language),
// each a 16-byte header (named and numbered entry counts at 12 and 14)
// followed by 8-byte entries (a name's offset, high bit set for a string,
// and the offset of a table, high bit set, or of a data entry), all offsets
// from the directory's start; a name is a 16-bit length and that many UTF-16
// units; a data entry holds the bytes' RVA and size. Every value is read
// through Field, which refuses what does not lie whole in the directory;
// the depth is fixed, so no offset can lead round in a circle.
#include "platform/resource_directory.h"

#include <cstring>

namespace platform {

namespace {

constexpr std::uint32_t kHigh = 0x80000000u;
constexpr std::uint32_t kTableHeader = 16;
constexpr std::uint32_t kEntry = 8;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

class Directory {
 public:
  Directory(const std::uint8_t* bytes, std::uint32_t size) : bytes_(bytes), size_(size) {}

  bool Holds(std::uint32_t at, std::uint32_t length) const {
    return at <= size_ && length <= size_ - at;
  }

  // The little-endian value of `width` bytes at `at`; false when they do not
  // lie whole in the directory.
  bool Field(std::uint32_t at, std::uint32_t width, std::uint32_t* value) const {
    if (!Holds(at, width)) return false;
    *value = 0;
    for (std::uint32_t i = width; i-- > 0;) *value = *value << 8 | bytes_[at + i];
    return true;
  }

  // The target of the entry of the table at `table` whose string name is
  // text; false when there is none or the table or a name lies outside.
  bool FindNamed(std::uint32_t table, const char* text, std::uint32_t* target) const {
    std::uint32_t named;
    if (!Field(table + 12, 2, &named)) return false;
    for (std::uint32_t i = 0; i < named; ++i) {
      const std::uint32_t entry = table + kTableHeader + kEntry * i;
      std::uint32_t name;
      if (!Field(entry, 4, &name) || !Field(entry + 4, 4, target)) return false;
      if ((name & kHigh) != 0 && NameIs(name & ~kHigh, text)) return true;
    }
    return false;
  }

  // The table at `table`'s first entry of either kind.
  bool First(std::uint32_t table, std::uint32_t* target) const {
    std::uint32_t named, numbered;
    return Field(table + 12, 2, &named) && Field(table + 14, 2, &numbered) &&
           named + numbered > 0 && Field(table + kTableHeader + 4, 4, target);
  }

 private:
  bool NameIs(std::uint32_t at, const char* text) const {
    std::uint32_t length;
    if (!Field(at, 2, &length) || length != std::strlen(text)) return false;
    for (std::uint32_t i = 0; i < length; ++i) {
      std::uint32_t unit = 0;
      if (!Field(at + 2 + 2 * i, 2, &unit) || unit >= 0x80 ||
          Upper(static_cast<char>(unit)) != Upper(text[i])) {
        return false;
      }
    }
    return true;
  }

  const std::uint8_t* bytes_;
  std::uint32_t size_;
};

}  // namespace

bool FindInResourceDirectory(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t rva,
                             const char* type, const char* name, Resource* out) {
  const Directory directory(bytes, size);
  std::uint32_t names, languages, entry;
  if (!directory.FindNamed(0, type, &names) || (names & kHigh) == 0 ||
      !directory.FindNamed(names & ~kHigh, name, &languages) || (languages & kHigh) == 0 ||
      !directory.First(languages & ~kHigh, &entry) || (entry & kHigh) != 0) {
    return false;
  }
  std::uint32_t data, length;
  if (!directory.Field(entry, 4, &data) || !directory.Field(entry + 4, 4, &length) ||
      data < rva || !directory.Holds(data - rva, length)) {
    return false;
  }
  out->data = bytes + (data - rva);
  out->size = length;
  return true;
}

}  // namespace platform
