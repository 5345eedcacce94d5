#pragma once
#include <cstdint>
#include <functional>

#include "estimator_state.h"
#include "log_gamma.h"

// How the memory check meets the machine: whether `count` doubles can be
// allocated (the test array is released at once), and the pause after its
// message. Tests replace both.
struct MemoryProbe {
  std::function<bool(int64_t count)> TryAllocate;
  std::function<void(int32_t seconds)> Wait;
};

// The real allocator and WaitWallSeconds.
MemoryProbe SystemMemoryProbe();

// Estimated non-zero entries of the one-generation transition matrix for Y
// gene copies (m read only when Model is 1); -1 when too many for an
// integer. Reads lg at indices up to Y when Y is at most 10^6; above, the
// band comes from a closed form and no entry is read.
int32_t TransCellEstimate(int32_t Y, int32_t Model, double m, const LogGammaTable& lg);

// The same estimate with the log-gamma values evaluated by the table's rule
// for the given shift, so that no table is needed.
int32_t TransCellEstimate(int32_t Y, int32_t Model, double m, double gamma_shift);

// Y rows times the band of source states (around the centre, for Y above
// 500) whose log-probability lies within 2 LogProbCut of the centre's, as
// the estimate counts it before its scaling and model factor.
double TransBandCells(int32_t Y, double gamma_shift);

// The step of the descending search for a TwoMaxNe whose matrix fits:
// about 2% of it, at least 2 and at most 500.
int32_t MemoryStep(int32_t two_max_ne);

// Tests whether the transition matrix for TwoMaxNe fits; when it does not,
// lowers TwoMaxNe and MaxNe to the first candidate of the descending search
// that fits, writes the message on console.master and waits 4 seconds. It
// needs no log-gamma table, only the table's shift.
void MemoryCheck(Params& params, double gamma_shift, const MemoryProbe& probe,
                 Console& console);
