// fuzz_decoder: the decoder's fast paths against its plain path. The same
// stream is decoded three ways, and all must agree:
//   - plain: LzhUnpack with one-byte read and write procedures;
//   - buffered: a reader that refills a buffer in pieces and shows the bytes
//     it holds ahead, and a writer that shows the room left in its buffer,
//     the way the file driver's buffers do, with buffer sizes chosen by the
//     input (down to one byte), so that whole symbols taken ahead, matches
//     placed straight into the room and the one-byte fallbacks at every
//     buffer edge all run;
//   - in memory: ExpandContainerInMemory over the same stream.
// The output must be the same byte for byte; the buffered run must make as
// many reads as the plain one, consume as many input bytes, and have made
// the same number of reads when each output byte is written.
//
// Input: bytes 0..3 the count (little-endian, signed), bytes 4 and 5 the
// sizes of the reader's buffer fills (taken in turn), bytes 6 and 7 the sizes
// of the writer's buffer (in turn), then the stream. A size byte b stands
// for b + 1 below 0xC0 and for (b - 0xBF) * 512 from there on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lzh/container.h"
#include "lzh/lzh_unpack.h"
#include "lzh/memory_expand.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzz::Require;

// The count is bounded so that a run stays short: past the end of the
// stream the decoder goes on with zero bits, so a short input could ask for
// 2 GiB. A sound stream produces at most 60 bytes per 10 bits, so the bound
// grows with the stream (with room to run past its end), up to 128 KiB:
// four of the driver's output buffers, and room for the tens of thousands of
// symbols that lead to rebuilds of the code tree. A count above the bound is
// taken modulo the bound plus one, so that every count up to it stays
// reachable.
constexpr std::int64_t kMaxCount = std::int64_t{1} << 17;

std::int32_t BoundedCount(std::int32_t count, std::size_t stream_size) {
  const std::int64_t bound =
      std::min<std::int64_t>(kMaxCount, static_cast<std::int64_t>(stream_size) * 48 + 64);
  if (count <= bound) return count;
  return static_cast<std::int32_t>(count % (bound + 1));
}

std::size_t BufferSize(std::uint8_t b) {
  return b < 0xC0 ? std::size_t{b} + 1 : std::size_t{b - 0xBFu} * 512;
}

// What a run saw: the output, all reads (delivered or not), and for each
// output byte the number of reads made before it was written.
struct Trace {
  std::vector<std::uint8_t> output;
  std::vector<std::uint32_t> reads_at_write;
  std::uint32_t reads = 0;
  std::size_t consumed = 0;  // input bytes delivered
};

// ---- The plain path: module-level state behind two plain procedures.
const std::uint8_t* plain_input = nullptr;
std::size_t plain_size = 0;
Trace* plain_trace = nullptr;

void PlainRead(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered) {
  Require(count == 1, "the decoder asked the read procedure for more than one byte");
  ++plain_trace->reads;
  if (plain_trace->consumed < plain_size) {
    *buffer = plain_input[plain_trace->consumed++];
    delivered = 1;
  } else {
    delivered = 0;
  }
}

void PlainWrite(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& accepted) {
  Require(count == 1, "the decoder passed the write procedure more than one byte");
  plain_trace->output.push_back(*buffer);
  plain_trace->reads_at_write.push_back(plain_trace->reads);
  accepted = 1;
}

// ---- The buffered path. Every buffer is a block of exactly its size, so a
// look past what is shown, or a store past the room, is caught.
class FillingReader {
 public:
  FillingReader(const std::uint8_t* input, std::size_t size, std::size_t first,
                std::size_t second, Trace& trace)
      : input_(input), size_(size), sizes_{first, second}, trace_(trace) {}

  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered) {
    Require(count == 1, "the decoder asked the buffered reader for more than one byte");
    ++trace_.reads;
    if (at_ == fill_ && !Refill()) {
      delivered = 0;
      return;
    }
    *buffer = buffer_[at_++];
    ++trace_.consumed;
    delivered = 1;
  }

  std::size_t AheadCount() const { return fill_ - at_; }
  const std::uint8_t* Ahead() const { return buffer_.get() + at_; }
  void Skip(std::size_t n) {
    Require(n <= AheadCount(), "the decoder skipped more bytes than were shown");
    at_ += n;
    trace_.reads += static_cast<std::uint32_t>(n);
    trace_.consumed += n;
  }

 private:
  // Like the driver's fill: only when every byte held has been delivered,
  // and nothing (the buffer left as it is) at the end of the input.
  bool Refill() {
    if (next_ == size_) return false;
    fill_ = std::min(sizes_[fills_++ % 2], size_ - next_);
    buffer_.reset(new std::uint8_t[fill_]);
    std::memcpy(buffer_.get(), input_ + next_, fill_);
    next_ += fill_;
    at_ = 0;
    return true;
  }

  const std::uint8_t* input_;
  std::size_t size_;
  std::size_t next_ = 0;  // the first input byte not yet in a buffer
  std::size_t sizes_[2];
  std::size_t fills_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t fill_ = 0;
  std::size_t at_ = 0;
  Trace& trace_;
};

class RoomWriter {
 public:
  RoomWriter(std::size_t first, std::size_t second, Trace& trace)
      : sizes_{first, second}, trace_(trace) {
    NewBuffer();
  }

  // Like the driver's: a full buffer is passed on when the next byte comes.
  void operator()(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& accepted) {
    Require(count == 1, "the decoder passed the buffered writer more than one byte");
    if (used_ == size_) NewBuffer();
    buffer_[used_] = *buffer;
    Keep(1);
    accepted = 1;
  }

  std::size_t RoomCount() const { return size_ - used_; }
  std::uint8_t* Room() { return buffer_.get() + used_; }
  void Took(std::size_t n) {
    Require(n <= RoomCount(), "the decoder took more room than was shown");
    Keep(n);
  }

 private:
  void NewBuffer() {
    size_ = sizes_[buffers_++ % 2];
    buffer_.reset(new std::uint8_t[size_]);
    // A byte the decoder fails to place shows as this value.
    std::memset(buffer_.get(), 0xA5, size_);
    used_ = 0;
  }

  void Keep(std::size_t n) {
    trace_.output.insert(trace_.output.end(), buffer_.get() + used_, buffer_.get() + used_ + n);
    trace_.reads_at_write.insert(trace_.reads_at_write.end(), n, trace_.reads);
    used_ += n;
  }

  std::size_t sizes_[2];
  std::size_t buffers_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  Trace& trace_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return -1;  // not kept in the corpus
  const std::uint8_t* stream = data + 8;
  const std::size_t stream_size = size - 8;
  const std::int32_t count =
      BoundedCount(static_cast<std::int32_t>(lzh::GetLittleEndian32(data)), stream_size);

  Trace plain;
  plain_input = stream;
  plain_size = stream_size;
  plain_trace = &plain;
  lzh::LzhUnpack(count, PlainRead, PlainWrite);
  plain_trace = nullptr;

  // The output length follows from the count alone: nothing for a count of
  // 0 or below, else at least count and at most 59 bytes more (a match is
  // written whole).
  if (count <= 0) {
    Require(plain.output.empty() && plain.reads == 0, "a count of 0 or below read or wrote");
  } else {
    Require(plain.output.size() >= static_cast<std::size_t>(count) &&
                plain.output.size() <= static_cast<std::size_t>(count) + 59,
            "the output length is not within count .. count + 59");
  }

  Trace buffered;
  FillingReader reader(stream, stream_size, BufferSize(data[4]), BufferSize(data[5]), buffered);
  RoomWriter writer(BufferSize(data[6]), BufferSize(data[7]), buffered);
  lzh::LzhUnpackWith(count, reader, writer);
  Require(buffered.output == plain.output, "buffered output differs from the plain path's");
  Require(buffered.reads == plain.reads, "buffered read count differs from the plain path's");
  Require(buffered.consumed == plain.consumed,
          "buffered run consumed other input bytes than the plain path");
  Require(buffered.reads_at_write == plain.reads_at_write,
          "buffered reads and writes interleave otherwise than the plain path's");

  std::vector<std::uint8_t> container(lzh::ContainerHeaderSize);
  lzh::PutContainerHeader(count, container.data());
  container.insert(container.end(), stream, stream + stream_size);
  std::vector<std::uint8_t> in_memory;
  Require(lzh::ExpandContainerInMemory(container.data(), container.size(), in_memory),
          "a container was not taken as one");
  Require(in_memory == plain.output, "expansion in memory differs from the plain path's");
  return 0;
}
