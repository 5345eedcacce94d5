#include "log_gamma.h"

#include <cmath>

double LogGammaSeries(double z) {
  static const double kCoef[6] = {76.18009172947146,     -86.50532032941677,
                                  24.01409824083091,     -1.231739572450155,
                                  0.001208650973866179, -0.000005395239384953};
  const double t = z + 5.5;
  const double a = (z + 0.5) * std::log(t) - t;
  double s = 1.000000000190015;
  double y = z;
  for (double c : kCoef) {
    y = y + 1.0;
    s = s + c / y;
  }
  return a + std::log(2.5066282746310005 * s / z);
}

namespace {
// The shift is 1 + kShiftScale / ((H - H^kSizePower) r) + kShiftNudge, with
// H the harmonic mean sample size and r the square root of the last
// generation less kGenerationOffset. r alone is single precision: the
// generation, the offset (the single-precision 0.8, 0.800000011920929) and
// the root are float, widened to double; the rest is double.
constexpr float kGenerationOffset = 0.8f;
constexpr double kSizePower = 0.75;
constexpr double kShiftScale = 0.025;
constexpr double kShiftNudge = 0.0000005;
}  // namespace

double ComputeGammaShift(const Params& params) {
  const int first = params.FirstUsed();
  double reciprocal_sum = 0.0;
  for (int s = first; s <= params.NumSmp; ++s) reciprocal_sum += 1.0 / params.SmplSize[s];
  const double h = static_cast<double>(params.NumSmp + params.Model) / reciprocal_sum;
  const float last = static_cast<float>(params.NGen[params.NumSmp]);
  const double r = static_cast<double>(std::sqrt(last - kGenerationOffset));
  return (kShiftScale / ((h - std::pow(h, kSizePower)) * r) + 1.0) + kShiftNudge;
}

void BuildLogGamma(LogGammaTable& table, double gamma_shift, int32_t top) {
  table.GammaShift = gamma_shift;
  table.LogGamma.clear();
  table.LogGammaTop = -1;
  table.EnsureTop(top);
}

void LogGammaTable::EnsureTop(int32_t top) {
  if (top <= LogGammaTop) return;
  LogGamma.resize(static_cast<size_t>(top) + 1);
  for (int32_t i = LogGammaTop + 1; i <= top; ++i) {
    LogGamma[static_cast<size_t>(i)] = LogGammaSeries(static_cast<double>(i) + GammaShift);
  }
  LogGammaTop = top;
}
