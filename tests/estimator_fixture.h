#pragma once
// Runs an estimator step with its screen captured, and reports how it ended.
#include <functional>
#include <string>

#include "estimator_state.h"
#include "run_stop.h"

struct CapturedRun {
  std::string master;  // lines only the master writes
  std::string all;     // lines every process writes
  int status = -1;     // RunStop status, or -1 when the step returned
};

inline CapturedRun CaptureRun(const std::function<void(Console&)>& step) {
  CapturedRun run;
  Console console{Channel::Memory(&run.master), Channel::Memory(&run.all)};
  try {
    step(console);
  } catch (const RunStop& stop) {
    run.status = stop.status;
  }
  return run;
}

// Text lines joined by the record end.
inline std::string Records(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}
