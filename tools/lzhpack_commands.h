// The commands of the lzhpack tool. Each throws ToolError (or a failure of
// the codec) with a one-line message and leaves no output behind then, but
// for what a stream (standard output, a device, a FIFO) has already taken.
#pragma once

#include <cstdint>
#include <string>

namespace lzhpack {

struct Options {
  bool best = false;   // compress: the slower, closer parse
  bool force = false;  // compressed data to or from a terminal
};

void Compress(const std::string& in, const std::string& out, const Options& options);

// Expands a container, refusing one that is not well formed.
void Expand(const std::string& in, const std::string& out, const Options& options);

// Decodes a container as Expand does, writing nothing; returns the size it
// expands to.
std::int32_t Test(const std::string& in, const Options& options);

}  // namespace lzhpack
