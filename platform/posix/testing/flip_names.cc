// A test helper that races the launcher from another user's side: makes and
// removes each name in turn (a folder anyone may write into), over and over,
// until the stop file appears or the time is up; then writes the number of
// folders it made into the done file.
//
//   flip_names STOP_FILE DONE_FILE SECONDS NAME...
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: flip_names STOP_FILE DONE_FILE SECONDS NAME...\n");
    return 2;
  }
  const std::string stop = argv[1];
  const std::string done = argv[2];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
  const std::vector<std::string> names(argv + 4, argv + argc);
  long made = 0;
  for (std::size_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
    if (i % 64 == 0 && std::ifstream(stop).good()) break;
    const std::string& name = names[i % names.size()];
    if (mkdir(name.c_str(), 0777) == 0) {
      ++made;
      rmdir(name.c_str());
    }
  }
  std::ofstream(done) << made << "\n";
  return 0;
}
