#include "powell.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fixed_format.h"
#include "int_text.h"

namespace {
constexpr double kGold = 1.618034;   // bracket magnification
constexpr double kGLimit = 100.0;    // largest parabolic step, in spacings
constexpr double kTiny = 1e-20;      // floor of the parabola's divisor
constexpr double kCGold = 0.381966;  // golden-section fraction
constexpr double kZEps = 1e-10;      // absolute part of Brent's tolerance
constexpr double kSame = 1e-100;     // positions closer than this are equal
constexpr int kBrentIterations = 100;
constexpr double kPowellTol = 1e-6;

// Fortran SIGN(a, b): |a| with the sign of b (b = 0 counts as positive).
double WithSign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

double Square(double a) { return a * a; }
}  // namespace

int32_t NearestTwoN(double two_ne) {
  if (std::isnan(two_ne)) return 0;
  const double r = std::round(two_ne);
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

double Evaluate(Objective& func, ParamPair& x) { return func(x, 2, NearestTwoN(x[0])); }

double F1Dim(Minimiser& mn, double t) {
  ParamPair xt;
  for (int j = 0; j < 2; ++j) xt[j] = mn.PCom[j] + t * mn.XiCom[j];
  return Evaluate(mn.Func, xt);
}

void MnBrak(Minimiser& mn, double& a, double& b, double& c, double& fa, double& fb, double& fc) {
  fa = F1Dim(mn, a);
  fb = F1Dim(mn, b);
  if (fb > fa) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  c = b + kGold * (b - a);
  fc = F1Dim(mn, c);
  // Equal values go on, so a flat stretch is crossed; the position cap ends
  // a line that is flat for ever.
  while (fc <= fb && std::fabs(c) <= kMaxLinePosition) {
    const double r = (b - a) * (fb - fc);
    const double q = (b - c) * (fb - fa);
    const double g = WithSign(std::max(std::fabs(q - r), kTiny), q - r);
    double u = b - ((b - c) * q - (b - a) * r) / (2.0 * g);
    const double ulim = b + kGLimit * (c - b);
    double fu;
    if ((b - u) * (u - c) > 0.0) {
      fu = F1Dim(mn, u);
      if (fu < fc) {
        a = b;
        fa = fb;
        b = u;
        fb = fu;
        return;
      }
      if (fu > fb) {
        c = u;
        fc = fu;
        return;
      }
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
  double lo = std::min(a, c);
  double hi = std::max(a, c);
  double x = b, w = b, v = b;
  double e = 0.0, d = 0.0;
  // The middle point is evaluated again (the objective's cache answers it).
  double fx = F1Dim(mn, x);
  double fw = fx, fv = fx;
  for (int iter = 1; iter <= kBrentIterations; ++iter) {
    const double xm = 0.5 * (lo + hi);
    const double tol1 = tol * std::fabs(x) + kZEps;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5 * (hi - lo)) {
      fmin = fx;
      return x;
    }
    bool golden = true;
    if (std::fabs(e) > tol1) {
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double s = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) s = -s;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      if (!(std::fabs(s) >= std::fabs(0.5 * q * etemp) || s <= q * (lo - x) ||
            s >= q * (hi - x))) {
        golden = false;
        d = s / q;
        const double u = x + d;
        if (u - lo < tol2 || hi - u < tol2) d = WithSign(tol1, xm - x);
      }
    }
    if (golden) {
      e = x >= xm ? lo - x : hi - x;
      d = kCGold * e;
    }
    const double u = std::fabs(d) >= tol1 ? x + d : x + WithSign(tol1, d);
    const double fu = F1Dim(mn, u);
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
      if (fu <= fw || std::fabs(w - x) < kSame) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || std::fabs(v - x) < kSame || std::fabs(v - w) < kSame) {
        v = u;
        fv = fu;
      }
    }
  }
  mn.Out.FreeRecord("BRENT EXCEED MAXIMUM ITERATIONS");
  fmin = fx;
  return x;
}
}  // namespace

void LinMin(Minimiser& mn, ParamPair& p, ParamPair& xi, double& fret, double tol) {
  mn.NCom = 2;
  mn.PCom = p;
  mn.XiCom = xi;
  double a = 1.0, b = 0.0, c = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
  MnBrak(mn, a, b, c, fa, fb, fc);
  const double xmin = Brent(mn, a, b, c, tol, fret);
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
    if (2.0 * std::fabs(fp - fret) <= kPowellTol * (std::fabs(fp) + std::fabs(fret))) return;
    if (iter == 200) mn.Out.FreeRecord("POWELL EXCEEDING MAXIMUM ITERATIONS");
    ParamPair ptt, xit;
    for (int j = 0; j < 2; ++j) {
      ptt[j] = 2.0 * p[j] - pt[j];
      xit[j] = p[j] - pt[j];
      pt[j] = p[j];
    }
    const double fptt = Evaluate(mn.Func, ptt);
    if (fptt >= fp) continue;
    const double t = 2.0 * (fp - 2.0 * fret + fptt) * Square(fp - fret - del) -
                     del * Square(fp - fptt);
    if (t >= 0.0) continue;
    LinMin(mn, p, xit, fret, kPowellTol);
    // A decrease here implies del > 0, so ibig names a searched direction.
    xi[ibig - 1] = xi[1];
    xi[1] = xit;
  }
}
