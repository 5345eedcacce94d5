#pragma once
#include <cstdint>
#include <functional>

#include "estimator_state.h"
#include "parallel_context.h"

// How the memory check meets the machine: whether `count` doubles can be
// allocated (the test array is released at once), and the pause after its
// message. Tests replace both.
struct MemoryProbe {
  std::function<bool(int64_t count)> TryAllocate;
  std::function<void(int32_t seconds)> Wait;
};

// The real allocator and WaitWallSeconds.
MemoryProbe SystemMemoryProbe();

// The step of the descending search for a TwoMaxNe whose matrix fits:
// about 2% of it, at least 2 and at most 500.
int32_t MemoryStep(int32_t two_max_ne);

// Tests whether the transition matrix for TwoMaxNe fits; when it does not,
// on this process or any other, lowers TwoMaxNe and MaxNe to the smallest
// over the processes of the first candidate of the descending search that
// fits, writes the message with it on console.master and waits 4 seconds.
// It needs no log-gamma table, only the table's shift.
void MemoryCheck(Params& params, double gamma_shift, const MemoryProbe& probe,
                 ParallelContext& par, Console& console);
