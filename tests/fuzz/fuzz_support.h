#pragma once
// Shared by the fuzz targets: a private scratch directory for the files the
// readers open, the header line that some inputs begin with, and the rule
// that a reader may only end normally or with its own stop (status 1);
// anything else aborts, which libFuzzer reports.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run_stop.h"

// `name` in a directory of this process, removed at exit.
std::string ScratchFile(const std::string& name);

// An input whose first line is a header of fields separated by blanks, which
// set up the read, followed by the text to read.
struct HeaderedInput {
  std::vector<std::string> fields;
  std::string text;
};
// False when the input holds no line end.
bool SplitHeader(const uint8_t* data, size_t size, HeaderedInput& input);
// Field i as an integer brought into lo..hi; `absent` when there is no such
// field or it is not a number.
int32_t HeaderInt(const HeaderedInput& input, size_t i, int32_t lo, int32_t hi, int32_t absent);

// Prints the message and aborts: a finding.
[[noreturn]] void Finding(const std::string& message);

// Runs the reader; true when it returned, false after RunStop{1}. Any other
// stop status is a finding; other exceptions leave the target uncaught,
// which libFuzzer reports too.
template <class Read>
bool ReadsThrough(Read&& read) {
  try {
    read();
  } catch (const RunStop& stop) {
    if (stop.status != 1) Finding("a reader stopped with status " + std::to_string(stop.status));
    return false;
  }
  return true;
}
