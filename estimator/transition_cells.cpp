#include "transition_cells.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
// The estimate saturates here.
constexpr double kCellLimit = 2147483646.0;

// Up to here the band edge is searched over the log-gamma values. Their
// differences are taken from values near Y ln Y, whose rounding grows
// against the change of d from one V to the next near the edge (about
// 27 / Y^1.5): up to 10^6 it moves the edge by at most one step, from about
// 2 x 10^6 by more, and near 10^8 the search stops almost anywhere. Every
// count above 10^6 saturates the estimate whichever way it is computed.
constexpr int32_t kBandSearchTop = 1000000;

// The logarithm of ProbCut squared, where the band's rows are cut.
constexpr double kBandLogCut = 2.0 * kLogProbCut;

// The band search over LogGamma values from lg(i): outward from the centre
// c, d = (lg(V + 1) - lg(V)) + lg(Y - V - 1) - lg(Y - V - 2), its four
// values carried from one V to the next so that a step evaluates two.
template <class LogGammaAt>
double SearchedBandCells(int32_t Y, const LogGammaAt& lg) {
  const int32_t c = Y / 2;
  // Rows are cut where the transition probability from the centre falls
  // below ProbCut squared; e first holds that threshold on the log scale.
  double e = kBandLogCut * (1.0 / Y) + 2.0 * (lg(c) - lg(c - 1));
  double at_v = lg(c), at_v1 = lg(c + 1);
  double at_mirror1 = lg(Y - c - 1), at_mirror2 = lg(Y - c - 2);
  for (int32_t v = c; v <= Y - 2; ++v) {
    if (v > c) {
      at_v = at_v1;
      at_v1 = lg(v + 1);
      at_mirror1 = at_mirror2;
      at_mirror2 = lg(Y - v - 2);
    }
    const double d = (at_v1 - at_v) + at_mirror1 - at_mirror2;
    if (e >= d) {
      // Y rows times the band around the centre; wide enough not to overflow.
      return static_cast<double>(2 * (static_cast<int64_t>(v) + 1) - Y) * static_cast<double>(Y);
    }
  }
  return e;
}

// The same band from exact logarithms. LogGamma(i) - LogGamma(i - 1) is
// ln(i + s) with s = GammaShift - 1, so the search compares the product
// (V + 1 + s)(Y - V - 1 + s) = M^2 - u^2, with M = Y/2 + s and u = V + 1 - Y/2
// (half the band), against (c + s)^2 exp(-46.05/Y). The first u of the
// search's lattice (whole for even Y, halves for odd Y) with u^2 >= R ends
// it, R = (M - c - s)(M + c + s) + (c + s)^2 (1 - exp(-46.05/Y)) written
// without cancellation. O(1) for any Y; the band stays far inside 0..Y.
double ClosedFormBandCells(int32_t Y, double gamma_shift) {
  const double s = gamma_shift - 1.0;
  const int32_t c = Y / 2;
  const double odd = static_cast<double>(Y % 2);
  const double centre = static_cast<double>(c) + s;
  const double r = 0.5 * odd * (0.5 * Y + s + centre) -
                   centre * centre * std::expm1(kBandLogCut / Y);
  const double band = odd + 2.0 * std::ceil((2.0 * std::sqrt(r) - odd) * 0.5);
  return std::max(band, 2.0 - odd) * static_cast<double>(Y);
}

template <class LogGammaAt>
double BandCells(int32_t Y, double gamma_shift, const LogGammaAt& lg) {
  return Y <= kBandSearchTop ? SearchedBandCells(Y, lg) : ClosedFormBandCells(Y, gamma_shift);
}

// The estimate's scaling power and model factors are single-precision
// constants: the values used are their single-precision roundings (0.1f is
// 0.10000000149011612, 0.89f is 0.8899999856948853, 0.8f is
// 0.800000011920929), also where they enter double arithmetic (the power and
// the migration rate it is compared with); the factor's product is formed
// in single precision.
// Above kUnscaledCopies gene copies the band's cells are scaled by
// (1 / Y)^kScalePower.
constexpr int32_t kUnscaledCopies = 10000;
constexpr float kScalePower = 0.1f;
// The model's factor: kFactor under migration at a rate up to
// kFactorMigration (none above it), and under isolation below
// kIsolationLargeCopies gene copies; kIsolationLargeFactor from there on.
constexpr float kFactorMigration = 0.1f;
constexpr float kFactor = 0.89f;
constexpr int32_t kIsolationLargeCopies = 1000;
constexpr float kIsolationLargeFactor = 0.8f;

// From the band's cells: the saturation, the scaling and the model's factor.
int32_t CellsFromBand(int32_t Y, int32_t Model, double m, double e) {
  if (!(e < kCellLimit)) return -1;
  const double scaled =
      Y <= kUnscaledCopies ? e : std::pow(1.0 / Y, static_cast<double>(kScalePower)) * e;
  const int32_t k = static_cast<int32_t>(std::round(scaled));
  float factor = 1.0f;
  if (Model == 1) {
    if (m <= static_cast<double>(kFactorMigration)) factor = kFactor;
  } else {
    factor = Y < kIsolationLargeCopies ? kFactor : kIsolationLargeFactor;
  }
  if (factor == 1.0f) return k;
  return static_cast<int32_t>(static_cast<float>(k) * factor);
}

// Up to this many gene copies the whole matrix is counted.
constexpr int32_t kFullMatrixCopies = 500;

int32_t FullMatrixCells(int32_t Y) {
  const int64_t full = (int64_t{Y} + 1) * (int64_t{Y} + 1);
  return full < kCellLimit ? static_cast<int32_t>(full) : -1;
}

// LogGamma(i) by the table's own rule, for use before the table exists.
auto SeriesLogGamma(double gamma_shift) {
  return [gamma_shift](int32_t i) { return LogGammaSeries(static_cast<double>(i) + gamma_shift); };
}
}  // namespace

double TransBandCells(int32_t Y, double gamma_shift) {
  return BandCells(Y, gamma_shift, SeriesLogGamma(gamma_shift));
}

int32_t TransCellEstimate(int32_t Y, int32_t Model, double m, const LogGammaTable& lg) {
  if (Y <= kFullMatrixCopies) return FullMatrixCells(Y);
  const auto table = [&lg](int32_t i) { return lg[i]; };
  return CellsFromBand(Y, Model, m, BandCells(Y, lg.GammaShift, table));
}

int32_t TransCellEstimate(int32_t Y, int32_t Model, double m, double gamma_shift) {
  if (Y <= kFullMatrixCopies) return FullMatrixCells(Y);
  return CellsFromBand(Y, Model, m, TransBandCells(Y, gamma_shift));
}
