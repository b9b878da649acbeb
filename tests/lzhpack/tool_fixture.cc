// The lzhpack tool test fixture: folders, runs and whole files.
#include "tests/lzhpack/tool_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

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

namespace {

void RemoveAll(const fs::path& path) {
  std::error_code ec;
  // Read-only folders inside do not stop the removal.
  for (const auto& entry : fs::recursive_directory_iterator(path, ec)) {
    if (entry.is_directory(ec)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

}  // namespace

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

int ToolTest::Run(const std::string& arguments) {
  std::string tool = LZHPACK_PATH;
#ifdef _WIN32
  for (char& c : tool) {
    if (c == '/') c = '\\';
  }
  const std::string cd = "cd /d \"";
#else
  const std::string cd = "cd \"";
#endif
  const std::string command = cd + dir_.string() + "\" && \"" + tool + "\" " + arguments + " 2> stderr";
  const int status = std::system(command.c_str());
#ifdef _WIN32
  return status;
#else
  return (status >> 8) & 0xFF;  // the exit status of a normally ended shell
#endif
}

std::string ToolTest::Stderr() const {
  std::string text = Text(Path("stderr"));
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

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
  const int status = std::system(command.c_str());
  return (status >> 8) & 0xFF;
}

}  // namespace lzhpack_test
