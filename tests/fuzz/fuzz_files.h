// What the fuzz targets over real files share: a folder of their own under
// the temporary directory, whole-file reads and writes, and the bound on a
// container's declared size that keeps a run short.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "lzh/container.h"
#include "lzh/stream_end.h"
#include "tests/fuzz/fuzz_check.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// The declared size is bounded so that a run stays short: past the end of
// the stream the decoder goes on with zero bits, so a file of a dozen bytes
// could ask for 2 GiB of output. A sound stream produces at most 60 bytes per
// 10 bits, so the bound grows with the stream (with room to run past its
// end), up to 128 KiB: four writes of the output buffer. A size above the
// bound is taken modulo the bound plus one and written back into the file.
constexpr std::int64_t kMaxDeclared = std::int64_t{1} << 17;

inline void BoundDeclaredSize(Bytes& file) {
  if (file.size() < static_cast<std::size_t>(lzh::ContainerHeaderSize) ||
      lzh::GetLittleEndian32(file.data()) != lzh::ContainerMagic) {
    return;
  }
  const std::int64_t bound = std::min<std::int64_t>(
      kMaxDeclared,
      lzh::MaxOutputOfStream(static_cast<std::int64_t>(file.size()) - lzh::ContainerHeaderSize) + 64);
  const std::int32_t declared = lzh::GetDeclaredSize(file.data());
  if (declared > bound) {
    lzh::PutContainerHeader(static_cast<std::int32_t>(declared % (bound + 1)), file.data());
  }
}

// A folder of its own under the temporary directory, removed at exit.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& name) {
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(random()));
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

}  // namespace fuzz
