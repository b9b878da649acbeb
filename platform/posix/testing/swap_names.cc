// A test helper that races the launcher: swaps a name with each of its
// partners in turn, atomically (renameat2 with RENAME_EXCHANGE), over and
// over, until the stop file appears or the time is up; then writes the
// number of swaps made into the done file.
//
//   swap_names NAME STOP_FILE DONE_FILE SECONDS PARTNER...
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: swap_names NAME STOP_FILE DONE_FILE SECONDS PARTNER...\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::string stop = argv[2];
  const std::string done = argv[3];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
  const std::vector<std::string> partners(argv + 5, argv + argc);
  long swaps = 0;
  for (std::size_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
    if (i % 64 == 0 && std::ifstream(stop).good()) break;
    const std::string& partner = partners[i % partners.size()];
    if (renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, partner.c_str(), RENAME_EXCHANGE) == 0) {
      ++swaps;
    }
  }
  std::ofstream(done) << swaps << "\n";
  return 0;
}
