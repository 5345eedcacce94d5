#include "error_stop.h"

#include "run_stop.h"
#include "wall_clock.h"

namespace {
std::string WithoutTrailingBlanks(const std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}
}  // namespace

void SimConsole::PauseTwoSeconds() { WaitWallSeconds(2); }

void ErrorStop(const std::string& msg, const std::string& routine, SimConsole& console) {
  Channel& out = console.screen;
  out.EmptyLine();
  // A line feed inside the message is a bare one: it starts a new screen line.
  out.Record(WithoutTrailingBlanks(msg));
  out.EmptyLine();
  out.Record("Program stopped in subroutine " + WithoutTrailingBlanks(routine));
  out.Flush();
  if (console.pause) console.pause();
  throw RunStop{1};
}
