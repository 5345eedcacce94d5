#include "profile_ci.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "powell.h"
#include "run_stop.h"

ProfileRecord::ProfileRecord() : prof_(static_cast<size_t>(2 * limit_ + 1) * 4, 0.0) {}

double& ProfileRecord::Prof(int k, int j, int p) {
  if (std::abs(k) > limit_) {
    // A long walk: re-lay the steps in a record twice as large.
    int limit = limit_;
    while (std::abs(k) > limit) limit *= 2;
    std::vector<double> grown(static_cast<size_t>(2 * limit + 1) * 4, 0.0);
    std::copy(prof_.begin(), prof_.end(),
              grown.begin() + static_cast<std::ptrdiff_t>(limit - limit_) * 4);
    prof_.swap(grown);
    limit_ = limit;
  }
  return prof_[Offset(k, j, p)];
}

double ProfileRecord::Prof(int k, int j, int p) const {
  return std::abs(k) > limit_ ? 0.0 : prof_[Offset(k, j, p)];
}

void ProfileRecord::ClearSteps() {
  std::fill(prof_.begin(), prof_.end(), 0.0);
  for (auto& side : kend_) side[0] = side[1] = 0;
}

double NevilleInterpolate(const double* xa, const double* ya, int n, double x, Channel& out) {
  std::vector<double> c(ya, ya + n), d(ya, ya + n);
  int ns = 0;
  double dif = std::fabs(x - xa[0]);
  for (int i = 1; i < n; ++i) {
    const double dift = std::fabs(x - xa[i]);
    if (dift < dif) {
      ns = i;
      dif = dift;
    }
  }
  double y = ya[ns];
  // ns counts as in the one-based tableau: the entry last used.
  int ns1 = ns;  // one-based ns - 1
  for (int m = 1; m < n; ++m) {
    for (int i = 0; i < n - m; ++i) {
      const double ho = xa[i] - x;
      const double hp = xa[i + m] - x;
      const double w = c[i + 1] - d[i];
      double den = ho - hp;
      if (std::fabs(den) <= 1e-50) {
        out.FreeRecord("Failure in polint, program stopped.");
        throw RunStop{1};
      }
      den = w / den;
      d[i] = hp * den;
      c[i] = ho * den;
    }
    double dy;
    if (2 * ns1 < n - m) {
      dy = c[ns1];
    } else {
      dy = d[ns1 - 1];
      --ns1;
    }
    y += dy;
  }
  return y;
}

namespace {
// The walk's step and tolerances are single precision; so are its
// constants, and the values used are their single-precision roundings (1.1f
// is 1.100000023841858, -0.1f is -0.10000000149011612), also where they
// enter double arithmetic.
// A side whose estimate lies this close to its bound ends when a probe
// leaves the bound: below kNearLowerBound times the lower bound, above
// kNearUpperBound times the upper one.
constexpr float kNearLowerBound = 1.1f;
constexpr float kNearUpperBound = 0.99f;
// A step within this of the smallest step is not halved again.
constexpr float kStepSlack = 1e-5f;
// The change of the objective a step must exceed: it starts at
// kFirstIncrement and doubles while it is at most kLastDoubledIncrement
// (0.01, 0.02, 0.04, 0.08, then 0.16 for good).
constexpr float kFirstIncrement = 0.005f;
constexpr float kLastDoubledIncrement = 0.08f;
// A recorded step whose objective has come within 0.1 of the target or gone
// past it (its excess over the target above kInterpolateAbove) ends the
// side by interpolation.
constexpr float kInterpolateAbove = -0.1f;

const char* const kParName[2] = {" Ne", "  m"};
// The directions of every Powell run here; the diagonal is also the smallest
// step of each parameter.
const DirectionSet kXiProfile = {ParamPair{4.0, 0.0}, ParamPair{0.0, 0.001}};

struct BetterPoint {
  ParamPair x;
  double f;
};

// The walk of one side. Returns true when it met a point better than the
// estimate, which it leaves in `better`.
class SideWalk {
 public:
  SideWalk(ProfileRecord& rec, MlEstimate& est, const Params& params, Minimiser& mn)
      : rec_(rec), est_(est), params_(params), mn_(mn) {}

  bool Run(int p, int s, double first_step, BetterPoint& better);

 private:
  enum class Probe { Accepted, SideEnded, Better };
  Probe ProbePoint(int p, int s, bool& at_bound, double& f, BetterPoint& better);
  void Interpolate(int p, int s, int k, int dir);

  ProfileRecord& rec_;
  MlEstimate& est_;
  const Params& params_;
  Minimiser& mn_;
  ParamPair x_{};
  float step_ = 0.0f;
  float inc_ = 0.0f;
  float inc_prev_ = 0.0f;
  double fprev_ = 0.0;
};

SideWalk::Probe SideWalk::ProbePoint(int p, int s, bool& at_bound, double& f,
                                     BetterPoint& better) {
  const int ip = p - 1;
  const double xi_min = kXiProfile[ip][ip];
  const double lo = rec_.Bnd(1, p), hi = rec_.Bnd(2, p);
  const double estimate = rec_.Prof(0, 1, p);
  for (;;) {
    double& xp = x_[ip];
    if (xp < lo || xp > hi) {
      const bool near_end = xp < lo ? static_cast<double>(kNearLowerBound) * lo > estimate
                                    : estimate > static_cast<double>(kNearUpperBound) * hi;
      if (near_end) {
        rec_.KEnd(s, p) = 0;
        return Probe::SideEnded;
      }
      xp = xp < lo ? lo : hi;
      at_bound = true;
      return Probe::Accepted;
    }
    f = Evaluate(mn_.Func, x_);
    if (f + 0.01 < est_.BestObj) {
      better = BetterPoint{x_, f};
      return Probe::Better;
    }
    const double d = std::fabs(f - fprev_);
    const double abs_step = std::fabs(static_cast<double>(step_));
    if (d > 2.0f * inc_) {
      if (abs_step <= xi_min + static_cast<double>(kStepSlack)) return Probe::Accepted;
      // Overshot: go back and try half the step.
      xp -= step_;
      step_ = static_cast<float>(std::copysign(std::max(abs_step / 2.0, xi_min), step_));
      xp += step_;
    } else if (d > inc_) {
      step_ = step_ / 2.0f;
      return Probe::Accepted;
    } else if (d < inc_prev_) {
      // Barely moved: a longer step, at most doubled and at most a tenth of
      // the value.
      const float shorter = static_cast<float>(std::min(0.1 * xp, std::fabs(2.0 * step_)));
      const float grown = static_cast<float>(std::max(static_cast<double>(shorter), xi_min));
      step_ = std::copysign(grown, step_);
      xp += step_;
    } else {
      xp += step_;
    }
  }
}

void SideWalk::Interpolate(int p, int s, int k, int dir) {
  const int n = std::abs(k) <= 2 ? 2 : 3;
  double xa[3], ya[3];
  for (int i = 0; i < n; ++i) {
    xa[i] = rec_.Prof(k - i * dir, 2, p);
    ya[i] = rec_.Prof(k - i * dir, 1, p);
  }
  const double target = est_.BestObj + 2.0;
  rec_.Prof(k, 1, p) = NevilleInterpolate(xa, ya, n, target, mn_.Out);
  rec_.Prof(k, 2, p) = target;
  rec_.KEnd(s, p) = k;
}

bool SideWalk::Run(int p, int s, double first_step, BetterPoint& better) {
  const int ip = p - 1;
  const int dir = s == 1 ? 1 : -1;
  mn_.Out.EmptyLine();
  mn_.Out.Record(std::string("Finding ") + (s == 1 ? "+" : "-") + "95% confidence interval " +
                 "for parameter" + kParName[ip]);
  x_ = ParamPair{rec_.Prof(0, 1, 1), rec_.Prof(0, 1, 2)};
  int k = 0;
  fprev_ = rec_.Prof(0, 2, p);
  inc_ = kFirstIncrement;
  inc_prev_ = 0.0f;
  step_ = static_cast<float>(dir * first_step);
  for (;;) {
    if (inc_ <= kLastDoubledIncrement) {
      inc_prev_ = inc_;
      inc_ = 2.0f * inc_;
    }
    x_[ip] += step_;
    bool at_bound = false;
    double f = 0.0;
    const Probe probe = ProbePoint(p, s, at_bound, f, better);
    if (probe == Probe::SideEnded) return false;
    if (probe == Probe::Better) return true;
    if (params_.Model == 1) {
      DirectionSet xi = kXiProfile;
      Powell(mn_, x_, xi, f, params_.Model, p, params_.Monitor);
      if (f + 0.01 < est_.BestObj) {
        better = BetterPoint{x_, f};
        return true;
      }
    } else if (at_bound) {
      f = Evaluate(mn_.Func, x_);
    }
    k += dir;
    rec_.Prof(k, 1, p) = x_[ip];
    rec_.Prof(k, 2, p) = f;
    const double delta = f - 2.0 - est_.BestObj;
    if (-0.001 < delta && delta < 0.001) {
      rec_.KEnd(s, p) = k;
      return false;
    }
    if (delta > static_cast<double>(kInterpolateAbove)) {
      Interpolate(p, s, k, dir);
      return false;
    }
    if (at_bound) {
      rec_.KEnd(s, p) = 0;
      return false;
    }
    fprev_ = f;
  }
}
}  // namespace

ProfileRecord ProfileConfidenceIntervals(MlEstimate& est, const Params& params, Objective& func,
                                         Console& console) {
  ProfileRecord rec;
  rec.Bnd(1, 1) = 2.0;
  rec.Bnd(2, 1) = static_cast<double>(params.TwoMaxNe);
  rec.Bnd(1, 2) = 0.001;
  rec.Bnd(2, 2) = 1.0;
  Minimiser mn(func, console.master);
  SideWalk walk(rec, est, params, mn);
  const int num_params = params.Model == 1 ? 2 : 1;
  for (;;) {
    rec.ClearSteps();
    rec.Prof(0, 1, 1) = est.NeML;
    rec.Prof(0, 1, 2) = est.MML;
    rec.Prof(0, 2, 1) = rec.Prof(0, 2, 2) = est.BestObj;
    const double first_step[2] = {std::max(0.01 * rec.Prof(0, 1, 1), 2.0),
                                  std::max(0.05 * rec.Prof(0, 1, 2), 0.01)};
    BetterPoint better{};
    bool restart = false;
    for (int p = 1; p <= num_params && !restart; ++p) {
      for (int s = 1; s <= 2 && !restart; ++s) restart = walk.Run(p, s, first_step[p - 1], better);
    }
    if (!restart) return rec;
    // A better point: make it the estimate and search again from scratch.
    if (params.Model == 1) {
      DirectionSet xi = kXiProfile;
      Powell(mn, better.x, xi, better.f, params.Model, 0, params.Monitor);
    }
    est.BestObj = better.f;
    est.NeML = static_cast<float>(better.x[0]);
    est.MML = static_cast<float>(better.x[1]);
  }
}
