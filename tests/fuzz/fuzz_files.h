// What the fuzz targets over real files share: a folder of their own in
// memory (or under the temporary directory), whole-file reads and writes,
// and the bound on a container's declared size that keeps a run short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "lzh/container.h"
#include "tests/fuzz/fuzz_bound.h"
#include "tests/fuzz/fuzz_check.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// The declared size is bounded as a count is (tests/fuzz/fuzz_bound.h), and
// written back into the file.
inline void BoundDeclaredSize(Bytes& file) {
  if (file.size() < static_cast<std::size_t>(lzh::ContainerHeaderSize) ||
      lzh::GetLittleEndian32(file.data()) != lzh::ContainerMagic) {
    return;
  }
  const std::int32_t declared = lzh::GetDeclaredSize(file.data());
  const std::int32_t bounded = BoundCount(declared, file.data() + lzh::ContainerHeaderSize,
                                          file.size() - lzh::ContainerHeaderSize);
  if (bounded != declared) lzh::PutContainerHeader(bounded, file.data());
}

// A folder of its own, removed at exit: under $TMPDIR when that is set,
// else in memory (/dev/shm) where the machine has that, so that the files
// written for each input never go to a disk (the driver flushes its output),
// else under the temporary directory.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& name) {
    std::error_code no_memory_folder;
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path base =
        std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory(memory, no_memory_folder)
            ? memory
            : std::filesystem::temp_directory_path();
    std::random_device random;
    do {
      path_ = base / (name + "-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteWhole(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Require(out.good(), "cannot write a file of the fuzz target");
}

inline Bytes ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes;
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.insert(bytes.end(), block, block + in.gcount());
  }
  return bytes;
}

// Whether the file holds exactly these bytes (read in blocks and compared
// on the way, without a copy of the whole file).
inline bool HoldsExactly(const std::filesystem::path& path, const Bytes& expected) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::size_t at = 0;
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > expected.size() - at || std::memcmp(block, expected.data() + at, got) != 0) {
      return false;
    }
    at += got;
  }
  return at == expected.size();
}

}  // namespace fuzz
