// Writes the seed corpora of the fuzz targets into <folder>/decoder,
// <folder>/driver and <folder>/writer (run by hand as
// `fuzz_make_seeds tests/fuzz`; the seeds are kept in the repository).
// Containers come from the project's container writer, streams of edge
// cases are made by hand, and the long stream that takes the decoder through
// rebuilds of its code tree comes from the test-side stream builder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lzh/container.h"
#include "packer/container_writer.h"
#include "tests/lzh/test_stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path root;

void Save(const std::string& name, const Bytes& bytes) {
  const fs::path path = root / name;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::printf("%8zu %s\n", bytes.size(), name.c_str());
}

Bytes Text(std::size_t size) {
  static const char* const words[] = {"the ",   "launcher ", "stages ",  "payload ", "files ",
                                      "into ",  "a ",        "folder ",  "and ",     "expands ",
                                      "setup ", "program ",  "window\n", "bytes ",   "match "};
  Bytes text;
  std::uint32_t seed = 7;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    const std::string word = words[(seed >> 16) % 15];
    text.insert(text.end(), word.begin(), word.end());
  }
  text.resize(size);
  return text;
}

Bytes Random(std::size_t size, std::uint32_t seed, unsigned letters) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>((seed >> 16) % letters);
  }
  return bytes;
}

Bytes Container(const Bytes& data, lzh::WriterMode mode = lzh::WriterMode::Lazy) {
  return lzh::WriteContainer(data.data(), data.size(), mode);
}

Bytes Header(std::uint32_t magic, std::int32_t declared) {
  Bytes header(8);
  lzh::PutLittleEndian32(magic, header.data());
  lzh::PutLittleEndian32(static_cast<std::uint32_t>(declared), header.data() + 4);
  return header;
}

// A decoder input: count, the reader's and the writer's buffer sizes (as
// size bytes), then the stream.
Bytes DecoderInput(std::int32_t count, std::uint8_t read1, std::uint8_t read2,
                   std::uint8_t write1, std::uint8_t write2, const Bytes& stream) {
  Bytes input(4);
  lzh::PutLittleEndian32(static_cast<std::uint32_t>(count), input.data());
  input.insert(input.end(), {read1, read2, write1, write2});
  input.insert(input.end(), stream.begin(), stream.end());
  return input;
}

Bytes StreamOf(const Bytes& container) { return Bytes(container.begin() + 8, container.end()); }

// 50000 symbols, most of them one literal, so that the stream stays short
// and its code tree is rebuilt twice; a match now and then keeps other
// symbols in the tree. Returns the stream; size is the output's length.
Bytes LongCheapStream(std::int32_t& size) {
  lzh_test::StreamBuilder stream;
  size = 0;
  for (int i = 0; i < 50000; ++i) {
    if (i % 97 == 0) {
      const int length = 3 + i % 58;
      stream.Match(length, i % 4096);
      size += length;
    } else {
      stream.Literal(i % 331 == 0 ? static_cast<std::uint8_t>(i) : 'a');
      size += 1;
    }
  }
  return stream.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <folder of the fuzz targets>\n");
    return 2;
  }
  root = argv[1];
  const Bytes text = Text(6000);
  std::int32_t long_size = 0;
  const Bytes long_stream = LongCheapStream(long_size);

  // The decoder: hand-made streams and writer streams, with buffer sizes
  // from one byte to the driver's 32768.
  Save("decoder/three_literals", DecoderInput(3, 0, 0, 0, 0, {0xf6, 0xfb, 0xbd, 0xe0}));
  Save("decoder/match_past_count", DecoderInput(5, 7, 8, 1, 60, {0x04, 0x04, 0x00, 0x00}));
  Save("decoder/first_match_reads_spaces", DecoderInput(3, 8, 8, 2, 2, {0x8c, 0x00, 0x00}));
  Save("decoder/no_stream", DecoderInput(200, 8, 3, 63, 64, {}));
  Save("decoder/negative_count", DecoderInput(-1, 8, 8, 8, 8, {0xf6, 0xfb}));
  Save("decoder/text", DecoderInput(static_cast<std::int32_t>(text.size()), 8, 12, 63, 64,
                                    StreamOf(Container(text))));
  const Bytes skewed = Random(8000, 3, 12);
  Save("decoder/skewed_best", DecoderInput(static_cast<std::int32_t>(skewed.size()), 0xff, 9,
                                           0xff, 4, StreamOf(Container(skewed, lzh::WriterMode::Best))));
  Bytes cut = StreamOf(Container(text));
  cut.resize(cut.size() / 2);
  Save("decoder/cut_short", DecoderInput(static_cast<std::int32_t>(text.size()), 15, 16, 0xc0, 5, cut));
  Save("decoder/rebuilds", DecoderInput(long_size, 0xff, 0xff, 0xff, 0xff, long_stream));
  Save("decoder/rebuilds_small_buffers", DecoderInput(long_size, 8, 9, 64, 61, long_stream));

  // The driver: container files, sound, cut and broken.
  Save("driver/text", Container(text));
  Save("driver/empty", Container({}));
  Save("driver/one_output_buffer_and_a_byte", Container(Text(32769), lzh::WriterMode::Best));
  Save("driver/two_input_buffers", Container(Random(36000, 11, 256)));
  Bytes rebuilds = Header(lzh::ContainerMagic, long_size);
  rebuilds.insert(rebuilds.end(), long_stream.begin(), long_stream.end());
  Save("driver/rebuilds", rebuilds);
  Bytes cut_container = Container(text);
  cut_container.resize(cut_container.size() / 3);
  Save("driver/cut_short", cut_container);
  Save("driver/header_only", Header(lzh::ContainerMagic, 100));
  Save("driver/negative_size", Header(lzh::ContainerMagic, -5));
  Save("driver/two_bytes", {'!', 'H'});
  Bytes not_container = Container(text);
  not_container[0] = 'Z';
  Save("driver/not_a_container", not_container);

  // The writer: plain files.
  Save("writer/one_byte", {'x'});
  Save("writer/text", Text(3000));
  Save("writer/one_letter", Bytes(5000, 'a'));
  Save("writer/skewed", Random(4000, 5, 6));
  Save("writer/random", Random(2000, 9, 256));
  Bytes steps;
  for (int i = 0; i < 3000; ++i) steps.push_back(static_cast<std::uint8_t>(i / 7 % 256));
  Save("writer/steps", steps);
  return 0;
}
