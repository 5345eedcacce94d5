/*
 * Minimises f by Brent's method within lo..hi. Each step fits a parabola through x, w and v, the
 * best three points so far. When that step is not under half the step before last, or would land
 * outside the bracket, it takes a golden-section step into the larger side instead.
 */
#include "brent_search.h"

#include <cmath>

namespace {
constexpr double kCGold = 0.381966;  // golden-section fraction
constexpr double kZEps = 1e-10;      // absolute part of the tolerance
constexpr double kSame = 1e-100;     // positions closer than this are equal

// |magnitude| with the sign of s, zero counting as positive.
double WithSignOf(double magnitude, double s) {
  // The s != 0 test makes negative zero count as positive, so it never flips the sign.
  return (std::signbit(s) && s != 0.0) ? -magnitude : magnitude;
}

bool SamePoint(double p, double q) { return std::fabs(p - q) < kSame; }
}  // namespace

BrentResult BrentSearch(const std::function<double(double)>& f, double lo, double hi, double x,
                        double fx, double tol, int max_iterations) {
  double w = x, v = x, e = 0.0, d = 0.0;
  double fw = fx, fv = fx;
  for (int iter = 1; iter <= max_iterations; ++iter) {
    const double xm = 0.5 * (lo + hi);
    const double tol1 = tol * std::fabs(x) + kZEps;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5 * (hi - lo)) return {x, fx, true};
    bool golden = true;
    if (std::fabs(e) > tol1) {
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double e0 = e;
      e = d;
      if (!(std::fabs(p) >= std::fabs(0.5 * q * e0) || p <= q * (lo - x) || p >= q * (hi - x))) {
        d = p / q;
        const double u = x + d;
        if (u - lo < tol2 || hi - u < tol2) d = WithSignOf(tol1, xm - x);
        golden = false;
      }
    }
    if (golden) {
      e = x >= xm ? lo - x : hi - x;
      d = kCGold * e;
    }
    // A step is never shorter than tol1, so f is never evaluated at a point too close to x to tell
    // apart.
    const double u = std::fabs(d) >= tol1 ? x + d : x + WithSignOf(tol1, d);
    const double fu = f(u);
    if (fu <= fx) {
      if (u >= x) {
        lo = x;
      } else {
        hi = x;
      }
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x) {
        lo = u;
      } else {
        hi = u;
      }
      // Coinciding positions are replaced, so the next parabola gets distinct abscissas.
      if (fu <= fw || SamePoint(w, x)) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || SamePoint(v, x) || SamePoint(v, w)) {
        v = u;
        fv = fu;
      }
    }
  }
  return {x, fx, false};
}
