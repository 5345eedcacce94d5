/*
 * Ends the program on failures it does not handle itself. The report functions flush standard
 * output first, so screen lines come before the message, then write one line on standard error and
 * leave through _Exit with the failure number, which skips every destructor and atexit handler.
 * The file and memory reports first run the registered cleanup; the plain internal-error path does
 * not.
 */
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

void (*failure_cleanup)() = nullptr;

void CleanUpBeforeTheEnd() {
  if (failure_cleanup != nullptr) failure_cleanup();
}
}  // namespace

void SetFailureCleanup(void (*cleanup)()) { failure_cleanup = cleanup; }

void ReportFileFailure(FailureNumber number, int unit, const std::string& file) {
  CleanUpBeforeTheEnd();
  std::fflush(stdout);
  std::fprintf(stderr, "error during %s, unit %d, file %s\n", OperationName(number), unit,
               file.c_str());
  std::fflush(stderr);
  std::_Exit(number);
}

void CheckStandardOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    ReportFileFailure(kWriteFailure, kStandardOutputUnit, "standard output");
  }
}

void ReportMemoryFailure() {
  CleanUpBeforeTheEnd();
  std::fflush(stdout);
  std::fputs("insufficient virtual memory\n", stderr);
  std::fflush(stderr);
  std::_Exit(kMemoryFailure);
}

void ReportUncaughtException(const std::exception& e) {
  // A memory exception goes to ReportMemoryFailure, which never returns, so it exits with 41 and
  // not 70.
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
      dynamic_cast<const std::length_error*>(&e) != nullptr) {
    ReportMemoryFailure();
  }
  std::fflush(stdout);
  std::fprintf(stderr, "internal error: %s\n", e.what());
  std::fflush(stderr);
  std::_Exit(kInternalFailure);
}
