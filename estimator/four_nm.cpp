#include "four_nm.h"

#include <cmath>

#include "brent_search.h"
#include "exp_format.h"
#include "fixed_format.h"
#include "log_gamma.h"

namespace {
constexpr int kGridTop = 50;
// The value of a theta outside 0.01..1000.
constexpr double kThetaOutOfRange = 1e100;
// The tails of both passes are dropped below this fraction of the largest
// term so far.
constexpr double kTermCut = 1e-5;

double LnWhole(const LogGammaTable& lg, int32_t i) { return lg[i] - lg[i - 1]; }

void FillLnGrid50(LnGrid50& grid) {
  grid.Ln[0] = -6.21460808352103;
  grid.Ln[kGridTop] = -0.002002002700535075;
  for (int l = 1; l < kGridTop; ++l) grid.Ln[l] = std::log(l * 0.02);
}

// Grid point nearest x / n, kept off the two ends.
int StartPoint(int32_t x, int32_t n) {
  if (n == 0) return 1;
  int k = static_cast<int>(std::round(50.0 * x / n));
  if (k < 1) k = 1;
  if (k > kGridTop - 1) k = kGridTop - 1;
  return k;
}

// A binomial sample of x copies among n at the grid frequencies l / 50.
struct GridSample {
  int32_t x, n;
  double base;
  // ln of the probability at interior point l.
  double LogProb(int l, const LogGammaTable& lg) const {
    return base + static_cast<double>(x) * LnWhole(lg, l) +
           static_cast<double>(n - x) * LnWhole(lg, kGridTop - l);
  }
};

GridSample MakeSample(int32_t x, int32_t n, const LogGammaTable& lg, double ln50) {
  return {x, n, lg[n] - lg[x] - lg[n - x] - static_cast<double>(n) * ln50};
}

// Sums term(i) from `start` down to 0 and then from start + 1 up to 50; each
// pass ends after the first term below kTermCut times the largest so far.
template <class Term>
double CutSum(int start, Term term) {
  double sum = 0.0, max_term = -1.0, cut = -1.0;
  for (int pass = 0; pass < 2; ++pass) {
    const int step = pass == 0 ? -1 : 1;
    for (int i = pass == 0 ? start : start + 1; i >= 0 && i <= kGridTop; i += step) {
      const double t = term(i);
      sum += t;
      if (t < cut) break;
      if (t > max_term) {
        max_term = t;
        cut = kTermCut * t;
      }
    }
  }
  return sum;
}

}  // namespace

double NegLogL4Nm(double theta, const UnitTables& units, const LogGammaTable& log_gamma,
                  LnGrid50& grid, Channel& out) {
  if (grid.Ln[0] > 0.0) FillLnGrid50(grid);
  out.Partial("  4Nm=" + FormatExponent(theta, 11, 4));
  if (!(theta >= 0.01 && theta <= 1000.0)) {
    out.Record("  LogL=" + FormatExponent(kThetaOutOfRange, 11, 4));
    return kThetaOutOfRange;
  }
  const double g_theta = LogGammaSeries(theta);
  const double ln50 = LnWhole(log_gamma, kGridTop);
  const std::array<double, 51>& ln_x = grid.Ln;
  double ll = 0.0;
  for (int32_t u = 1; u <= units.NumUnits; ++u) {
    const GridSample source =
        MakeSample(units.AlleleCount(u, 0), units.GeneCount(u, 0), log_gamma, ln50);
    const GridSample focal =
        MakeSample(units.AlleleCount(u, 1), units.GeneCount(u, 1), log_gamma, ln50);
    const int l0 = StartPoint(focal.x, focal.n);

    const double unit_sum = CutSum(StartPoint(source.x, source.n), [&](int k) {
      const double q = k == 0 ? 0.002 : (k == kGridTop ? 0.998 : 0.02 * k);
      const double a = theta * q;
      const double b = (1.0 - q) * theta;
      const double ln_beta = g_theta - LogGammaSeries(a) - LogGammaSeries(b);
      // The source sample takes the end points as frequencies 0 and 1.
      double ps;
      if (k == 0) {
        ps = source.x == 0 ? 1.0 : 0.0;
      } else if (k == kGridTop) {
        ps = source.x == source.n ? 1.0 : 0.0;
      } else {
        const double lp = source.LogProb(k, log_gamma);
        ps = lp > -100.0 ? std::exp(lp) : 0.0;
      }
      const double inner = CutSum(l0, [&](int l) {
        double lq;
        if (l == 0) {
          lq = focal.x == 0 ? 0.0 : -1e300;
        } else if (l == kGridTop) {
          lq = focal.x == focal.n ? 0.0 : -1e300;
        } else {
          lq = focal.LogProb(l, log_gamma);
        }
        return std::exp((a - 1.0) * ln_x[l] + ln_beta + (b - 1.0) * ln_x[kGridTop - l] + lq);
      });
      return ps * inner;
    });
    ll = ll + units.UnitWeight[u] * std::log(unit_sum);
  }
  const double value = -ll;
  out.Record("  LogL=" + FormatExponent(value, 11, 4));
  return value;
}

double MinimiseFourNm(const std::function<double(double)>& neg_log_l, Channel& out,
                      int max_iterations) {
  out.Record("Estimating 4Nm...");
  const double fx = neg_log_l(5.0);
  const BrentResult r = BrentSearch(neg_log_l, 0.01, 1000.0, 5.0, fx, 0.01, max_iterations);
  if (!r.converged) out.FreeRecord("BRENT EXCEED MAXIMUM ITERATIONS");
  out.Record("Estimated 4Nm=" + FormatFixed(r.x, 10, 2));
  return r.x;
}

void EstimateFourNm(const UnitTables& units, LogGammaTable& log_gamma, SourceDistribution& dist,
                    Console& console) {
  // ln 50 and the interior grid points are read from the table.
  log_gamma.EnsureTop(kGridTop);
  LnGrid50 grid;
  dist.FourNm = MinimiseFourNm(
      [&](double theta) {
        return NegLogL4Nm(theta, units, log_gamma, grid, console.master);
      },
      console.master);
}
