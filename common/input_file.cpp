/*
 * Answers questions about files by name through stat, and opens an input file for binary reading,
 * reporting a failed open with its unit and name.
 */
#include "input_file.h"

#include <sys/stat.h>

#include "failure_report.h"

bool FileExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (a.empty() || b.empty() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  // Two names are one file when device and file number match, whatever path led there.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

InputFile::InputFile(const std::string& name, int unit)
    : stream_(std::fopen(name.c_str(), "rb")) {
  if (stream_ == nullptr) ReportFileFailure(kOpenFailure, unit, name);
}

InputFile::~InputFile() { std::fclose(stream_); }

int64_t InputFile::SizeBytes() const {
  struct stat st {};
  // Measured on the open descriptor; a pipe or device has no meaningful size, so it gives -1.
  if (fstat(fileno(stream_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}
