// The two resource lookups over damaged bytes: the resource directory of a
// Windows program (platform/resource_directory.h) and the table linked into
// a POSIX program (platform/resource_table.h). Each is built here the way
// the linker lays it out, then cut short at every length and flipped at
// every bit: a lookup must then miss or give bytes that lie within, never
// read outside (the copies are exactly as long as the bytes, so that the
// address sanitizer sees a read one byte beyond). The edges of each bound
// are tried one by one.
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "platform/resource_directory.h"
#include "platform/resource_table.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Leaf {
  std::string type;  // "#24" for a numbered type
  std::string name;
  std::string bytes;
};

const std::vector<Leaf> kLeaves = {
    {"DIGEST", "PAYLOAD", "digest bytes"},
    {"FILE", "TEST1", "first row"},
    {"FILE", "TEST2", "second row, a little longer"},
    {"FILE", "README_FIRST", ""},
    {"#24", "#1", "<manifest/>"},
};

void Put(Bytes& out, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Get(const Bytes& in, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width; i-- > 0;) value = value << 8 | in[at + i];
  return value;
}

// A resource directory at RVA rva as the linker lays one out: the tables
// (types, then the names of each, then the language of each), the data
// entries, the names, then the bytes. Where each part lies is noted for
// the tests that damage one.
struct Directory {
  Bytes bytes;
  std::uint32_t rva = 0x5000;
  std::vector<std::size_t> data_entries;  // one per leaf of kLeaves
  std::size_t end_of_structure = 0;       // where the resources' bytes begin
};

Directory BuildDirectory() {
  Directory d;
  // The types in the order of their first leaf; named before numbered, as
  // the linker sorts them (kLeaves already is).
  std::vector<std::string> types;
  for (const Leaf& leaf : kLeaves) {
    if (types.empty() || types.back() != leaf.type) types.push_back(leaf.type);
  }
  std::size_t size = 16 + 8 * types.size();
  std::vector<std::size_t> type_tables;
  for (const std::string& type : types) {
    type_tables.push_back(size);
    std::size_t names = 0;
    for (const Leaf& leaf : kLeaves) names += leaf.type == type;
    size += 16 + 8 * names;
  }
  std::vector<std::size_t> language_tables;
  for (std::size_t i = 0; i < kLeaves.size(); ++i) {
    language_tables.push_back(size);
    size += 16 + 8;
  }
  for (std::size_t i = 0; i < kLeaves.size(); ++i) {
    d.data_entries.push_back(size);
    size += 16;
  }
  std::vector<std::pair<std::string, std::size_t>> strings;
  auto name_at = [&](const std::string& text) {
    for (const auto& [known, at] : strings) {
      if (known == text) return at;
    }
    strings.emplace_back(text, size);
    size += 2 + 2 * text.size();
    return strings.back().second;
  };
  for (const Leaf& leaf : kLeaves) {
    if (leaf.type[0] != '#') name_at(leaf.type);
    if (leaf.name[0] != '#') name_at(leaf.name);
  }
  d.end_of_structure = size;
  std::vector<std::size_t> data;
  for (const Leaf& leaf : kLeaves) {
    data.push_back(size);
    size += leaf.bytes.size();
  }
  d.bytes.assign(size, 0);
  Bytes& b = d.bytes;

  auto entry = [&](std::size_t at, const std::string& key, std::uint32_t target) {
    const bool named = key[0] != '#';
    Put(b, at, named ? 0x80000000u | static_cast<std::uint32_t>(name_at(key))
                     : static_cast<std::uint32_t>(std::stoul(key.substr(1))), 4);
    Put(b, at + 4, target, 4);
  };
  auto header = [&](std::size_t at, std::size_t named, std::size_t numbered) {
    Put(b, at + 12, static_cast<std::uint32_t>(named), 2);
    Put(b, at + 14, static_cast<std::uint32_t>(numbered), 2);
  };
  std::size_t named_types = 0;
  for (const std::string& type : types) named_types += type[0] != '#';
  header(0, named_types, types.size() - named_types);
  for (std::size_t t = 0; t < types.size(); ++t) {
    entry(16 + 8 * t, types[t], 0x80000000u | static_cast<std::uint32_t>(type_tables[t]));
    std::size_t n = 0;
    std::size_t named = 0;
    for (std::size_t i = 0; i < kLeaves.size(); ++i) {
      if (kLeaves[i].type != types[t]) continue;
      named += kLeaves[i].name[0] != '#';
      entry(type_tables[t] + 16 + 8 * n++, kLeaves[i].name,
            0x80000000u | static_cast<std::uint32_t>(language_tables[i]));
    }
    header(type_tables[t], named, n - named);
  }
  for (std::size_t i = 0; i < kLeaves.size(); ++i) {
    header(language_tables[i], 0, 1);
    entry(language_tables[i] + 16, "#0", static_cast<std::uint32_t>(d.data_entries[i]));
    Put(b, d.data_entries[i], d.rva + static_cast<std::uint32_t>(data[i]), 4);
    Put(b, d.data_entries[i] + 4, static_cast<std::uint32_t>(kLeaves[i].bytes.size()), 4);
    std::memcpy(b.data() + data[i], kLeaves[i].bytes.data(), kLeaves[i].bytes.size());
  }
  for (const auto& [text, at] : strings) {
    Put(b, at, static_cast<std::uint32_t>(text.size()), 2);
    for (std::size_t i = 0; i < text.size(); ++i) Put(b, at + 2 + 2 * i, text[i], 2);
  }
  return d;
}

// The table linked into a POSIX program: the count, a row of four offsets
// and sizes per leaf, the types and names, the bytes.
struct Table {
  Bytes bytes;
  std::vector<std::size_t> rows;
  std::size_t end_of_structure = 0;
};

Table BuildTable() {
  Table t;
  std::size_t size = 4 + 16 * kLeaves.size();
  std::vector<std::pair<std::size_t, std::size_t>> texts;
  for (const Leaf& leaf : kLeaves) {
    texts.emplace_back(size, size + leaf.type.size() + 1);
    size += leaf.type.size() + 1 + leaf.name.size() + 1;
  }
  t.end_of_structure = size;
  t.bytes.assign(size, 0);
  Put(t.bytes, 0, static_cast<std::uint32_t>(kLeaves.size()), 4);
  for (std::size_t i = 0; i < kLeaves.size(); ++i) {
    const Leaf& leaf = kLeaves[i];
    const std::size_t row = 4 + 16 * i;
    t.rows.push_back(row);
    Put(t.bytes, row, static_cast<std::uint32_t>(texts[i].first), 4);
    Put(t.bytes, row + 4, static_cast<std::uint32_t>(texts[i].second), 4);
    Put(t.bytes, row + 8, static_cast<std::uint32_t>(t.bytes.size()), 4);
    Put(t.bytes, row + 12, static_cast<std::uint32_t>(leaf.bytes.size()), 4);
    std::memcpy(t.bytes.data() + texts[i].first, leaf.type.c_str(), leaf.type.size() + 1);
    std::memcpy(t.bytes.data() + texts[i].second, leaf.name.c_str(), leaf.name.size() + 1);
    t.bytes.insert(t.bytes.end(), leaf.bytes.begin(), leaf.bytes.end());
  }
  return t;
}

// The lookup of each string-named leaf in bytes (a heap copy of exactly
// their length): the bytes found, or "<missing>". Every find must lie
// within the copy.
template <typename Find>
std::vector<std::string> LookUpAll(const Bytes& bytes, Find find) {
  const Bytes exact(bytes);
  std::vector<std::string> found;
  for (const Leaf& leaf : kLeaves) {
    if (leaf.type[0] == '#' || leaf.name[0] == '#') continue;
    platform::Resource resource;
    if (!find(exact, leaf.type.c_str(), leaf.name.c_str(), &resource)) {
      found.push_back("<missing>");
      continue;
    }
    const std::uint8_t* begin = exact.data();
    const std::uint8_t* end = begin + exact.size();
    EXPECT_TRUE(resource.data >= begin && resource.data <= end &&
                resource.size <= static_cast<std::size_t>(end - resource.data))
        << leaf.type << "/" << leaf.name << " found outside the bytes";
    if (resource.data < begin || resource.data > end ||
        resource.size > static_cast<std::size_t>(end - resource.data)) {
      found.push_back("<outside>");
      continue;
    }
    found.emplace_back(reinterpret_cast<const char*>(resource.data), resource.size);
  }
  return found;
}

std::vector<std::string> Wanted() {
  std::vector<std::string> wanted;
  for (const Leaf& leaf : kLeaves) {
    if (leaf.type[0] != '#' && leaf.name[0] != '#') wanted.push_back(leaf.bytes);
  }
  return wanted;
}

const Directory kDirectory = BuildDirectory();
const Table kTable = BuildTable();

bool InDirectory(const Bytes& bytes, const char* type, const char* name,
                 platform::Resource* out) {
  return platform::FindInResourceDirectory(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                           kDirectory.rva, type, name, out);
}

bool InTable(const Bytes& bytes, const char* type, const char* name, platform::Resource* out) {
  return platform::FindInResourceTable(bytes.data(), bytes.size(), type, name, out);
}

TEST(ResourceLookupTest, FindsEachLeafByTypeAndNameIgnoringCase) {
  EXPECT_EQ(LookUpAll(kDirectory.bytes, InDirectory), Wanted());
  EXPECT_EQ(LookUpAll(kTable.bytes, InTable), Wanted());
  for (auto find : {InDirectory, InTable}) {
    const Bytes& bytes = find == InDirectory ? kDirectory.bytes : kTable.bytes;
    platform::Resource resource;
    ASSERT_TRUE(find(bytes, "file", "Test2", &resource));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource.data), resource.size),
              "second row, a little longer");
    for (const auto& [type, name] : std::vector<std::pair<const char*, const char*>>{
             {"FILE", "TEST"}, {"FILE", "TEST22"}, {"FILE", "PAYLOAD"}, {"FIL", "TEST1"},
             {"FILE", ""}, {"", "TEST1"}, {"24", "1"}}) {
      EXPECT_FALSE(find(bytes, type, name, &resource)) << type << "/" << name;
    }
  }
}

// A directory or table cut short anywhere: the leaves that still lie whole
// are found, no other, and nothing is read beyond the end.
TEST(ResourceLookupTest, CutShortAnywhereReadsNothingBeyond) {
  for (auto find : {InDirectory, InTable}) {
    const Bytes& whole = find == InDirectory ? kDirectory.bytes : kTable.bytes;
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const std::vector<std::string> found =
          LookUpAll(Bytes(whole.begin(), whole.begin() + length), find);
      const std::vector<std::string> wanted = Wanted();
      for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_TRUE(found[i] == "<missing>" || found[i] == wanted[i])
            << "cut at " << length << ": leaf " << i << " is " << found[i];
      }
    }
  }
}

// Every bit of the tables, entries, names and data entries flipped in turn.
TEST(ResourceLookupTest, AnyBitFlippedReadsNothingOutside) {
  for (auto find : {InDirectory, InTable}) {
    const bool directory = find == InDirectory;
    const Bytes& whole = directory ? kDirectory.bytes : kTable.bytes;
    const std::size_t structure = directory ? kDirectory.end_of_structure : kTable.end_of_structure;
    for (std::size_t at = 0; at < structure; ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes damaged(whole);
        damaged[at] ^= static_cast<std::uint8_t>(1u << bit);
        LookUpAll(damaged, find);
      }
    }
  }
}

// The bound of a resource's bytes, taken at its edges: bytes that end with
// the directory (or table) are found; a byte more, an RVA before the
// directory's or sizes that wrap round are not.
TEST(ResourceLookupTest, BytesMustLieWithin) {
  const std::size_t second = 2;  // FILE/TEST2
  const std::size_t entry = kDirectory.data_entries[second];
  const std::uint32_t rva = Get(kDirectory.bytes, entry, 4);
  const std::uint32_t size = Get(kDirectory.bytes, entry + 4, 4);
  const auto end = static_cast<std::uint32_t>(kDirectory.rva + kDirectory.bytes.size());
  struct Case {
    const char* what;
    std::uint32_t rva;
    std::uint32_t size;
    bool found;
  };
  for (const Case& c : std::vector<Case>{
           {"as built", rva, size, true},
           {"ending with the directory", end - size, size, true},
           {"one byte beyond it", end - size + 1, size, false},
           {"one byte longer than what is left", rva, end - rva + 1, false},
           {"empty, at the very end", end, 0, true},
           {"empty, a byte beyond the end", end + 1, 0, false},
           {"a byte before the directory", kDirectory.rva - 1, 1, false},
           {"a size that wraps round", rva, 0xFFFFFFFFu, false},
           {"an RVA that wraps round", 0xFFFFFFFFu, 2, false},
           {"bit 24 of the RVA flipped", rva ^ 0x01000000u, size, false},
       }) {
    Bytes damaged(kDirectory.bytes);
    Put(damaged, entry, c.rva, 4);
    Put(damaged, entry + 4, c.size, 4);
    platform::Resource resource;
    EXPECT_EQ(InDirectory(Bytes(damaged), "FILE", "TEST2", &resource), c.found) << c.what;
  }

  const std::size_t row = kTable.rows[second];
  const std::uint32_t at = Get(kTable.bytes, row + 8, 4);
  const std::uint32_t length = Get(kTable.bytes, row + 12, 4);
  const auto table_end = static_cast<std::uint32_t>(kTable.bytes.size());
  for (const Case& c : std::vector<Case>{
           {"as built", at, length, true},
           {"ending with the table", table_end - length, length, true},
           {"one byte beyond it", table_end - length + 1, length, false},
           {"one byte longer than what is left", at, table_end - at + 1, false},
           {"empty, at the very end", table_end, 0, true},
           {"empty, a byte beyond the end", table_end + 1, 0, false},
           {"a size that wraps round", at, 0xFFFFFFFFu, false},
       }) {
    Bytes damaged(kTable.bytes);
    Put(damaged, row + 8, c.rva, 4);
    Put(damaged, row + 12, c.size, 4);
    platform::Resource resource;
    EXPECT_EQ(InTable(Bytes(damaged), "FILE", "TEST2", &resource), c.found) << c.what;
  }
}

// The parts on the way to a resource, each made to lie at the end of the
// directory (whole, or but for its last byte) or to give the wrong kind: the
// lookup finds the resource only where the part lies whole and is of its kind.
TEST(ResourceLookupTest, PartsOnTheWayMustLieWhole) {
  // The parts on the way to FILE/TEST2: the root's entry of FILE (its 2nd),
  // FILE's table and its entry of TEST2 (its 2nd), the language table of
  // TEST2 and its data entry.
  const Bytes& b = kDirectory.bytes;
  const std::size_t file_entry = 16 + 8;
  const std::size_t file_table = Get(b, file_entry + 4, 4) & 0x7FFFFFFF;
  const std::size_t test2_entry = file_table + 16 + 8 * 1;
  const std::size_t languages = Get(b, test2_entry + 4, 4) & 0x7FFFFFFF;
  const std::size_t data_entry = Get(b, languages + 16 + 4, 4);
  ASSERT_EQ(data_entry, kDirectory.data_entries[2]);
  struct Case {
    const char* what;
    std::size_t part;    // where the part's bytes are taken from
    std::size_t length;  // how many of them
    std::size_t pointer;  // the field that points at the part
    std::uint32_t kind;  // the high bit that the pointer carries
    std::size_t short_by;  // 0: the part whole at the end, else that many bytes less
  };
  for (const Case& c : std::vector<Case>{
           // Up to its entry of TEST2: the lookup reads no further.
           {"FILE's table", file_table, 16 + 8 * 2, file_entry + 4, 0x80000000u, 0},
           {"FILE's table", file_table, 16 + 8 * 2, file_entry + 4, 0x80000000u, 1},
           {"FILE's name", Get(b, file_entry, 4) & 0x7FFFFFFF, 2 + 8, file_entry, 0x80000000u, 0},
           {"FILE's name", Get(b, file_entry, 4) & 0x7FFFFFFF, 2 + 8, file_entry, 0x80000000u, 1},
           {"TEST2's languages", languages, 16 + 8, test2_entry + 4, 0x80000000u, 0},
           {"TEST2's languages", languages, 16 + 8, test2_entry + 4, 0x80000000u, 1},
           {"TEST2's data entry", data_entry, 8, languages + 16 + 4, 0, 0},
           {"TEST2's data entry", data_entry, 8, languages + 16 + 4, 0, 1},
       }) {
    // The part moved to the end of a copy of the directory that ends with
    // it, or with all of it but its last short_by bytes (the bytes of the
    // resources kept before it).
    Bytes damaged(b.begin(), b.end());
    damaged.insert(damaged.end(), b.begin() + c.part, b.begin() + c.part + c.length - c.short_by);
    Put(damaged, c.pointer, c.kind | static_cast<std::uint32_t>(b.size()), 4);
    platform::Resource resource;
    EXPECT_EQ(InDirectory(damaged, "FILE", "TEST2", &resource), c.short_by == 0)
        << c.what << (c.short_by ? ", but for its last byte," : "") << " at the end";
  }
  for (const auto& [what, field, value] : std::vector<std::tuple<const char*, std::size_t,
                                                                  std::uint32_t>>{
           {"TEST2's languages given as a data entry", test2_entry + 4,
            static_cast<std::uint32_t>(languages)},
           {"TEST2's data entry given as a table", languages + 16 + 4,
            0x80000000u | static_cast<std::uint32_t>(data_entry)},
       }) {
    Bytes damaged(b);
    Put(damaged, field, value, 4);
    platform::Resource resource;
    EXPECT_FALSE(InDirectory(damaged, "FILE", "TEST2", &resource)) << what;
  }
  for (const auto& [what, field] : std::vector<std::pair<const char*, std::size_t>>{
           {"the root without named entries", 12},
           {"FILE's table without named entries", file_table + 12},
           {"TEST2's language table without entries", languages + 14},
       }) {
    Bytes damaged(b);
    Put(damaged, field, 0, 2);
    platform::Resource resource;
    EXPECT_FALSE(InDirectory(damaged, "FILE", "TEST2", &resource)) << what;
  }

  // The table: a count of rows beyond those that fit reads none beyond
  // them; a name at the table's end is one only with its zero byte there.
  Bytes more(kTable.bytes);
  Put(more, 0, 0xFFFFFFFFu, 4);
  EXPECT_EQ(LookUpAll(more, InTable), Wanted());
  for (const bool ended : {true, false}) {
    Bytes moved(kTable.bytes);
    const std::string name = ended ? std::string("TEST2", 6) : "TEST2";
    moved.insert(moved.end(), name.begin(), name.end());
    Put(moved, kTable.rows[2] + 4, static_cast<std::uint32_t>(kTable.bytes.size()), 4);
    platform::Resource resource;
    EXPECT_EQ(InTable(moved, "FILE", "TEST2", &resource), ended)
        << "a name at the end " << (ended ? "with" : "without") << " its zero byte";
  }
}

}  // namespace
