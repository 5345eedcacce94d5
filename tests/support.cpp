/*
 * Gives each test a directory that is removed with its contents when the object ends, reads and
 * writes whole files byte for byte, and builds paths of an exact length from nested folders of up
 * to 200-character names.
 */
#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so the buffer then holds the created
  // directory's name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExistsForTest(const std::string& path) { return std::filesystem::exists(path); }

std::string MakeLongPath(const std::string& base, size_t length, char last) {
  constexpr size_t kPart = 200;
  std::string path = base;
  // Each step adds a slash and a name; the last step's name is the file's.
  while (length > path.size() + 1 + kPart) {
    const size_t room = length - path.size() - 1;
    // Subtracting 2 from room leaves at least one character for the last name. With a base of 10
    // characters and a length of 500, two 200-character folders bring the path to 412 characters,
    // and the last name is 87 characters.
    path += "/" + std::string(std::min(kPart, room - 2), 'd');
    std::filesystem::create_directory(path);
  }
  if (length < path.size() + 2) throw std::runtime_error("no room for a last name");
  return path + "/" + std::string(length - path.size() - 1, last);
}
