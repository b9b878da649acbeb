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
// the same number of reads when each output byte is written. The buffered
// run is checked against the plain one as it goes.
//
// Input: bytes 0..3 the count (little-endian, signed), bytes 4 and 5 the
// sizes of the reader's buffer fills (taken in turn), bytes 6 and 7 the sizes
// of the writer's buffer (in turn), then the stream. A size byte b stands
// for b + 1 below 0xC0 and for (b - 0xBF) * 512 from there on.
//
// The count is bounded as tests/fuzz/fuzz_bound.h says. A count that the
// stream is likely to meet is given to the plain run as it is (up to
// kMaxOutput): the run stops when the decoder asks for one byte more than
// kMissingBytes past the end of the stream, which gives the bound, and only
// a count above the bound then needs a second plain run. A larger count is
// first bounded by a run of the fast path (fuzz::BoundCount), which costs
// less than a plain run that would be in vain.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lzh/container.h"
#include "lzh/lzh_unpack.h"
#include "lzh/memory_expand.h"
#include "tests/fuzz/fuzz_bound.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzz::Require;

std::size_t BufferSize(std::uint8_t b) {
  return b < 0xC0 ? std::size_t{b} + 1 : std::size_t{b - 0xBFu} * 512;
}

// What the plain run saw: the output, all reads (delivered or not), and for
// each output byte the number of reads made before it was written. Kept from
// input to input, so that its room is there already.
struct Trace {
  std::vector<std::uint8_t> output;
  std::vector<std::uint32_t> reads_at_write;
  std::uint32_t reads = 0;
  std::size_t consumed = 0;  // input bytes delivered

  void Clear() {
    output.clear();
    reads_at_write.clear();
    reads = 0;
    consumed = 0;
  }
};

// ---- The plain path: module-level state behind two plain procedures.
const std::uint8_t* plain_input = nullptr;
std::size_t plain_size = 0;
Trace* plain_trace = nullptr;
std::uint32_t plain_missing = 0;

void PlainRead(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered) {
  Require(count == 1, "the decoder asked the read procedure for more than one byte");
  if (plain_trace->consumed == plain_size && ++plain_missing > fuzz::kMissingBytes) {
    throw fuzz::Enough{};
  }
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

// A plain run for count; false when the decoder asked for one byte more than
// kMissingBytes past the end of the stream, and was stopped there.
bool RunPlain(std::int32_t count, const std::uint8_t* stream, std::size_t stream_size,
              Trace& plain) {
  plain.Clear();
  plain_input = stream;
  plain_size = stream_size;
  plain_trace = &plain;
  plain_missing = 0;
  bool finished = true;
  try {
    lzh::LzhUnpack(count, PlainRead, PlainWrite);
  } catch (const fuzz::Enough&) {
    finished = false;
  }
  plain_trace = nullptr;
  return finished;
}

// The plain run for count within the bound, and that count.
std::int32_t RunPlainWithin(std::int32_t count, const std::uint8_t* stream,
                            std::size_t stream_size, Trace& plain) {
  // Four bytes a byte is more than most streams give (a text compresses to
  // a quarter at best); a count above that is most often cut.
  if (count > 4 * static_cast<std::int64_t>(stream_size) + 64) {
    const std::int32_t within = fuzz::BoundCount(count, stream, stream_size);
    Require(RunPlain(within, stream, stream_size, plain),
            "the plain run went past the bound that the fast path found");
    return within;
  }
  const auto asked = static_cast<std::int32_t>(std::min<std::int64_t>(count, fuzz::kMaxOutput));
  const bool finished = RunPlain(asked, stream, stream_size, plain);
  if (finished && asked == count) return count;
  // The symbols finished when the run was stopped, or kMaxOutput.
  const std::int64_t bound = finished ? fuzz::kMaxOutput : static_cast<std::int64_t>(plain.output.size());
  const std::int32_t within = fuzz::CountWithin(count, bound);
  Require(RunPlain(within, stream, stream_size, plain),
          "the plain run went past the bound that it had found");
  return within;
}

// ---- The buffered path. Each buffer is a block of exactly its size, its
// bytes shown only while it is the current buffer: a look past what is
// shown, or a store past the room, runs into the block's end, and a look at
// a buffer that has been passed on runs into poisoned bytes, as a use after
// free would. There is one block per buffer size, so that buffers alternate
// between two blocks.
class Block {
 public:
  explicit Block(std::size_t size) : size_(size), bytes_(new std::uint8_t[size]) { Hide(); }
  ~Block() { ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), size_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  std::size_t size() const { return size_; }
  // The last n bytes of the block, shown; the rest hidden.
  std::uint8_t* ShowLast(std::size_t n) {
    Hide();
    ASAN_UNPOISON_MEMORY_REGION(bytes_.get() + size_ - n, n);
    return bytes_.get() + size_ - n;
  }
  void Hide() { ASAN_POISON_MEMORY_REGION(bytes_.get(), size_); }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

class FillingReader {
 public:
  FillingReader(const std::uint8_t* input, std::size_t size, std::size_t first,
                std::size_t second, std::uint32_t& reads, std::size_t& consumed)
      : input_(input), size_(size), blocks_{Block(first), Block(second)}, reads_(reads),
        consumed_(consumed) {}

  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered) {
    Require(count == 1, "the decoder asked the buffered reader for more than one byte");
    ++reads_;
    if (at_ == fill_ && !Refill()) {
      delivered = 0;
      return;
    }
    *buffer = buffer_[at_++];
    ++consumed_;
    delivered = 1;
  }

  std::size_t AheadCount() const { return fill_ - at_; }
  const std::uint8_t* Ahead() const { return buffer_ + at_; }
  void Skip(std::size_t n) {
    Require(n <= AheadCount(), "the decoder skipped more bytes than were shown");
    at_ += n;
    reads_ += static_cast<std::uint32_t>(n);
    consumed_ += n;
  }

 private:
  // Like the driver's fill: only when every byte held has been delivered,
  // and nothing (the buffer left as it is) at the end of the input. A fill
  // that comes short (the input's last) sits at the end of its block.
  bool Refill() {
    if (next_ == size_) return false;
    if (previous_ != nullptr) previous_->Hide();
    Block& block = blocks_[fills_++ % 2];
    fill_ = std::min(block.size(), size_ - next_);
    buffer_ = block.ShowLast(fill_);
    std::memcpy(buffer_, input_ + next_, fill_);
    next_ += fill_;
    at_ = 0;
    previous_ = &block;
    return true;
  }

  const std::uint8_t* input_;
  std::size_t size_;
  std::size_t next_ = 0;  // the first input byte not yet in a buffer
  Block blocks_[2];
  std::size_t fills_ = 0;
  Block* previous_ = nullptr;
  std::uint8_t* buffer_ = nullptr;
  std::size_t fill_ = 0;
  std::size_t at_ = 0;
  std::uint32_t& reads_;
  std::size_t& consumed_;
};

// Checks each byte against the plain run's as it is passed on.
class RoomWriter {
 public:
  RoomWriter(std::size_t first, std::size_t second, const Trace& plain, const std::uint32_t& reads)
      : blocks_{Block(first), Block(second)}, plain_(plain), reads_(reads) {
    NewBuffer();
  }

  // Like the driver's: a full buffer is passed on when the next byte comes.
  void operator()(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& accepted) {
    Require(count == 1, "the decoder passed the buffered writer more than one byte");
    if (used_ == block_->size()) NewBuffer();
    buffer_[used_] = *buffer;
    Keep(1);
    accepted = 1;
  }

  std::size_t RoomCount() const { return block_->size() - used_; }
  std::uint8_t* Room() { return buffer_ + used_; }
  void Took(std::size_t n) {
    Require(n <= RoomCount(), "the decoder took more room than was shown");
    Keep(n);
  }

  // The bytes passed on so far.
  std::size_t written() const { return written_; }

 private:
  void NewBuffer() {
    if (block_ != nullptr) block_->Hide();
    block_ = &blocks_[buffers_++ % 2];
    buffer_ = block_->ShowLast(block_->size());
    // A byte the decoder fails to place shows as this value.
    std::memset(buffer_, 0xA5, block_->size());
    used_ = 0;
  }

  void Keep(std::size_t n) {
    Require(n <= plain_.output.size() - written_ &&
                std::memcmp(buffer_ + used_, plain_.output.data() + written_, n) == 0,
            "buffered output differs from the plain path's");
    for (std::size_t i = 0; i < n; ++i) {
      Require(plain_.reads_at_write[written_ + i] == reads_,
              "buffered reads and writes interleave otherwise than the plain path's");
    }
    used_ += n;
    written_ += n;
  }

  Block blocks_[2];
  std::size_t buffers_ = 0;
  Block* block_ = nullptr;
  std::uint8_t* buffer_ = nullptr;
  std::size_t used_ = 0;
  std::size_t written_ = 0;
  const Trace& plain_;
  const std::uint32_t& reads_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return -1;  // not kept in the corpus
  const std::uint8_t* stream = data + 8;
  const std::size_t stream_size = size - 8;
  static Trace plain;
  const std::int32_t count = RunPlainWithin(static_cast<std::int32_t>(lzh::GetLittleEndian32(data)),
                                            stream, stream_size, plain);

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

  std::uint32_t reads = 0;
  std::size_t consumed = 0;
  FillingReader reader(stream, stream_size, BufferSize(data[4]), BufferSize(data[5]), reads,
                       consumed);
  RoomWriter writer(BufferSize(data[6]), BufferSize(data[7]), plain, reads);
  lzh::LzhUnpackWith(count, reader, writer);
  Require(writer.written() == plain.output.size(), "buffered output differs from the plain path's");
  Require(reads == plain.reads, "buffered read count differs from the plain path's");
  Require(consumed == plain.consumed,
          "buffered run consumed other input bytes than the plain path");

  static std::vector<std::uint8_t> container;
  container.resize(lzh::ContainerHeaderSize);
  lzh::PutContainerHeader(count, container.data());
  container.insert(container.end(), stream, stream + stream_size);
  static std::vector<std::uint8_t> in_memory;
  Require(lzh::ExpandContainerInMemory(container.data(), container.size(), in_memory),
          "a container was not taken as one");
  Require(in_memory == plain.output, "expansion in memory differs from the plain path's");
  return 0;
}
