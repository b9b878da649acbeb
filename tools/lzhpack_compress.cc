// lzhpack compress: the whole input in memory (its size leads the
// container), the container written to the output as it is made. The output
// is prepared before the input is read, so that a wrong output is refused
// before any work.
#include <cstdint>
#include <new>
#include <stdexcept>

#include "lzh/container.h"
#include "packer/container_writer.h"
#include "tools/lzhpack_commands.h"
#include "tools/lzhpack_io.h"
#include "tools/lzhpack_progress.h"

namespace lzhpack {

void Compress(const std::string& in, const std::string& out, const Options& options) {
  Input input(in, /*compressed=*/false, options.force);
  Output output(out, input, /*compressed=*/true, options.force);
  const std::vector<std::uint8_t> data =
      ReadWholeInput(input, static_cast<std::uint64_t>(lzh::MaxDeclaredSize));
  ProgressBar bar("compressing", data.size());
  lzh::WriterOptions writer;
  writer.mode = options.best ? lzh::WriterMode::Best : lzh::WriterMode::Lazy;
  writer.progress = [&bar](std::size_t done) { bar.Update(done); };
  try {
    lzh::WriteContainer(
        data.data(), data.size(),
        [&output](const std::uint8_t* bytes, std::size_t count) { output.Write(bytes, count); },
        writer);
  } catch (const std::bad_alloc&) {
    throw ToolError("cannot compress " + input.Label() + ": out of memory");
  }
  bar.Finish();
  output.Commit();
}

}  // namespace lzhpack
