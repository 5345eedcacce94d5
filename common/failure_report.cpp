#include "failure_report.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char* OperationName(FailureNumber number) {
  switch (number) {
    case kCloseFailure: return "close";
    case kOpenFailure: return "open";
    case kWriteFailure: return "write";
    default: return "file operation";
  }
}
}  // namespace

void ReportFileFailure(FailureNumber number, int unit, const std::string& file) {
  std::fflush(stdout);
  std::fprintf(stderr, "error during %s, unit %d, file %s\n", OperationName(number), unit,
               file.c_str());
  std::fflush(stderr);
  std::_Exit(number);
}

void ReportMemoryFailure() {
  std::fflush(stdout);
  std::fputs("insufficient virtual memory\n", stderr);
  std::fflush(stderr);
  std::_Exit(kMemoryFailure);
}

void ReportUncaughtException(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
      dynamic_cast<const std::length_error*>(&e) != nullptr) {
    ReportMemoryFailure();
  }
  std::fflush(stdout);
  std::fprintf(stderr, "internal error: %s\n", e.what());
  std::fflush(stderr);
  std::_Exit(kInternalFailure);
}
