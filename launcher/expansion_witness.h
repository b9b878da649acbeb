// What the file driver really did when it expanded "Setup.ex_": a platform
// wrapper through which the driver runs, that checks every byte the driver
// reads of its input against the launcher's own container and keeps every
// byte it writes to its output. When the run succeeded and read nothing but
// the container's own bytes, what it wrote is the container's expansion,
// without a second decoding. When there is no memory to keep the output in,
// it vouches for nothing (and notes that memory ran out).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform_wrapper.h"

namespace launcher {

class ExpansionWitness : public platform::PlatformWrapper {
 public:
  // container: the launcher's own bytes of the input (may be empty when
  // there are none: nothing the driver reads then counts as them).
  ExpansionWitness(platform::Platform& host, const platform::Resource& container);

  // True, with the bytes written to the output in out, when the driver's run
  // ended with result 1, read exactly the container's bytes (at most the
  // look-ahead beyond them, finding the end of the file) and wrote one whole
  // output.
  bool TakeExpansion(std::int32_t result, std::vector<std::uint8_t>& out);

  platform::FileHandle OpenRead(const platform::Path& path) override;
  platform::FileHandle Create(const platform::Path& path) override;
  std::int32_t Read(platform::FileHandle file, void* buffer, std::int32_t count) override;
  std::int32_t Write(platform::FileHandle file, const void* buffer, std::int32_t count) override;
  void DeleteFile(const platform::Path& path) override;

 private:
  // Runs a step that keeps output; when it runs out of memory, the witness
  // is blind from then on.
  template <class Step>
  void Keep(Step step);

  platform::Resource container_;
  platform::FileHandle input_ = 0;
  platform::FileHandle output_ = 0;
  std::uint64_t read_ = 0;  // bytes of the input read so far
  bool foreign_ = false;    // some read was not the container's own bytes
  bool blind_ = false;      // some output could not be kept
  int inputs_ = 0;
  int outputs_ = 0;
  std::vector<std::uint8_t> written_;
};

}  // namespace launcher
