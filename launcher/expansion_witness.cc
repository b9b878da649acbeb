// ExpansionWitness: every call passes on to the host unchanged; reads of the
// input and writes to the output are looked at on the way. Keeping the output
// needs memory: when there is none, the witness notes that memory ran out and
// vouches for nothing, and the driver's run goes on as it would without it.
#include "launcher/expansion_witness.h"

#include <cstring>
#include <new>

#include "lzh/container.h"
#include "lzh/stream_end.h"
#include "platform/out_of_memory.h"

namespace launcher {

ExpansionWitness::ExpansionWitness(platform::Platform& host, const platform::Resource& container)
    : PlatformWrapper(&host), container_(container) {}

template <class Step>
void ExpansionWitness::Keep(Step step) {
  if (blind_) return;
  try {
    step();
  } catch (const std::bad_alloc&) {
    platform::NoteOutOfMemory();
    blind_ = true;
    written_.clear();
  }
}

platform::FileHandle ExpansionWitness::Create(const platform::Path& path) {
  const platform::FileHandle file = PlatformWrapper::Create(path);
  if (file > 0) {
    output_ = file;
    written_.clear();
    // Room for the whole output at once, so that keeping it never grows by
    // copying.
    if (container_.size >= lzh::ContainerHeaderSize) {
      Keep([&] { written_.reserve(lzh::OutputRoomOf(container_.data, container_.size)); });
    }
    ++outputs_;
  }
  return file;
}

bool ExpansionWitness::TakeExpansion(std::int32_t result, std::vector<std::uint8_t>& out) {
  // A read that found the end of the file before the container's end has
  // already counted as foreign; one that found more bytes after it too.
  const bool whole =
      result == 1 && !foreign_ && !blind_ && inputs_ == 1 && outputs_ == 1 && output_ > 0;
  out.clear();
  if (whole) out.swap(written_);
  written_.clear();
  return whole;
}

platform::FileHandle ExpansionWitness::OpenRead(const platform::Path& path) {
  const platform::FileHandle file = PlatformWrapper::OpenRead(path);
  if (file > 0) {
    input_ = file;
    read_ = 0;
    ++inputs_;
  }
  return file;
}

std::int32_t ExpansionWitness::Read(platform::FileHandle file, void* buffer, std::int32_t count) {
  const std::int32_t got = PlatformWrapper::Read(file, buffer, count);
  if (file != input_ || input_ <= 0) return got;
  if (got < 0) {
    foreign_ = true;
  } else if (got == 0) {
    // The end of the file: fine only where the container ends too.
    if (read_ != container_.size) foreign_ = true;
  } else {
    const auto n = static_cast<std::uint64_t>(got);
    if (read_ + n > container_.size ||
        std::memcmp(buffer, container_.data + read_, static_cast<std::size_t>(n)) != 0) {
      foreign_ = true;
    }
    read_ += n;
  }
  return got;
}

std::int32_t ExpansionWitness::Write(platform::FileHandle file, const void* buffer,
                                     std::int32_t count) {
  const std::int32_t put = PlatformWrapper::Write(file, buffer, count);
  if (file == output_ && output_ > 0 && put > 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    Keep([&] { written_.insert(written_.end(), bytes, bytes + put); });
  }
  return put;
}

void ExpansionWitness::DeleteFile(const platform::Path& path) {
  PlatformWrapper::DeleteFile(path);
  output_ = 0;  // whatever was written is gone
  written_.clear();
}

}  // namespace launcher
