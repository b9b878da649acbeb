// The staging of a row checked against the payload digest, on the recording
// double with the real payload and its digest (made by the build with
// Python's zlib) linked into this test: every real row passes, written or
// found already there; a row whose bytes are not the digest's, or a digest
// that is itself damaged, is refused before the row's file takes its name,
// and what was there stays as it was.
#include "launcher/payload_digest.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "launcher/crc32.h"
#include "launcher/manifest.h"
#include "tests/support/recording_platform.h"
#include "tests/support/test_folder.h"

namespace {

using platform_testing::FileExists;
using platform_testing::Op;
using platform_testing::ReadWholeFile;
using platform_testing::RecordingPlatform;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::size_t kRows = launcher::kPayloadRowCount;
const std::string kDownloadAgain = " Bitte laden Sie das Installationsprogramm erneut herunter.";
const std::string kDigestDamaged =
    "EPayloadDamaged: Die Prüfsummen im Installationsprogramm sind beschädigt." + kDownloadAgain;

std::string RowDamaged(std::size_t index) {
  return std::string("EPayloadDamaged: Die Datei ") + launcher::PayloadManifest[index].FileName +
         " im Installationsprogramm ist beschädigt." + kDownloadAgain;
}

std::string Linked(const char* type, const char* name) {
  platform::Resource resource;
  if (!platform::Platform::Default()->FindResource(type, name, &resource)) return "<missing>";
  return std::string(reinterpret_cast<const char*>(resource.data), resource.size);
}

std::string Row(std::size_t index) {
  return Linked("FILE", launcher::PayloadManifest[index].ResourceName);
}

std::uint32_t Crc(const std::string& bytes) {
  return launcher::Crc32(0, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The linked digest, changed: its fields set, its own CRC-32 made to fit
// again (Seal) or not.
struct Digest {
  std::string bytes = Linked(launcher::kPayloadDigestType, launcher::kPayloadDigestName);

  Digest& Entry(std::size_t index, const std::string& row) {
    PutLe32(bytes, 8 + 8 * index, static_cast<std::uint32_t>(row.size()));
    PutLe32(bytes, 12 + 8 * index, Crc(row));
    return *this;
  }
  Digest& Seal() {
    PutLe32(bytes, bytes.size() - 4, Crc(bytes.substr(0, bytes.size() - 4)));
    return *this;
  }
  // One row fewer, as a digest made for one row fewer: its last entry gone.
  Digest& DropLastRow() {
    PutLe32(bytes, 4, kRows - 1);
    bytes.erase(8 + 8 * (kRows - 1), 8);
    return Seal();
  }
};

std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

class PayloadDigestTest : public ::testing::Test {
 protected:
  PayloadDigestTest() { host.SetPathRoot(folder.path()); }

  // Stages row index into the file; the failure's class and message, or "ok".
  std::string Stage(std::size_t index, const std::string& file, RecordingPlatform& on) {
    try {
      launcher::ExtractCheckedRowToFile(on, index, folder / file);
    } catch (const platform::Exception& failure) {
      return std::string(failure.ClassName()) + ": " + failure.Message();
    }
    return "ok";
  }
  std::string Stage(std::size_t index, const std::string& file) { return Stage(index, file, host); }

  TestFolder folder;
  RecordingPlatform host;
};

// The digest made by the build with zlib's CRC-32 holds for every row as
// this launcher takes the CRC-32, written afresh and found already staged.
TEST_F(PayloadDigestTest, EveryRowOfThePayloadPasses) {
  ASSERT_NE(Digest().bytes, "<missing>");
  for (std::size_t index = 0; index < kRows; ++index) {
    const std::string name = launcher::PayloadManifest[index].FileName;
    EXPECT_EQ(Stage(index, name), "ok") << name;
    EXPECT_EQ(ReadWholeFile(folder / name), Row(index)) << name;
  }
  EXPECT_EQ(host.Count(Op::MoveOver), static_cast<int>(kRows));
  host.ClearLog();
  for (std::size_t index = 0; index < kRows; ++index) {
    EXPECT_EQ(Stage(index, launcher::PayloadManifest[index].FileName), "ok") << index;
  }
  EXPECT_EQ(host.Count(Op::Create), 0);
  EXPECT_THAT(host.OpenFiles(), IsEmpty());
}

// A byte flipped at the start, in the middle or at the end of a small row,
// of the largest and of the next stage's container, over no file, over the
// file of an earlier good run and over a file that already holds the
// damaged bytes: refused, naming the row; no temporary file left; the file
// under the row's name as it was.
TEST_F(PayloadDigestTest, ADamagedRowIsRefusedAndWhatWasThereStays) {
  std::size_t largest = 0;
  for (std::size_t index = 0; index < kRows; ++index) {
    if (Row(index).size() > Row(largest).size()) largest = index;
  }
  std::size_t container = 0;
  while (std::strcmp(launcher::PayloadManifest[container].FileName, "Setup.ex_") != 0) ++container;
  for (const std::size_t index : {std::size_t{3}, largest, container}) {
    const std::string good = Row(index);
    const std::string name = launcher::PayloadManifest[index].FileName;
    for (const std::size_t at : {std::size_t{0}, good.size() / 2, good.size() - 1}) {
      const std::string damaged = Flipped(good, at);
      for (const std::string& before : {std::string("<missing>"), good, damaged}) {
        SCOPED_TRACE(name + " flipped at " + std::to_string(at) + " over " +
                     (before == good ? "the good file" : before == damaged ? "the damaged bytes"
                                                                           : "no file"));
        std::remove((folder / name).c_str());
        if (before != "<missing>") WriteWholeFile(folder / name, before);
        RecordingPlatform on;
        on.AddResource("FILE", launcher::PayloadManifest[index].ResourceName, damaged);
        EXPECT_EQ(Stage(index, name, on), RowDamaged(index));
        EXPECT_EQ(ReadWholeFile(folder / name), before);
        EXPECT_FALSE(FileExists(folder / (name + ".~new")));
        EXPECT_THAT(on.OpenFiles(), IsEmpty());
        EXPECT_EQ(on.Count(Op::MoveOver), 0);
      }
    }
  }
}

// A resource of another size than the digest's is refused as soon as it is
// found: nothing is opened, created or removed.
TEST_F(PayloadDigestTest, ARowOfAnotherSizeIsRefusedBeforeAnyFileIsTouched) {
  const std::string good = Row(3);
  for (const std::string& other : {good.substr(0, good.size() - 1), good + "\n", std::string()}) {
    RecordingPlatform on;
    on.AddResource("FILE", "TEST4", other);
    EXPECT_EQ(Stage(3, "Readme.txt", on), RowDamaged(3)) << other.size();
    EXPECT_THAT(on.Log(), ElementsAre("FindResource DIGEST PAYLOAD -> " +
                                          std::to_string(Digest().bytes.size()) + " bytes",
                                      "FindResource FILE Test4 -> " +
                                          std::to_string(other.size()) + " bytes"));
  }
}

// A digest that is missing, cut short, made for one row fewer or more, or
// changed anywhere is itself a damaged launcher: refused before the row's
// resource is even looked at.
TEST_F(PayloadDigestTest, ADamagedDigestIsRefusedBeforeAnythingIsTouched) {
  const std::string whole = Digest().bytes;
  Digest fewer;
  fewer.DropLastRow();
  Digest more;
  more.bytes.insert(8 + 8 * kRows, whole.substr(8, 8));
  PutLe32(more.bytes, 4, kRows + 1);
  more.Seal();
  Digest magic;
  magic.bytes[3] = '2';
  magic.Seal();
  // Its own CRC-32 made to fit, but longer than any digest of its rows.
  Digest longer;
  longer.bytes.insert(longer.bytes.size() - 4, std::string(1 << 20, '\0'));
  longer.Seal();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"only its header", whole.substr(0, 8)},
      {"cut short by a byte", whole.substr(0, whole.size() - 1)},
      {"cut short by its own CRC-32", whole.substr(0, whole.size() - 4)},
      {"cut short after the entries", whole.substr(0, 8 + 8 * kRows + 4)},
      {"one row fewer", fewer.bytes},
      {"one row more", more.bytes},
      {"another magic", magic.bytes},
      {"longer than any digest of its rows", longer.bytes},
      {"a flipped count", Flipped(whole, 4)},
      {"a flipped entry", Flipped(whole, 8 + 8 * 5 + 2)},
      {"a flipped name", Flipped(whole, 8 + 8 * kRows + 1)},
      {"a flipped CRC-32 of its own", Flipped(whole, whole.size() - 1)},
  };
  for (const auto& c : cases) {
    RecordingPlatform on;
    on.AddResource(launcher::kPayloadDigestType, launcher::kPayloadDigestName, c.bytes);
    EXPECT_EQ(Stage(3, "Readme.txt", on), kDigestDamaged) << c.what;
    EXPECT_THAT(on.Log(), ElementsAre("FindResource DIGEST PAYLOAD -> " +
                                      std::to_string(c.bytes.size()) + " bytes"))
        << c.what;
  }
  RecordingPlatform on;
  on.HideResource(launcher::kPayloadDigestName);
  EXPECT_EQ(Stage(3, "Readme.txt", on), kDigestDamaged);
  EXPECT_FALSE(FileExists(folder / "Readme.txt"));
}

// An empty row has a CRC-32 of 0 and no write: written afresh, or found
// already there, it passes.
TEST_F(PayloadDigestTest, AnEmptyRowPasses) {
  host.AddResource("FILE", "TEST4", "");
  host.AddResource(launcher::kPayloadDigestType, launcher::kPayloadDigestName,
                   Digest().Entry(3, "").Seal().bytes);
  EXPECT_EQ(Stage(3, "Readme.txt"), "ok");
  EXPECT_EQ(ReadWholeFile(folder / "Readme.txt"), "");
  EXPECT_EQ(Stage(3, "Readme.txt"), "ok");
  EXPECT_EQ(host.Count(Op::Write), 0);
  EXPECT_EQ(host.Count(Op::MoveOver), 1);
}

// A row larger than a piece of the write is written and checked piece by
// piece, its CRC-32 carried on from piece to piece: whole, it passes; with
// its last byte changed it is refused; a short write of a later piece fails
// as any short write does.
TEST_F(PayloadDigestTest, ALargeRowIsCheckedAcrossThePiecesOfItsWrite) {
  std::string large(600000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  const std::string digest = Digest().Entry(0, large).Seal().bytes;
  host.AddResource("FILE", "TEST1", large);
  host.AddResource(launcher::kPayloadDigestType, launcher::kPayloadDigestName, digest);
  EXPECT_EQ(Stage(0, "large.bin"), "ok");
  EXPECT_EQ(ReadWholeFile(folder / "large.bin"), large);
  EXPECT_THAT(host.Log({Op::Write}),
              ElementsAre("Write large.bin.~new 262144 -> 262144",
                          "Write large.bin.~new 262144 -> 262144",
                          "Write large.bin.~new 75712 -> 75712"));

  host.AddResource("FILE", "TEST1", Flipped(large, large.size() - 1));
  EXPECT_EQ(Stage(0, "other.bin"), RowDamaged(0));
  EXPECT_FALSE(FileExists(folder / "other.bin"));
  EXPECT_FALSE(FileExists(folder / "other.bin.~new"));

  RecordingPlatform on;
  on.AddResource("FILE", "TEST1", large);
  on.AddResource(launcher::kPayloadDigestType, launcher::kPayloadDigestName, digest);
  on.FailNth(Op::Write, 2, 1000);
  EXPECT_EQ(Stage(0, "short.bin", on), "EWriteError: Stream-Write-Fehler ");
  EXPECT_FALSE(FileExists(folder / "short.bin"));
  EXPECT_FALSE(FileExists(folder / "short.bin.~new"));
  EXPECT_THAT(on.OpenFiles(), IsEmpty());
}

}  // namespace
