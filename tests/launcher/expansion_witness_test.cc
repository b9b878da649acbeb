// The witness of the driver's run: it vouches for the output only when the
// run succeeded on exactly the launcher's own container bytes. Any other
// input (changed, longer, shorter) or a failed run leaves the caller to
// expand the container itself.
#include "launcher/expansion_witness.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "lzh/file_driver.h"
#include "lzh/memory_expand.h"
#include "tests/support/test_folder.h"

namespace {

using platform_testing::ReadWholeFile;
using platform_testing::TestFolder;
using platform_testing::WriteWholeFile;

struct WitnessCase {
  const char* name;
  void (*change)(std::string& staged);  // what lies on disk instead of the container
  bool vouched;
};

class ExpansionWitnessTest : public ::testing::TestWithParam<WitnessCase> {};

TEST_P(ExpansionWitnessTest, VouchesOnlyForTheOwnContainer) {
  platform::Platform& host = *platform::Platform::Default();
  platform::Resource container;
  ASSERT_TRUE(host.FindResource("FILE", "Test32", &container));
  std::string staged(reinterpret_cast<const char*>(container.data), container.size);
  GetParam().change(staged);

  TestFolder folder;
  WriteWholeFile(folder / "Setup.ex_", staged);
  lzh::InFileName = folder / "Setup.ex_";
  lzh::OutFileName = folder / "Setup.exe";
  launcher::ExpansionWitness witness(host, container);
  lzh::SetDriverPlatform(&witness);
  const std::int32_t result = lzh::DecompressFile();
  lzh::SetDriverPlatform(nullptr);

  std::vector<std::uint8_t> taken;
  EXPECT_EQ(witness.TakeExpansion(result, taken), GetParam().vouched);
  if (GetParam().vouched) {
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(lzh::ExpandContainerInMemory(container.data, container.size, expected));
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(ReadWholeFile(lzh::OutFileName), std::string(expected.begin(), expected.end()));
  } else {
    EXPECT_TRUE(taken.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ExpansionWitnessTest,
    ::testing::Values(
        WitnessCase{"Same", [](std::string&) {}, true},
        WitnessCase{"OneBitChanged", [](std::string& s) { s[s.size() / 2] ^= 0x10; }, false},
        WitnessCase{"BytesAppended", [](std::string& s) { s += "tail"; }, false},
        WitnessCase{"CutShort", [](std::string& s) { s.resize(s.size() - 1); }, false},
        WitnessCase{"NoContainer", [](std::string& s) { s[0] = 'X'; }, false}),
    [](const ::testing::TestParamInfo<WitnessCase>& info) { return info.param.name; });

}  // namespace
