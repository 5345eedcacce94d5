#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "fixed_format.h"
#include "four_nm.h"
#include "log_gamma.h"

namespace {
constexpr double kShift = 1.0004;  // a typical log-gamma shift

// One unit: source copies x0 of n0, first focal sample x1 of n1, weight.
struct UnitCase {
  int32_t x0, n0, x1, n1;
  double weight;
};

struct FourNmFixture {
  UnitTables units;
  LogGammaTable log_gamma;
  LnGrid50 grid;
  std::string screen;
  Channel out = Channel::Memory(&screen);

  explicit FourNmFixture(const std::vector<UnitCase>& cases) {
    const int n = static_cast<int>(cases.size());
    units.AlleleCount = IndexTable<int32_t>(1, n, 0, 2);
    units.GeneCount = IndexTable<int32_t>(1, n, 0, 2);
    units.NumUnits = n;
    units.UnitWeight.assign(static_cast<size_t>(n) + 1, 0.0);
    int32_t top = 50;
    for (int u = 1; u <= n; ++u) {
      const UnitCase& c = cases[u - 1];
      units.AlleleCount(u, 0) = c.x0;
      units.GeneCount(u, 0) = c.n0;
      units.AlleleCount(u, 1) = c.x1;
      units.GeneCount(u, 1) = c.n1;
      units.AlleleCount(u, 2) = 0;  // a second focal sample, never read
      units.GeneCount(u, 2) = 10;
      units.UnitWeight[u] = c.weight;
      top = std::max({top, c.n0, c.n1});
    }
    BuildLogGamma(log_gamma, kShift, top);
  }
  double Eval(double theta) { return NegLogL4Nm(theta, units, log_gamma, grid, out); }
};

// Units that give an interior maximum of the likelihood: source and focal
// frequencies apart by various amounts, with the end cases among them.
const std::vector<UnitCase> kUnits = {
    {20, 100, 5, 60, 1.0},    // 0.20 in the source, 0.08 in the focal sample
    {45, 100, 28, 60, 1.0},   // close frequencies
    {0, 0, 3, 60, 0.5},       // no source gene copies
    {100, 100, 60, 60, 1.0},  // fixed in both samples
    {0, 80, 0, 60, 2.0 / 3},  // absent from both samples
    {7, 200, 1, 60, 1.0},
    {30, 80, 0, 60, 1.0},     // lost in the focal sample
};

// The same double sum over the whole 51 x 51 grid, without the cut-offs.
double BruteNegLogL(const FourNmFixture& f, double theta) {
  const LogGammaTable& lg = f.log_gamma;
  auto ln = [&](int i) { return lg[i] - lg[i - 1]; };
  auto ln_binom = [&](int x, int n) { return lg[n] - lg[x] - lg[n - x] - n * ln(50); };
  std::vector<double> ln_x(51);
  ln_x[0] = -6.21460808352103;
  ln_x[50] = -0.002002002700535075;
  for (int l = 1; l < 50; ++l) ln_x[l] = std::log(l / 50.0);
  double ll = 0.0;
  for (int u = 1; u <= f.units.NumUnits; ++u) {
    const int x0 = f.units.AlleleCount(u, 0), n0 = f.units.GeneCount(u, 0);
    const int x1 = f.units.AlleleCount(u, 1), n1 = f.units.GeneCount(u, 1);
    double total = 0.0;
    for (int k = 0; k <= 50; ++k) {
      const double q = k == 0 ? 0.002 : (k == 50 ? 0.998 : k / 50.0);
      double ps;
      if (k == 0 || k == 50) {
        ps = (k == 0 ? x0 == 0 : x0 == n0) ? 1.0 : 0.0;
      } else {
        const double lp = ln_binom(x0, n0) + x0 * ln(k) + (n0 - x0) * ln(50 - k);
        ps = lp > -100.0 ? std::exp(lp) : 0.0;
      }
      const double a = theta * q, b = theta * (1 - q);
      const double ln_beta = LogGammaSeries(theta) - LogGammaSeries(a) - LogGammaSeries(b);
      for (int l = 0; l <= 50; ++l) {
        double binom;
        if (l == 0 || l == 50) {
          binom = (l == 0 ? x1 == 0 : x1 == n1) ? 1.0 : 0.0;
        } else {
          binom = std::exp(ln_binom(x1, n1) + x1 * ln(l) + (n1 - x1) * ln(50 - l));
        }
        total += ps * binom * std::exp((a - 1) * ln_x[l] + ln_beta + (b - 1) * ln_x[50 - l]);
      }
    }
    ll += f.units.UnitWeight[u] * std::log(total);
  }
  return -ll;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last record end";
  return lines;
}
}  // namespace

TEST(NegLogL4Nm, AgreesWithTheWholeGridSum) {
  // The passes drop tails below 1e-5 of the largest term, so each unit's
  // ln U may fall short by a few 1e-5 at most.
  const double kPerUnit = 2e-5;
  FourNmFixture f(kUnits);
  double weights = 0.0;
  for (const UnitCase& c : kUnits) weights += c.weight;
  for (double theta : {0.01, 0.3, 5.0, 12.5, 80.0, 1000.0}) {
    EXPECT_NEAR(f.Eval(theta), BruteNegLogL(f, theta), kPerUnit * weights) << theta;
  }
  // Each unit on its own, so that no unit's error hides in the sum.
  for (const UnitCase& c : kUnits) {
    FourNmFixture one({c});
    for (double theta : {0.05, 5.0, 300.0}) {
      EXPECT_NEAR(one.Eval(theta), BruteNegLogL(one, theta), kPerUnit * c.weight)
          << c.x0 << "/" << c.n0 << " theta " << theta;
    }
  }
}

// Values of the seven units above from a separate python3 transcription of
// the passes with their cut-offs.
TEST(NegLogL4Nm, MatchesAnIndependentTranscriptionOfThePasses) {
  const struct { double theta, value; } cases[] = {
      {0.01, 22.112598271903387}, {0.3, 2.421716011615361},   {5.0, -3.854304147103629},
      {12.5, -2.450181863815925}, {80.0, 2.663439772774522}, {1000.0, 3.7930944977115235},
  };
  FourNmFixture f(kUnits);
  for (const auto& c : cases) {
    EXPECT_NEAR(f.Eval(c.theta), c.value, 1e-12 * std::fabs(c.value)) << c.theta;
  }
}

TEST(NegLogL4Nm, FillsTheFocalGridOnItsFirstCall) {
  FourNmFixture f(kUnits);
  EXPECT_EQ(f.grid.Ln[0], 1.0);
  f.Eval(1e6);  // out of range, still the first call
  EXPECT_EQ(f.grid.Ln[0], -6.21460808352103);
  EXPECT_EQ(f.grid.Ln[50], -0.002002002700535075);
  for (int l = 1; l < 50; ++l) EXPECT_NEAR(f.grid.Ln[l], std::log(l / 50.0), 1e-15) << l;
}

TEST(NegLogL4Nm, OutsideTheRangeIsOneE100) {
  FourNmFixture f(kUnits);
  const double below = std::nextafter(0.01, 0.0), above = std::nextafter(1000.0, 2000.0);
  EXPECT_EQ(f.Eval(below), 1e100);
  EXPECT_EQ(f.Eval(above), 1e100);
  EXPECT_EQ(f.Eval(0.005), 1e100);
  EXPECT_EQ(f.Eval(2000.0), 1e100);
  EXPECT_EQ(f.screen,
            "  4Nm= 1.0000E-02  LogL= 1.0000+100\r\n"
            "  4Nm= 1.0000E+03  LogL= 1.0000+100\r\n"
            "  4Nm= 5.0000E-03  LogL= 1.0000+100\r\n"
            "  4Nm= 2.0000E+03  LogL= 1.0000+100\r\n");
  EXPECT_LT(f.Eval(0.01), 1e99);
  EXPECT_LT(f.Eval(1000.0), 1e99);
}

TEST(NegLogL4Nm, ScreenLineShowsThetaAndTheNegativeLogLikelihood) {
  for (const UnitCase& c : {UnitCase{20, 100, 5, 60, 1.0}, UnitCase{20, 100, 50, 60, 1.0}}) {
    FourNmFixture f({c});
    const double value = f.Eval(5.0);
    ASSERT_EQ(f.screen.size(), 37u) << f.screen;
    EXPECT_EQ(f.screen.substr(0, 24), "  4Nm= 5.0000E+00  LogL=");
    EXPECT_EQ(f.screen.substr(35), "\r\n");
    // The field holds the returned value itself, to five digits.
    const std::string field = f.screen.substr(24, 11);
    EXPECT_TRUE(std::regex_match(field, std::regex("[ -]\\d\\.\\d{4}E[+-]\\d\\d"))) << field;
    EXPECT_NEAR(std::stod(field), value, 5e-5 * std::fabs(value)) << field;
  }
}

TEST(NegLogL4Nm, UnitWithoutAnyProbabilityGivesInfinity) {
  // One copy in 100,000: every interior source point lies below exp(-100).
  FourNmFixture f({{1, 100000, 1, 60, 1.0}});
  EXPECT_EQ(f.Eval(5.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(f.screen, "  4Nm= 5.0000E+00  LogL=   Infinity\r\n");
}

TEST(MinimiseFourNm, ConvergesOnAKnownMinimum) {
  const struct { double minimum; } cases[] = {{7.0}, {0.4}, {250.0}};
  for (const auto& c : cases) {
    std::string screen;
    Channel out = Channel::Memory(&screen);
    int calls = 0;
    const double x = MinimiseFourNm(
        [&](double t) {
          ++calls;
          return std::pow(std::log(t / c.minimum), 2);
        },
        out);
    EXPECT_NEAR(x, c.minimum, 0.02 * c.minimum);
    EXPECT_LT(calls, kFourNmMaxIterations);
    EXPECT_EQ(screen, "Estimating 4Nm...\r\nEstimated 4Nm=" + FormatFixed(x, 10, 2) + "\r\n");
  }
}

TEST(MinimiseFourNm, ParabolaIsFoundExactly) {
  std::string screen;
  Channel out = Channel::Memory(&screen);
  const double x = MinimiseFourNm([](double t) { return (t - 7.0) * (t - 7.0); }, out);
  EXPECT_NEAR(x, 7.0, 1e-9);
  EXPECT_EQ(screen, "Estimating 4Nm...\r\nEstimated 4Nm=      7.00\r\n");
}

// The points at which the search evaluates (t - c)^2 (t + 3), computed once
// by a short python3 transcription of the search; the second minimum lies
// so near the lower end that steps there are held off it.
TEST(MinimiseFourNm, VisitsTheSamePointsAsAnIndependentTranscription) {
  const struct { double c; std::vector<double> points; } cases[] = {
      {7.0, {5.0, 385.05617, 150.16853503022003, 57.15194689838241, 23.872450675204764,
             11.746039143218553, 7.621914417911747, 6.708845601702507, 6.949428794288618,
             7.018923082331504, 7.0891123132548195}},
      {0.0101, {5.0, 385.05617, 150.16853503022003, 55.68759501821759, 21.960448156085555,
                9.408302238305701, 4.619163601448297, 2.582245229074912, 1.599735007906084,
                0.9977408133422786, 0.5125263108822418, 0.24531943184377447,
                0.09950236057481271, 0.03409278019766289, 0.014389997132790405,
                0.010520661250563446, 0.01062586796306908, 0.010415454538057811,
                0.01025676502997402, 0.01015419727967428}},
  };
  for (const auto& c : cases) {
    std::string screen;
    Channel out = Channel::Memory(&screen);
    std::vector<double> points;
    MinimiseFourNm(
        [&](double t) {
          points.push_back(t);
          return (t - c.c) * (t - c.c) * (t + 3.0);
        },
        out);
    EXPECT_EQ(points, c.points) << c.c;
    EXPECT_EQ(screen.find("BRENT"), std::string::npos);
  }
}

TEST(MinimiseFourNm, RunningOutOfIterationsKeepsTheBestPoint) {
  // The parabola needs 5 iterations and converges at the test of the 6th.
  for (int limit : {1, 3, 5}) {
    std::string screen;
    Channel out = Channel::Memory(&screen);
    int calls = 0;
    double best_t = 0.0, best_f = std::numeric_limits<double>::infinity();
    const double x = MinimiseFourNm(
        [&](double t) {
          ++calls;
          const double v = (t - 7.0) * (t - 7.0);
          if (v < best_f) best_f = v, best_t = t;
          return v;
        },
        out, limit);
    EXPECT_EQ(calls, limit + 1);
    EXPECT_EQ(x, best_t);
    EXPECT_EQ(screen, "Estimating 4Nm...\r\n BRENT EXCEED MAXIMUM ITERATIONS\r\nEstimated 4Nm=" +
                          FormatFixed(x, 10, 2) + "\r\n");
  }
}

TEST(MinimiseFourNm, InfiniteValuesEverywhereStillEndTheSearch) {
  std::string screen;
  Channel out = Channel::Memory(&screen);
  const double x =
      MinimiseFourNm([](double) { return std::numeric_limits<double>::infinity(); }, out);
  EXPECT_GE(x, 0.01);
  EXPECT_LE(x, 1000.0);
  EXPECT_EQ(screen.find("BRENT"), std::string::npos);
}

TEST(EstimateFourNm, FindsTheMinimumOfTheWholeGridLikelihood) {
  FourNmFixture f(kUnits);
  // Independent minimum: a scan of ln theta, then golden sections.
  double lo = std::log(0.01), hi = std::log(1000.0), best = lo, best_v = 1e300;
  for (int i = 0; i <= 200; ++i) {
    const double t = lo + (hi - lo) * i / 200;
    const double v = BruteNegLogL(f, std::exp(t));
    if (v < best_v) best_v = v, best = t;
  }
  lo = best - (hi - std::log(0.01)) / 200;
  hi = best + (hi - std::log(0.01)) / 200;
  for (int i = 0; i < 60; ++i) {
    const double m1 = hi - 0.618033988749895 * (hi - lo), m2 = lo + 0.618033988749895 * (hi - lo);
    if (BruteNegLogL(f, std::exp(m1)) < BruteNegLogL(f, std::exp(m2))) hi = m2; else lo = m1;
  }
  const double theta_min = std::exp(0.5 * (lo + hi));
  ASSERT_GT(theta_min, 0.1);
  ASSERT_LT(theta_min, 500.0);

  SourceDistribution dist;
  std::string screen;
  Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
  EstimateFourNm(f.units, f.log_gamma, dist, console);
  EXPECT_NEAR(dist.FourNm, theta_min, 0.03 * theta_min);

  const std::vector<std::string> lines = Lines(screen);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "Estimating 4Nm...");
  EXPECT_EQ(lines[1].substr(0, 18), "  4Nm= 5.0000E+00 ");
  const std::regex evaluation("  4Nm= \\d\\.\\d{4}E[+-]\\d\\d  LogL=[ -]\\d\\.\\d{4}E[+-]\\d\\d");
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], evaluation)) << lines[i];
  }
  EXPECT_EQ(lines.back(), "Estimated 4Nm=" + FormatFixed(dist.FourNm, 10, 2));
}

TEST(EstimateFourNm, ReachesGridEntriesBeyondASmallLogGammaTable) {
  FourNmFixture f({{3, 10, 2, 8, 1.0}, {5, 10, 6, 8, 1.0}});
  BuildLogGamma(f.log_gamma, kShift, 10);  // shorter than the grid's 50
  SourceDistribution dist;
  std::string screen;
  Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
  EstimateFourNm(f.units, f.log_gamma, dist, console);
  EXPECT_GE(f.log_gamma.LogGammaTop, 50);
  EXPECT_GT(dist.FourNm, 0.0);
}
