// A next stage for the tests of runs that meet (two launchers at once, a
// launcher while an earlier next stage still works). At its start it reads
// every staged payload file and "Setup.exe" from its working directory and
// compares each with the expected bytes; then, for a while, it keeps the
// files open and reads them again and again, through the same open files
// and by name, as a next stage that is still at work would. It writes one line into a file of its own in
// a log folder: "ok" or the files that were wrong ("torn <name> <size> of
// <expected size>" or "missing <name>"), and when ("start" or "later").
//
// Environment (the launcher passes its own on): CHECK_EXPECTED, a folder
// with the expected files under their staged names; CHECK_LOG, the log
// folder; CHECK_HOLD_MS, how long to keep looking (default 0: only the
// look at the start). Only the C++ standard library, so that it builds for both hosts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher/manifest.h"

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool ReadAll(std::FILE* file, std::string* bytes) {
  bytes->clear();
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
  return std::ferror(file) == 0;
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const bool read = ReadAll(file, bytes);
  std::fclose(file);
  return read;
}

struct Staged {
  std::string name;
  std::string expected;
  std::FILE* open = nullptr;
};

// Appends to problems what is wrong with one file's bytes.
void Judge(const Staged& file, bool found, const std::string& bytes, const char* when,
           std::string* problems) {
  if (!found) {
    *problems += std::string(" ") + when + ": missing " + file.name + ";";
  } else if (bytes != file.expected) {
    *problems += std::string(" ") + when + ": torn " + file.name + " " +
                 std::to_string(bytes.size()) + " of " + std::to_string(file.expected.size()) +
                 ";";
  }
}

}  // namespace

int main() {
  const std::string expected_dir = Environment("CHECK_EXPECTED");
  const std::string log_dir = Environment("CHECK_LOG");
  const int hold_ms = std::atoi(Environment("CHECK_HOLD_MS").c_str());
  if (expected_dir.empty() || log_dir.empty()) return 3;

  std::vector<Staged> files;
  for (const launcher::PayloadRow& row : launcher::PayloadManifest) files.push_back({row.FileName, {}, nullptr});
  files.push_back({launcher::kSetupProgramName, {}, nullptr});

  std::string problems;
  std::string bytes;
  for (Staged& file : files) {
    if (!ReadFile(expected_dir + "/" + file.name, &file.expected)) return 3;
    file.open = std::fopen(file.name.c_str(), "rb");
    Judge(file, file.open != nullptr && ReadAll(file.open, &bytes), bytes, "start", &problems);
  }
  // Looks again and again while it holds the files, as a next stage at work
  // reads them; each kind of fault is told once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(hold_ms);
  std::set<std::string> told;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (Staged& file : files) {
      std::string later;
      if (file.open != nullptr) Judge(file, ReadAll(file.open, &bytes), bytes, "later", &later);
      Judge(file, ReadFile(file.name, &bytes), bytes, "later by name", &later);
      if (!later.empty() && told.insert(file.name).second) problems += later;
    }
  }
  for (Staged& file : files) {
    if (file.open != nullptr) std::fclose(file.open);
  }

  std::random_device random;
  const std::string log = log_dir + "/" + std::to_string(random()) + "-" +
                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                          ".log";
  std::FILE* out = std::fopen(log.c_str(), "wb");
  if (out == nullptr) return 4;
  const std::string line = (problems.empty() ? std::string("ok") : "wrong:" + problems) + "\n";
  std::fwrite(line.data(), 1, line.size(), out);
  std::fclose(out);
  return problems.empty() ? 0 : 2;
}
