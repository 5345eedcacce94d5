#include "memory_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "int_text.h"
#include "transition_cells.h"
#include "wall_clock.h"

namespace {
// Largest estimate that the check tries to allocate.
constexpr int32_t kMaxTestCells = 199999999;
// The migration rate at which the largest matrix is estimated.
constexpr double kCheckMigration = 0.1;
// The search's step and the lowered MaxNe are single-precision products of
// the count converted to single precision, rounded halves away from zero;
// the fraction used is the single-precision 0.02 (0.019999999552965164).
constexpr float kStepFraction = 0.02f;
constexpr int32_t kMinStep = 2;
constexpr int32_t kMaxStep = 500;

bool AllocateAndRelease(int64_t count) {
  // The volatile handle keeps the compiler from dropping the allocation.
  void* volatile block = std::malloc(static_cast<size_t>(count) * sizeof(double));
  if (block == nullptr) return false;
  std::free(block);
  return true;
}

std::string MemoryMessage(int32_t old_max_ne, int32_t new_max_ne) {
  const char nl = kNewLine;
  return "The maximum value of Ne set in your data is: " + IntToText(old_max_ne) + nl +
         "  which is too large that your computer may have not enough RAM to run the program. " +
         nl + "  The suggested maximum value of Ne is:" + IntToText(new_max_ne) + nl + nl +
         "The program will run with this maximum value of Ne. However, " + nl +
         "  if memory problem still exists in the run, please set maximum value of Ne" + nl +
         "  in your data input to 90% of the value suggested, and re-run the program" + nl;
}
}  // namespace

MemoryProbe SystemMemoryProbe() { return MemoryProbe{AllocateAndRelease, WaitWallSeconds}; }

int32_t MemoryStep(int32_t two_max_ne) {
  const int32_t w =
      static_cast<int32_t>(std::round(static_cast<float>(two_max_ne) * kStepFraction));
  return std::min(std::max(w, kMinStep), kMaxStep);
}

void MemoryCheck(Params& params, double gamma_shift, const MemoryProbe& probe,
                 ParallelContext& par, Console& console) {
  auto fits = [&](int32_t y) {
    const int32_t cells = TransCellEstimate(y, params.Model, kCheckMigration, gamma_shift);
    return cells >= 1 && cells <= kMaxTestCells && probe.TryAllocate(int64_t{cells} + 1);
  };
  // This process's candidate; kNoLimit when TwoMaxNe fits (TwoMaxNe, twice
  // MaximumNe, is even and never reaches it).
  constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();
  int32_t y = kNoLimit;
  if (!fits(params.TwoMaxNe)) {
    const int32_t w = MemoryStep(params.TwoMaxNe);
    y = params.TwoMaxNe;
    while (y >= 2 && !fits(y)) y -= w;
  }
  // The smallest over the processes, so that their search bounds and random
  // starts are one.
  y = par.AllReduceMin(y);
  if (y == kNoLimit) return;
  // With no candidate left, y is below 2 and no pair of parameters is valid;
  // the search for a starting point reports that.
  const int32_t new_max_ne = static_cast<int32_t>(std::round(static_cast<float>(y) * 0.5f));
  console.master.EmptyLine();
  console.master.Record(MemoryMessage(params.TwoMaxNe / 2, new_max_ne));
  probe.Wait(4);
  params.TwoMaxNe = y;
  params.MaxNe = new_max_ne;
}
