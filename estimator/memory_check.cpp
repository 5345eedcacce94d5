#include "memory_check.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "int_text.h"
#include "log_gamma.h"
#include "wall_clock.h"

namespace {
// Largest estimate that the check tries to allocate.
constexpr int32_t kMaxTestCells = 199999999;
// The estimate saturates here.
constexpr double kCellLimit = 2147483646.0;
// The migration rate at which the largest matrix is estimated.
constexpr double kCheckMigration = 0.1;

bool AllocateAndRelease(int64_t count) {
  // The volatile handle keeps the compiler from dropping the allocation.
  void* volatile block = std::malloc(static_cast<size_t>(count) * sizeof(double));
  if (block == nullptr) return false;
  std::free(block);
  return true;
}

// The largest gene count of any slot row in a used sample.
int32_t MaxGenes(const Params& params, const AlleleTables& tables) {
  int32_t max_genes = INT32_MIN;
  for (int32_t k = 1; k <= tables.TotAlleles; ++k) {
    for (int s = params.FirstUsed(); s <= params.NumSmp; ++s) {
      max_genes = std::max(max_genes, tables.GeneCount(k, s));
    }
  }
  return max_genes;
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

int32_t TransCellEstimate(int32_t Y, int32_t Model, double m, const LogGammaTable& lg) {
  if (Y <= 500) {
    const int64_t full = (int64_t{Y} + 1) * (int64_t{Y} + 1);
    return full < kCellLimit ? static_cast<int32_t>(full) : -1;
  }
  const int32_t c = Y / 2;
  // Rows are cut where the transition probability from the centre falls
  // below ProbCut squared; e first holds that threshold on the log scale.
  double e = -46.051701859880914 * (1.0 / Y) + 2.0 * (lg[c] - lg[c - 1]);
  for (int32_t v = c; v <= Y - 2; ++v) {
    const double d = (lg[v + 1] - lg[v]) + lg[Y - v - 1] - lg[Y - v - 2];
    if (e >= d) {
      // Y rows times the band around the centre; wide enough not to overflow.
      e = static_cast<double>(2 * (static_cast<int64_t>(v) + 1) - Y) * static_cast<double>(Y);
      break;
    }
  }
  if (!(e < kCellLimit)) return -1;
  const double scaled =
      Y <= 10000 ? e : std::pow(1.0 / Y, static_cast<double>(0.1f)) * e;
  const int32_t k = static_cast<int32_t>(std::round(scaled));
  float factor = 1.0f;
  if (Model == 1) {
    if (m <= static_cast<double>(0.1f)) factor = 0.89f;
  } else {
    factor = Y < 1000 ? 0.89f : 0.8f;
  }
  if (factor == 1.0f) return k;
  return static_cast<int32_t>(static_cast<float>(k) * factor);
}

int32_t MemoryStep(int32_t two_max_ne) {
  const int32_t w = static_cast<int32_t>(std::round(static_cast<float>(two_max_ne) * 0.02f));
  return std::min(std::max(w, 2), 500);
}

void MemoryCheck(Params& params, const LogGammaTable& lg, const MemoryProbe& probe,
                 Console& console) {
  auto fits = [&](int32_t y) {
    const int32_t cells = TransCellEstimate(y, params.Model, kCheckMigration, lg);
    return cells >= 1 && cells <= kMaxTestCells && probe.TryAllocate(int64_t{cells} + 1);
  };
  if (fits(params.TwoMaxNe)) return;

  const int32_t w = MemoryStep(params.TwoMaxNe);
  int32_t y = params.TwoMaxNe;
  while (y >= 2 && !fits(y)) y -= w;
  // With no candidate left, y is below 2 and no pair of parameters is valid;
  // the search for a starting point reports that.
  const int32_t new_max_ne = static_cast<int32_t>(std::round(static_cast<float>(y) * 0.5f));
  console.master.EmptyLine();
  console.master.Record(MemoryMessage(params.TwoMaxNe / 2, new_max_ne));
  probe.Wait(4);
  params.TwoMaxNe = y;
  params.MaxNe = new_max_ne;
}

void InitialiseLikelihood(Params& params, const AlleleTables& tables, LogGammaTable& lg,
                          Console& console) {
  InitialiseLikelihood(params, tables, lg, console, SystemMemoryProbe());
}

void InitialiseLikelihood(Params& params, const AlleleTables& tables, LogGammaTable& lg,
                          Console& console, const MemoryProbe& probe) {
  console.master.EmptyLine();
  console.master.Record("Initialising variables...");
  lg.ProbCut = 1e-10;
  lg.LogProbCut = -23.025850929940457;
  // The table reaches every gene count and TwoMaxNe, and also the starting
  // class count, whose logarithms the source-frequency step reads from it.
  const int32_t log_gamma_top = std::max(MaxGenes(params, tables), params.TwoMaxNe);
  BuildLogGamma(lg, ComputeGammaShift(params), std::max(log_gamma_top, kInitialNumClass));
  MemoryCheck(params, lg, probe, console);
  console.master.EmptyLine();
  console.master.Record("Initialising variables finished.");
}
