// ExtractCheckedRowToFile: the row is staged by ExtractResourceToFile through
// a platform wrapper that takes the CRC-32 of the bytes as they pass, in the
// one pass that writes or compares them, and keeps the temporary file from
// taking the row's name unless they are the digest's.
#include "launcher/payload_digest.h"

#include <cstring>
#include <string>

#include "launcher/crc32.h"
#include "launcher/keyed_failure.h"
#include "launcher/manifest.h"
#include "launcher/staging.h"
#include "platform/platform_wrapper.h"

namespace launcher {

namespace {

constexpr char kDigestMagic[4] = {'C', 'R', 'C', '1'};
constexpr std::size_t kDigestHeader = 8;
constexpr std::size_t kDigestEntry = 8;
constexpr std::size_t kDigestTrailer = 4;
// The longest digest of the rows: resource names of at most 64 characters,
// file names of at most 255 UTF-16 units of at most 3 bytes of UTF-8 each,
// each name with its zero byte. A longer one is damaged (a size field that
// changed would otherwise have its CRC-32 taken of bytes beyond it).
constexpr std::size_t kLongestName = 255 * 3 + 1;
constexpr std::size_t kDigestLongest = kDigestHeader +
                                       (kDigestEntry + 64 + 1 + kLongestName) * kPayloadRowCount +
                                       2 * kLongestName + kDigestTrailer;
// The bytes of a write taken at a time: the CRC-32 of a piece is taken right
// before the piece is written, while it is still in the cache.
constexpr std::int32_t kWritePiece = 256 << 10;

constexpr const char kDownloadAgain[] =
    " Bitte laden Sie das Installationsprogramm erneut herunter.";

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

[[noreturn]] void DigestDamaged() {
  if constexpr (kReportLanguages) throw EPayloadDamaged(Keyed("checksums_damaged"));
  throw EPayloadDamaged(std::string("Die Prüfsummen im Installationsprogramm sind beschädigt.") +
                        kDownloadAgain);
}

[[noreturn]] void RowDamaged(std::size_t index) {
  if constexpr (kReportLanguages) {
    throw EPayloadDamaged(Keyed("file_damaged", PayloadManifest[index].FileName));
  }
  throw EPayloadDamaged(std::string("Die Datei ") + PayloadManifest[index].FileName +
                        " im Installationsprogramm ist beschädigt." + kDownloadAgain);
}

struct RowDigest {
  std::uint32_t size;
  std::uint32_t crc;
};

// The digest's entry for row index, once the digest has proved whole.
RowDigest DigestOfRow(platform::Platform& host, std::size_t index) {
  platform::Resource digest;
  if (!host.FindResource(kPayloadDigestType, kPayloadDigestName, &digest)) DigestDamaged();
  const std::size_t least = kDigestHeader + kDigestEntry * kPayloadRowCount + kDigestTrailer;
  if (digest.size < least || digest.size > kDigestLongest ||
      std::memcmp(digest.data, kDigestMagic, sizeof kDigestMagic) != 0 ||
      Le32(digest.data + 4) != kPayloadRowCount ||
      Crc32(0, digest.data, digest.size - kDigestTrailer) !=
          Le32(digest.data + digest.size - kDigestTrailer)) {
    DigestDamaged();
  }
  const std::uint8_t* entry = digest.data + kDigestHeader + kDigestEntry * index;
  return {Le32(entry), Le32(entry + 4)};
}

// The platform as ExtractResourceToFile sees it for one row: the resource's
// size is compared with the digest's when it is found; the bytes read of the
// file already there and the bytes written to the temporary file each have
// their CRC-32 taken on the way; the temporary file takes the row's name
// only when what was written is the digest's, else it is removed.
class RowCheck : public platform::PlatformWrapper {
 public:
  RowCheck(platform::Platform& host, std::size_t index)
      : PlatformWrapper(&host), index_(index), expected_(DigestOfRow(host, index)) {}

  // After the row was staged without a new file: the file there was left
  // because it held the resource's bytes, which were all read on the way.
  void CheckLeftFile() const {
    if (!moved_ && read_crc_ != expected_.crc) RowDamaged(index_);
  }

  bool FindResource(const char* type, const char* name, platform::Resource* out) override {
    const bool found = PlatformWrapper::FindResource(type, name, out);
    if (found && out->size != expected_.size) RowDamaged(index_);
    return found;
  }
  platform::FileHandle OpenReplaceable(const platform::Path& path) override {
    existing_ = PlatformWrapper::OpenReplaceable(path);
    read_crc_ = 0;
    return existing_;
  }
  std::int32_t Read(platform::FileHandle file, void* buffer, std::int32_t count) override {
    const std::int32_t got = PlatformWrapper::Read(file, buffer, count);
    if (file == existing_ && got > 0) {
      read_crc_ = Crc32(read_crc_, static_cast<const std::uint8_t*>(buffer),
                        static_cast<std::size_t>(got));
    }
    return got;
  }
  platform::FileHandle Create(const platform::Path& path) override {
    temporary_ = PlatformWrapper::Create(path);
    written_crc_ = 0;
    return temporary_;
  }
  std::int32_t Write(platform::FileHandle file, const void* buffer, std::int32_t count) override {
    if (file != temporary_) return PlatformWrapper::Write(file, buffer, count);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
      const std::int32_t piece = count - done < kWritePiece ? count - done : kWritePiece;
      written_crc_ = Crc32(written_crc_, bytes + done, static_cast<std::size_t>(piece));
      const std::int32_t put = PlatformWrapper::Write(file, bytes + done, piece);
      if (put < 0) return done > 0 ? done : put;
      done += put;
      if (put < piece) break;
    }
    return done;
  }
  bool MoveOver(const platform::Path& from, const platform::Path& to) override {
    if (written_crc_ != expected_.crc) {
      PlatformWrapper::DeleteFile(from);
      RowDamaged(index_);
    }
    moved_ = true;
    return PlatformWrapper::MoveOver(from, to);
  }

 private:
  const std::size_t index_;
  const RowDigest expected_;
  platform::FileHandle existing_ = 0;
  platform::FileHandle temporary_ = 0;
  std::uint32_t read_crc_ = 0;
  std::uint32_t written_crc_ = 0;
  bool moved_ = false;
};

}  // namespace

void ExtractCheckedRowToFile(platform::Platform& host, std::size_t index,
                             const platform::Path& path) {
  RowCheck check(host, index);
  ExtractResourceToFile(check, kPayloadResourceType, PayloadManifest[index].ResourceName, path);
  check.CheckLeftFile();
}

}  // namespace launcher
