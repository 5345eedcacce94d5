#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The longest file name that the programs take, from the command line or
// an input file. A longer one is refused rather than cut: a cut name may
// lead to another file.
inline constexpr size_t kMaxNameLength = 999;

// True when a file of that name exists (a directory does not count).
bool FileExists(const std::string& name);

// True when both names exist and lead to the same file as the system
// resolves them (links followed, "." and ".." taken): the same device and
// file number. A name that leads to no file is no other file.
bool SameFile(const std::string& a, const std::string& b);

// A file opened for reading from its start; a failed open is reported as an
// untested failure naming the unit and the file. Closed when the object
// ends, on every way out of the reader.
class InputFile {
 public:
  InputFile(const std::string& name, int unit);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::FILE* Stream() const { return stream_; }
  // The file's size in bytes, or -1 when it is not a regular file.
  int64_t SizeBytes() const;

 private:
  std::FILE* stream_;
};
