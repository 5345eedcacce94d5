/*
 * Minimises the objective over the pair (2Ne, m) by Powell's direction-set method. Powell sweeps
 * the two directions and hands each to LinMin. LinMin stores the line in the Minimiser's PCom and
 * XiCom, so F1Dim can evaluate any position t along it. MnBrak then brackets a minimum on that
 * line and Brent refines it. Every evaluation goes through Evaluate, which passes the objective
 * the rounded 2N of the point.
 */
#include "powell.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "brent_search.h"
#include "fixed_format.h"
#include "int_text.h"

namespace {
constexpr double kGold = 1.618034;   // bracket magnification
constexpr double kGLimit = 100.0;    // largest parabolic step, in spacings
constexpr double kTiny = 1e-20;      // floor of the parabola's divisor
// Brent's iteration cap; reaching it only prints a message and keeps the last point.
constexpr int kBrentIterations = 100;
// The tolerance of each line minimisation and of Powell's relative stop test.
constexpr double kPowellTol = 1e-6;

// Fortran SIGN(a, b): |a| with the sign of b (b = 0 counts as positive).
double WithSign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

double Square(double a) { return a * a; }
}  // namespace

int32_t NearestTwoN(double two_ne) {
  // NaN is tested first because every comparison with NaN is false, and casting NaN to an integer
  // is undefined.
  if (std::isnan(two_ne)) return 0;
  const double r = std::round(two_ne);
  // The range is checked before the cast, since converting an out-of-range double to int32_t is
  // undefined.
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

double Evaluate(Objective& func, ParamPair& x) { return func(x, 2, NearestTwoN(x[0])); }

double F1Dim(Minimiser& mn, double t) {
  ParamPair xt;
  // Example: PCom (100, 0.1), XiCom (4, 0) and t = 2.5 give the point (110, 0.1).
  for (int j = 0; j < 2; ++j) xt[j] = mn.PCom[j] + t * mn.XiCom[j];
  return Evaluate(mn.Func, xt);
}

void MnBrak(Minimiser& mn, double& a, double& b, double& c, double& fa, double& fb, double& fc) {
  fa = F1Dim(mn, a);
  fb = F1Dim(mn, b);
  // Makes the walk go downhill from a to b. With LinMin's a = 1 and b = 0, a swap gives c = 1 +
  // 1.618034 = 2.618034 below.
  if (fb > fa) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  c = b + kGold * (b - a);
  fc = F1Dim(mn, c);
  // Equal values go on, so a flat stretch is crossed; the position cap ends
  // a line that is flat for ever.
  while (fc <= fb && std::fabs(c) <= kMaxLinePosition) {
    // Fits a parabola through the three points. u is its vertex, and g keeps the divisor at least
    // kTiny in size, with the sign of q - r, so collinear points never divide by zero.
    const double r = (b - a) * (fb - fc);
    const double q = (b - c) * (fb - fa);
    const double g = WithSign(std::max(std::fabs(q - r), kTiny), q - r);
    double u = b - ((b - c) * q - (b - a) * r) / (2.0 * g);
    const double ulim = b + kGLimit * (c - b);
    double fu;
    // u lies strictly between b and c.
    if ((b - u) * (u - c) > 0.0) {
      fu = F1Dim(mn, u);
      // A minimum lies between b and c, so (b, u, c) is the bracket.
      if (fu < fc) {
        a = b;
        fa = fb;
        b = u;
        fb = fu;
        return;
      }
      // fu above fb: (a, b, u) brackets the minimum.
      if (fu > fb) {
        c = u;
        fc = fu;
        return;
      }
      // The parabola helped nothing, so take the default golden step beyond c.
      u = c + kGold * (c - b);
      fu = F1Dim(mn, u);
    } else if ((c - u) * (u - ulim) > 0.0) {
      fu = F1Dim(mn, u);
      if (fu < fc) {
        b = c;
        c = u;
        u = c + kGold * (c - b);
        fb = fc;
        fc = fu;
        fu = F1Dim(mn, u);
      }
    } else if ((u - ulim) * (ulim - c) >= 0.0) {
      u = ulim;
      fu = F1Dim(mn, u);
    } else {
      u = c + kGold * (c - b);
      fu = F1Dim(mn, u);
    }
    // Drops the oldest point and goes on with (b, c, u).
    a = b;
    b = c;
    c = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
}

namespace {
// Brent's method on the bracket (a, b, c) of F1Dim; returns the position of
// the minimum found and its value in fmin.
double Brent(Minimiser& mn, double a, double b, double c, double tol, double& fmin) {
  // The middle point is evaluated again (the objective's cache answers it).
  const double fx = F1Dim(mn, b);
  const BrentResult r = BrentSearch([&mn](double u) { return F1Dim(mn, u); }, std::min(a, c),
                                    std::max(a, c), b, fx, tol, kBrentIterations);
  if (!r.converged) mn.Out.FreeRecord("BRENT EXCEED MAXIMUM ITERATIONS");
  fmin = r.fx;
  return r.x;
}
}  // namespace

void LinMin(Minimiser& mn, ParamPair& p, ParamPair& xi, double& fret, double tol) {
  mn.NCom = 2;
  mn.PCom = p;
  mn.XiCom = xi;
  double a = 1.0, b = 0.0, c = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
  MnBrak(mn, a, b, c, fa, fb, fc);
  const double xmin = Brent(mn, a, b, c, tol, fret);
  // Brent's xmin is in units of xi. With xi (4, 0) and xmin 2.5, xi becomes the step (10, 0) and p
  // (100, 0.1) becomes (110, 0.1).
  for (int j = 0; j < 2; ++j) {
    xi[j] *= xmin;
    p[j] += xi[j];
  }
}

void Powell(Minimiser& mn, ParamPair& p, DirectionSet& xi, double& fret, int mig, int ifix,
            int monitor) {
  fret = Evaluate(mn.Func, p);
  ParamPair pt = p;
  int32_t iter = 0;
  for (;;) {
    ++iter;
    const double fp = fret;
    double del = 0.0;
    int ibig = 0;
    for (int i = 1; i <= 2; ++i) {
      if (i == ifix) continue;
      int32_t t0 = 0;
      if (monitor >= 1) t0 = mn.Clock();
      const double fptt = fret;
      ParamPair xit = xi[i - 1];
      LinMin(mn, p, xit, fret, kPowellTol);
      // del and ibig keep the largest single-direction decrease of the sweep, used when a
      // direction is replaced.
      if (std::fabs(fptt - fret) > del) {
        del = std::fabs(fptt - fret);
        ibig = i;
      }
      if (monitor >= 1 && mn.Out.Enabled()) {
        mn.Out.Record("Iter = " + IntToText(iter) + "  Line minimization = " + IntToText(i) +
                      "  Log(L) = " + FixedText(-fret, 16, 6) +
                      "  TimeTaken(S) = " + IntToText(mn.Clock() - t0));
      }
      if (mig == 0) return;
    }
    if (ifix >= 1) return;
    // Example: fp 1000 and fret 999.9995 give 0.001 against 1e-6 * 1999.9995, about 0.002, so the
    // search stops.
    if (2.0 * std::fabs(fp - fret) <= kPowellTol * (std::fabs(fp) + std::fabs(fret))) return;
    if (iter == 200) mn.Out.FreeRecord("POWELL EXCEEDING MAXIMUM ITERATIONS");
    ParamPair ptt, xit;
    for (int j = 0; j < 2; ++j) {
      // ptt repeats the sweep's whole displacement once more, and xit is that displacement, the
      // candidate new direction.
      ptt[j] = 2.0 * p[j] - pt[j];
      xit[j] = p[j] - pt[j];
      pt[j] = p[j];
    }
    const double fptt = Evaluate(mn.Func, ptt);
    if (fptt >= fp) continue;
    // Only a negative t makes the new direction worth adding.
    const double t = 2.0 * (fp - 2.0 * fret + fptt) * Square(fp - fret - del) -
                     del * Square(fp - fptt);
    if (t >= 0.0) continue;
    LinMin(mn, p, xit, fret, kPowellTol);
    // A decrease here implies del > 0, so ibig names a searched direction.
    xi[ibig - 1] = xi[1];
    // The new direction goes last, and the direction of largest decrease is dropped.
    xi[1] = xit;
  }
}
