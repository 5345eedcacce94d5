#pragma once
// The simulator's screen and its one way of stopping on a failure it finds.
#include <functional>
#include <string>

#include "record_output.h"

struct SimConsole {
  Channel screen = Channel::Screen(stdout);
  // ErrorStop's pause, so that the message stays readable when the console
  // window closes with the program; tests replace it.
  std::function<void()> pause = PauseTwoSeconds;

  static void PauseTwoSeconds();
};

// Writes an empty line, `msg`, an empty line and "Program stopped in
// subroutine <routine>", pauses and stops the run with status 1.
[[noreturn]] void ErrorStop(const std::string& msg, const std::string& routine,
                            SimConsole& console);
