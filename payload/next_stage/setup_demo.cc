// The demo next-stage setup program. The launcher expands it from "Setup.ex_"
// into "Setup.exe" and opens it in the staging folder. It writes
// "SetupDemo.log" into its working directory (so the log's place shows where
// it ran): its command line, and for each file that "Setup.lst" (read from
// the working directory) lists under [Files] whether that file is present.
// Exit code 0 when every listed file is there, 2 when one is missing, 3 when
// "Setup.lst" cannot be read, 4 when the log cannot be written.
//
// Only the C standard I/O: a static Windows build stays near 200 KB, so that
// the full-size payload can carry it extended to its next stage's size.
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The values of the key=value lines of one [section], in file order.
bool ReadSection(const char* path, const std::string& section, std::vector<std::string>* values) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  std::string text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, got);
  std::fclose(in);

  bool inside = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      inside = line.substr(1, line.size() - 2) == section;
      continue;
    }
    const auto eq = line.find('=');
    if (inside && eq != std::string::npos) values->push_back(Trim(line.substr(eq + 1)));
  }
  return true;
}

// A file that can be opened and read (a folder of that name cannot be read).
bool IsPresent(const std::string& name) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  std::fgetc(file);
  const bool readable = std::ferror(file) == 0;
  std::fclose(file);
  return readable;
}

}  // namespace

int main(int argc, char** argv) {
  std::FILE* log = std::fopen("SetupDemo.log", "wb");
  if (log == nullptr) return 4;

  std::fputs("Velmora 9 setup (demo next stage)\ncommand line:", log);
  for (int i = 0; i < argc; ++i) std::fprintf(log, " \"%s\"", argv[i]);
  std::fprintf(log, "\narguments: %d\n", argc - 1);

  std::vector<std::string> files;
  if (!ReadSection("Setup.lst", "Files", &files)) {
    std::fputs("Setup.lst: cannot be read\nresult: failed\n", log);
    std::fclose(log);
    return 3;
  }
  std::size_t missing = 0;
  for (const std::string& name : files) {
    const bool present = IsPresent(name);
    if (!present) ++missing;
    std::fprintf(log, "%s %s\n", present ? "present" : "missing", name.c_str());
  }
  std::fprintf(log, "result: %lu of %lu listed files present\n",
               static_cast<unsigned long>(files.size() - missing),
               static_cast<unsigned long>(files.size()));
  std::fclose(log);
  return missing == 0 ? 0 : 2;
}
