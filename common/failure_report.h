#pragma once
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

// Exit statuses of the failures that the programs do not test themselves.
enum FailureNumber {
  kCloseFailure = 28,
  kOpenFailure = 30,
  kWriteFailure = 38,
  kMemoryFailure = 41,
  kInternalFailure = 70,
};

inline constexpr int kStandardOutputUnit = 6;

// Run by the failure reports just before they end the program, when no
// destructor runs: output files not yet complete are discarded there.
void SetFailureCleanup(void (*cleanup)());

// Writes "error during <operation>, unit <unit>, file <file>" on standard
// error and ends the program with the failure's number as exit status.
[[noreturn]] void ReportFileFailure(FailureNumber number, int unit, const std::string& file);

// Flushes standard output; when a write to it failed (a full disk, a closed
// terminal), the lost lines are reported as a failed write of unit 6.
void CheckStandardOutput();

// Writes "insufficient virtual memory" on standard error and exits with 41.
[[noreturn]] void ReportMemoryFailure();

// An exception that reached the top of a program: a failed memory request
// (bad_alloc, or length_error for a vector asked for more than it can hold)
// gives the memory report; any other writes "internal error: " and its text
// on standard error and exits with 70. Screen output is flushed first.
[[noreturn]] void ReportUncaughtException(const std::exception& e);

// The two ways the programs meet a memory request. A request they do not
// test themselves ends the run with the memory report; a tested request
// tells its caller, which then writes its own message. A vector asked for
// more than it can hold (length_error) counts as a failed request too.
template <class Allocate>
void UntestedAllocation(Allocate&& allocate) {
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    ReportMemoryFailure();
  } catch (const std::length_error&) {
    ReportMemoryFailure();
  }
}

template <class Allocate>
[[nodiscard]] bool TestedAllocation(Allocate&& allocate) {
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}
