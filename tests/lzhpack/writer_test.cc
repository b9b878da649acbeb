// The container writer against the decoder: round trips over a table of
// inputs in both modes, streams cut short or followed by other bytes, and
// the header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "lzh/container.h"
#include "packer/container_writer.h"
#include "tests/lzhpack/round_trip.h"

namespace {

using lzh::WriterMode;
using lzhpack_test::Bytes;
using lzhpack_test::Expand;

Bytes Repeat(const Bytes& part, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
};

const Case kCases[] = {
    {"empty", [] { return Bytes{}; }},
    {"one_byte", [] { return Bytes{0x41}; }},
    {"two_bytes", [] { return Bytes{0x00, 0xFF}; }},
    {"run_of_zeros", [] { return Bytes(100000, 0); }},
    {"run_of_one_letter", [] { return Bytes(1000, 'x'); }},
    // The decoder's window starts with spaces: leading spaces may refer to them.
    {"leading_spaces", [] { return Concat({Bytes(5000, ' '), lzhpack_test::Text(3000, 7)}); }},
    {"alternating_pair", [] { return Repeat(Bytes{'a', 'b'}, 3000); }},
    {"text", [] { return lzhpack_test::Text(20000, 1); }},
    {"random", [] { return lzhpack_test::RandomBytes(20000, 2); }},
    {"text_4095", [] { return lzhpack_test::Text(4095, 3); }},
    {"text_4096", [] { return lzhpack_test::Text(4096, 3); }},
    {"text_4097", [] { return lzhpack_test::Text(4097, 3); }},
    {"random_32767", [] { return lzhpack_test::RandomBytes(32767, 4); }},
    {"random_32768", [] { return lzhpack_test::RandomBytes(32768, 4); }},
    {"random_32769", [] { return lzhpack_test::RandomBytes(32769, 4); }},
    // A block repeated at a distance of exactly one window, and just beyond.
    {"repeat_at_4096", [] { return Repeat(lzhpack_test::RandomBytes(4096, 5), 3); }},
    {"repeat_at_4097", [] { return Repeat(lzhpack_test::RandomBytes(4097, 5), 3); }},
    // Random bytes are about one symbol each: several rebuilds of the code
    // tree (one per 32454 symbols at first), then text after them.
    {"several_rebuilds",
     [] { return Concat({lzhpack_test::RandomBytes(150000, 6), lzhpack_test::Text(150000, 6)}); }},
    // Mixed material with every byte value, matches of every length.
    {"mixed", [] {
       Bytes out;
       for (int length = 1; length <= 70; ++length) {
         const Bytes part = lzhpack_test::RandomBytes(static_cast<std::size_t>(length), 100u + length);
         out.insert(out.end(), part.begin(), part.end());
         out.insert(out.end(), part.begin(), part.end());
         for (int b = 0; b < 256; b += 37) out.push_back(static_cast<std::uint8_t>(b));
       }
       return out;
     }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WriterRoundTrip : public ::testing::TestWithParam<std::tuple<Case, WriterMode>> {};

TEST_P(WriterRoundTrip, DecodesToTheInputAndEndsTheStreamExactly) {
  const Bytes input = std::get<0>(GetParam()).make();
  const Bytes container = lzh::WriteContainer(input.data(), input.size(), std::get<1>(GetParam()));
  ASSERT_GE(container.size(), static_cast<std::size_t>(lzh::ContainerHeaderSize));
  EXPECT_EQ(lzh::GetDeclaredSize(container.data()), static_cast<std::int32_t>(input.size()));

  const auto expansion = Expand(container);
  EXPECT_TRUE(expansion.output == input) << "output of " << expansion.output.size() << " bytes";
  if (input.empty()) {
    EXPECT_EQ(container.size(), static_cast<std::size_t>(lzh::ContainerHeaderSize));
    EXPECT_EQ(expansion.reads, 0u);
  } else {
    // The decoder reads one byte ahead: a stream that ends in its last byte
    // (no byte too many, none missing) is read once beyond its end.
    EXPECT_EQ(expansion.reads, container.size() - lzh::ContainerHeaderSize + 1);
  }
}

std::string CaseName(const ::testing::TestParamInfo<WriterRoundTrip::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == WriterMode::Best ? "_best" : "_lazy");
}

INSTANTIATE_TEST_SUITE_P(Inputs, WriterRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(WriterMode::Lazy, WriterMode::Best)),
                         CaseName);

TEST(WriterHeader, MagicThenLittleEndianSizeThenStream) {
  const Bytes input = lzhpack_test::Text(0x1234, 9);
  const Bytes container = lzh::WriteContainer(input.data(), input.size());
  ASSERT_GT(container.size(), 8u);
  const Bytes header(container.begin(), container.begin() + 8);
  EXPECT_EQ(header, (Bytes{'!', 'H', 'Z', 'L', 0x34, 0x12, 0x00, 0x00}));
}

TEST(WriterHeader, RefusesInputsTheHeaderCannotAnnounce) {
  // The size is checked before the data is touched and before anything is sent.
  const std::uint8_t byte = 0;
  bool sent = false;
  const std::size_t too_large = static_cast<std::size_t>(lzh::MaxDeclaredSize) + 1;
  EXPECT_THROW(lzh::WriteContainer(&byte, too_large,
                                   [&sent](const std::uint8_t*, std::size_t) { sent = true; }),
               std::length_error);
  EXPECT_FALSE(sent);
}

TEST(WriterCompression, FindsMatchesInRunsAndRepeats) {
  // A writer that fell back to literals would still round-trip; sizes show it.
  for (WriterMode mode : {WriterMode::Lazy, WriterMode::Best}) {
    const Bytes zeros(100000, 0);
    EXPECT_LT(lzh::WriteContainer(zeros.data(), zeros.size(), mode).size(), 2500u);  // 1667 matches of 60
    const Bytes repeated = Repeat(lzhpack_test::RandomBytes(3000, 11), 10);
    EXPECT_LT(lzh::WriteContainer(repeated.data(), repeated.size(), mode).size(), 4500u);  // 3000 literals first
    // Spaces at the start are already in the decoder's window.
    const Bytes spaces(60, ' ');
    EXPECT_LE(lzh::WriteContainer(spaces.data(), spaces.size(), mode).size(), 12u);
  }
}

// Containers stay the same bytes from one version of the writer to the next
// unless a change of its parse is meant (a launcher built around them would
// change too): a digest of the containers of mixed material in each mode.
// A faster search that looks at other candidates, or at more or fewer of
// them, changes the digest. Meant changes update the digests here and say so.
std::uint64_t Digest(const Bytes& bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;  // FNV-1a
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

Bytes PinnedInput() {
  // Text, random bytes, long runs, then two letters, evenly and one of them
  // nine times in ten: chains longer than the searches go, which end on
  // their rules for how far to look.
  Bytes out = Concat({lzhpack_test::Text(60000, 21), lzhpack_test::RandomBytes(20000, 22),
                      Bytes(3000, 0), Repeat(lzhpack_test::RandomBytes(700, 23), 9)});
  std::uint32_t x = 24;
  for (int i = 0; i < 40000; ++i) {
    x = x * 1664525u + 1013904223u;
    const std::uint32_t share_of_a = i < 20000 ? 0x80000000u : 0xE6666666u;
    out.push_back(x < share_of_a ? 'a' : 'b');
  }
  return out;
}

TEST(WriterOutput, ContainersStayTheSameBytes) {
  const Bytes input = PinnedInput();
  const Bytes lazy = lzh::WriteContainer(input.data(), input.size(), WriterMode::Lazy);
  const Bytes best = lzh::WriteContainer(input.data(), input.size(), WriterMode::Best);
  EXPECT_EQ(lazy.size(), 44060u);
  EXPECT_EQ(Digest(lazy), 0x66ce635c0b648a63u);
  EXPECT_EQ(best.size(), 42495u);
  EXPECT_EQ(Digest(best), 0x13a29e200573d084u);
}

TEST(WriterStream, CutShortDecodesToAtLeastTheDeclaredSizeAndAgreesBeforeTheCut) {
  const Bytes input = Concat({lzhpack_test::Text(30000, 12), lzhpack_test::RandomBytes(5000, 12)});
  const Bytes container = lzh::WriteContainer(input.data(), input.size());
  const std::size_t stream = container.size() - lzh::ContainerHeaderSize;
  for (std::size_t kept : {std::size_t{0}, std::size_t{1}, stream / 3, stream / 2, stream - 1}) {
    SCOPED_TRACE("stream bytes kept: " + std::to_string(kept));
    const Bytes cut(container.begin(), container.begin() + lzh::ContainerHeaderSize + kept);
    const auto expansion = Expand(cut);
    EXPECT_TRUE(expansion.ran_out);
    EXPECT_GE(expansion.output.size(), input.size());
    // Everything written before the decoder first missed a byte came from
    // stream bytes that were there.
    ASSERT_LE(expansion.output_at_end, input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + expansion.output_at_end,
                           expansion.output.begin()));
    if (kept >= stream / 2) {
      EXPECT_GT(expansion.output_at_end, input.size() / 4);
    }
  }
}

TEST(WriterStream, BytesAfterTheStreamChangeNothing) {
  const Bytes input = lzhpack_test::Text(10000, 13);
  const Bytes container = lzh::WriteContainer(input.data(), input.size(), WriterMode::Best);
  const Bytes other = lzh::WriteContainer(input.data() + 100, 500);
  for (const Bytes& tail : {Bytes(100, 0xFF), Bytes(3, 0x00), other}) {
    const auto expansion = Expand(Concat({container, tail}));
    EXPECT_TRUE(expansion.output == input);
    // Of the appended bytes, only the read-ahead byte is ever fetched.
    EXPECT_EQ(expansion.reads, container.size() - lzh::ContainerHeaderSize + 1);
    EXPECT_FALSE(expansion.ran_out);
  }
}

}  // namespace
