#pragma once
#include <string>

// Exit statuses of the failures that the programs do not test themselves.
enum FailureNumber {
  kCloseFailure = 28,
  kOpenFailure = 30,
  kWriteFailure = 38,
  kMemoryFailure = 41,
};

// Writes "error during <operation>, unit <unit>, file <file>" on standard
// error and ends the program with the failure's number as exit status.
[[noreturn]] void ReportFileFailure(FailureNumber number, int unit, const std::string& file);

// Writes "insufficient virtual memory" on standard error and exits with 41.
[[noreturn]] void ReportMemoryFailure();
