#pragma once
#include <cstdint>
#include <vector>

#include "estimator_state.h"

// Probabilities below kProbCut times the largest of their band are cut from
// it; kLogProbCut is its logarithm.
inline constexpr double kProbCut = 1e-10;
inline constexpr double kLogProbCut = -23.025850929940457;

// The likelihood constants and the log-gamma table, built once after input.
struct LogGammaTable {
  double ProbCut = kProbCut;
  double LogProbCut = kLogProbCut;
  double GammaShift = 1.0;
  int32_t LogGammaTop = -1;
  // LogGamma[i] = LogGammaSeries(i + GammaShift), close to ln i!; entries
  // 0..LogGammaTop.
  std::vector<double> LogGamma;

  // Extends the table by its own rule so that entries 0..top exist.
  void EnsureTop(int32_t top);
  double operator[](int32_t i) const { return LogGamma[static_cast<size_t>(i)]; }
};

// ln Gamma(z) for a real z > 0 by the Lanczos series with six coefficients.
double LogGammaSeries(double z);

// The shift of the log-gamma argument, from the harmonic mean of the used
// sample sizes and the last sample's generation.
double ComputeGammaShift(const Params& params);

// Fills table.LogGamma with entries 0..top for the given shift.
void BuildLogGamma(LogGammaTable& table, double gamma_shift, int32_t top);
