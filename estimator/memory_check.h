#pragma once
#include <cstdint>
#include <functional>

#include "estimator_state.h"

// Source-frequency class steps at the start; the source-frequency step
// doubles them (and extends the log-gamma table itself) when it must.
inline constexpr int32_t kInitialNumClass = 100;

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
// integer. Reads lg at indices up to Y.
int32_t TransCellEstimate(int32_t Y, int32_t Model, double m, const LogGammaTable& lg);

// The step of the descending search for a TwoMaxNe whose matrix fits:
// about 2% of it, at least 2 and at most 500.
int32_t MemoryStep(int32_t two_max_ne);

// Tests whether the transition matrix for TwoMaxNe fits; when it does not,
// lowers TwoMaxNe and MaxNe to the first candidate of the descending search
// that fits, writes the message on console.master and waits 4 seconds.
void MemoryCheck(Params& params, const LogGammaTable& lg, const MemoryProbe& probe,
                 Console& console);

// The last stage of ReadInput: the likelihood constants, the log-gamma
// table (up to the largest gene count, TwoMaxNe and the starting class
// count) and the memory check.
void InitialiseLikelihood(Params& params, const AlleleTables& tables, LogGammaTable& lg,
                          Console& console);
void InitialiseLikelihood(Params& params, const AlleleTables& tables, LogGammaTable& lg,
                          Console& console, const MemoryProbe& probe);
