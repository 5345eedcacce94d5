/*
 * Helpers shared by the fuzz targets: file paths in one scratch directory made on first use, an
 * input split at its first line end into blank-separated header fields and the remaining text,
 * header fields read as clamped integers, and findings printed before aborting.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support.h"

// A small quarantine: freed blocks are reused soon, instead of every run
// touching fresh pages (the readers' 64 KiB buffers made runs ten times
// slower).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

std::string ScratchFile(const std::string& name) {
  // A function-local static, so the directory is made once per process on the first call and
  // reused by every later one.
  static const ScratchDir dir;
  return dir.File(name);
}

bool SplitHeader(const uint8_t* data, size_t size, HeaderedInput& input) {
  const void* end = std::memchr(data, '\n', size);
  if (end == nullptr) return false;
  // The header is the bytes before the '\n'. For "3 b\nxy" the fields are {"3","b"} and the text
  // is "xy".
  const size_t line = static_cast<size_t>(static_cast<const uint8_t*>(end) - data);
  std::istringstream header(std::string(reinterpret_cast<const char*>(data), line));
  input.fields.clear();
  for (std::string field; header >> field;) input.fields.push_back(field);
  input.text.assign(reinterpret_cast<const char*>(data) + line + 1, size - line - 1);
  return true;
}

int32_t HeaderInt(const HeaderedInput& input, size_t i, int32_t lo, int32_t hi, int32_t absent) {
  if (i >= input.fields.size()) return absent;
  char* end = nullptr;
  const long long v = std::strtoll(input.fields[i].c_str(), &end, 10);
  // A field with no digits or with trailing characters, such as "12x", counts as absent rather
  // than as 12.
  if (end == input.fields[i].c_str() || *end != '\0') return absent;
  // The value is clamped while still a long long, so "99999999999" with hi 4095 gives 4095 instead
  // of a wrapped int32.
  return static_cast<int32_t>(std::clamp<long long>(v, lo, hi));
}

void Finding(const std::string& message) {
  std::fprintf(stderr, "FINDING: %s\n", message.c_str());
  // The message is flushed so it reaches stderr before abort ends the process.
  std::fflush(stderr);
  std::abort();
}
