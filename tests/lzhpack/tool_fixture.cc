// The lzhpack tool test fixture: folders, runs and whole files.
#include "tests/lzhpack/tool_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#ifdef _WIN32
#include "platform/win32/testing/child_process.h"
#endif

namespace lzhpack_test {

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Text(const fs::path& path) {
  const Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

std::string TextLines(const fs::path& path) {
  std::string text = Text(path);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

namespace {

void RemoveAll(const fs::path& path) {
  std::error_code ec;
  // Read-only folders inside do not stop the removal.
  for (const auto& entry : fs::recursive_directory_iterator(path, ec)) {
    if (entry.is_directory(ec)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

#ifdef _WIN32
constexpr unsigned kRunTimeoutMs = 180000;

// The words of an argument string as a shell splits them: blanks separate,
// double quotes group (and go); "<", ">" and ">>" stand alone.
std::vector<std::string> ShellWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}
#endif

// The exit status of a shell command. A shell that could not be started
// at all (no process left) is tried again a few times.
int ExitStatus(const std::string& command) {
  int status = -1;
  for (int attempt = 1; attempt <= 5 && status == -1; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(std::chrono::milliseconds(250 << attempt));
    status = std::system(command.c_str());
  }
  if (status == -1) throw CouldNotStart("no shell could be started for: " + command);
  return (status >> 8) & 0xFF;  // the exit status of a normally ended shell
}

}  // namespace

CouldNotStart::CouldNotStart(const std::string& why)
    : std::runtime_error("could not start a process, a failure of the machine and not of "
                         "lzhpack: " + why) {}

void ToolTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string("lzhpack_tool_test_") + info->name();
  dir_ = fs::current_path() / name;
  aux_ = fs::current_path() / (name + "_aux");
  RemoveAll(dir_);
  RemoveAll(aux_);
  fs::create_directories(dir_);
  fs::create_directories(aux_);
}

void ToolTest::TearDown() {
  RemoveAll(dir_);
  RemoveAll(aux_);
}

#ifdef _WIN32
// Under wine, a shell between would be one more process start that a busy
// machine can refuse: the tool is started itself, its redirections done here.
int ToolTest::Run(const std::string& arguments) {
  platform_testing::ChildCommand command;
  command.program = fs::path(LZHPACK_PATH).make_preferred().string();
  command.folder = dir_.string();
  command.error = "stderr";
  const std::vector<std::string> words = ShellWords(arguments);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool redirection = word == "<" || word == ">" || word == ">>";
    if (redirection && i + 1 < words.size()) {
      const std::string& file = words[++i];
      if (word == "<") command.input = file;
      if (word != "<") command.output = file;
      command.append_output = word == ">>";
    } else {
      command.arguments.push_back(word);
    }
  }
  const platform_testing::ChildOutcome outcome = platform_testing::RunChild(command, kRunTimeoutMs);
  if (!outcome.started) throw CouldNotStart(outcome.failure);
  if (!outcome.ended) {
    ADD_FAILURE() << "lzhpack " << arguments << ": " << outcome.failure;
    return -1;
  }
  return outcome.exit_code;
}
#else
int ToolTest::Run(const std::string& arguments) {
  const std::string command =
      "cd \"" + dir_.string() + "\" && \"" LZHPACK_PATH "\" " + arguments + " 2> stderr";
  return ExitStatus(command);
}
#endif

std::string ToolTest::Stderr() const { return TextLines(Path("stderr")); }

std::vector<std::string> ToolTest::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string n = entry.path().filename().string();
    if (n != "stderr") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int ToolTest::Shell(const std::string& script) {
  WriteFile(Aux("script.sh"), Bytes(script.begin(), script.end()));
  const std::string command = "cd \"" + dir_.string() + "\" && LZHPACK=\"" + LZHPACK_PATH +
                              "\" AUX=\"" + aux_.string() + "\" bash \"" +
                              Aux("script.sh").string() + "\"";
  return ExitStatus(command);
}

}  // namespace lzhpack_test
