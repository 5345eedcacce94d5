#pragma once
// Small helpers shared by the tests: a scratch directory per test and whole
// files as text.
#include <string>

// A fresh empty directory, removed with its contents when the object ends.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A build with the address sanitizer, whose shadow memory does not fit under
// a capped address space: tests that cap it are skipped there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
bool FileExistsForTest(const std::string& path);

// A path of exactly `length` characters below the folder `base`: folders
// of at most 200-character names, made here, then a last name, not made,
// of `last` repeated. `length` must leave room for a last name of 1 to 200.
std::string MakeLongPath(const std::string& base, size_t length, char last = 'f');
