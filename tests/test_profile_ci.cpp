#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "profile_ci.h"
#include "run_stop.h"
#include "search_fixture.h"

namespace {
Params MakeParams(int model, int32_t two_max_ne = 4000) {
  Params p;
  p.Model = model;
  p.TwoMaxNe = two_max_ne;
  p.MaxNe = two_max_ne / 2;
  return p;
}

// Tilted bowl with minimum 50 at (1000, 0.2). Profiling either parameter
// leaves 50 + 0.75 A^2 (A the scaled distance), which crosses 52 at
// A = sqrt(8/3): 2Ne = 1000 +- 163.2993, m = 0.2 +- 0.0816497.
double Bowl(const ParamPair& x) {
  const double a = (x[0] - 1000.0) / 100.0, b = (x[1] - 0.2) / 0.05;
  return 50.0 + a * a + b * b + a * b;
}
}  // namespace

TEST(NevilleInterpolate, PolynomialsThroughThePoints) {
  std::string text;
  Channel out = Channel::Memory(&text);
  const double lx[] = {1.0, 3.0}, ly[] = {10.0, 20.0};
  EXPECT_DOUBLE_EQ(NevilleInterpolate(lx, ly, 2, 2.0, out), 15.0);
  const double qx[] = {3.0, 1.0, 0.0}, qy[] = {9.0, 1.0, 0.0};
  EXPECT_DOUBLE_EQ(NevilleInterpolate(qx, qy, 3, 2.0, out), 4.0);
  EXPECT_DOUBLE_EQ(NevilleInterpolate(qx, qy, 3, 2.5, out), 6.25);
  // Inverse use: parameter values at objectives, newest first (Lagrange
  // form evaluated separately).
  const double fx[] = {52.3, 51.8, 51.1}, fy[] = {1150.0, 1130.0, 1110.0};
  EXPECT_NEAR(NevilleInterpolate(fx, fy, 3, 52.0, out), 1137.4285714285718, 1e-9);
  EXPECT_TRUE(text.empty());
}

TEST(NevilleInterpolate, CoincidentAbscissaeStopTheRun) {
  std::string text;
  Channel out = Channel::Memory(&text);
  const double xa[] = {51.0, 52.5, 51.0}, ya[] = {1.0, 2.0, 3.0};
  try {
    NevilleInterpolate(xa, ya, 3, 52.0, out);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.status, 1);
  }
  EXPECT_EQ(text, " Failure in polint, program stopped.\r\n");
}

TEST(ProfileRecord, EnlargesInsteadOfWritingPastItsSteps) {
  ProfileRecord rec;
  EXPECT_EQ(rec.StepLimit(), 100);
  rec.Prof(-100, 1, 2) = 7.0;
  rec.Prof(3, 2, 1) = 5.0;
  rec.Prof(150, 1, 1) = 9.0;
  EXPECT_GE(rec.StepLimit(), 150);
  EXPECT_EQ(rec.Prof(-100, 1, 2), 7.0);
  EXPECT_EQ(rec.Prof(3, 2, 1), 5.0);
  EXPECT_EQ(rec.Prof(150, 1, 1), 9.0);
  EXPECT_EQ(static_cast<const ProfileRecord&>(rec).Prof(100000, 1, 1), 0.0);
}

TEST(ProfileConfidenceIntervals, MigrationBowlCrossesWhereTheProfileRisesByTwo) {
  Params params = MakeParams(1);
  FakeObjective fake(params, Bowl);
  Screen screen;
  MlEstimate est{1000.0f, 0.2f, 50.0};
  const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
  const double expected[2][2] = {{1163.2993161855452, 836.7006838144548},
                                 {0.28164965809277265, 0.1183503419072274}};
  const double tol[2] = {0.02, 1e-5};
  for (int p = 1; p <= 2; ++p) {
    for (int s = 1; s <= 2; ++s) {
      const int k = rec.KEnd(s, p);
      ASSERT_NE(k, 0) << p << s;
      EXPECT_EQ(k > 0, s == 1);
      EXPECT_NEAR(rec.Prof(k, 1, p), expected[p - 1][s - 1], tol[p - 1]) << p << s;
      EXPECT_EQ(rec.Prof(k, 2, p), 52.0);
      // Each recorded step holds the profile: the other parameter
      // re-optimised, 50 + 0.75 A^2.
      for (int j = (s == 1 ? 1 : -1); j != k; j += (s == 1 ? 1 : -1)) {
        const double v = rec.Prof(j, 1, p);
        const double a = p == 1 ? (v - 1000.0) / 100.0 : (v - 0.2) / 0.05;
        EXPECT_NEAR(rec.Prof(j, 2, p), 50.0 + 0.75 * a * a, 1e-6) << p << j;
      }
    }
  }
  EXPECT_EQ(rec.Prof(0, 1, 1), 1000.0);
  EXPECT_EQ(rec.Prof(0, 1, 2), static_cast<double>(0.2f));
  EXPECT_EQ(rec.Prof(0, 2, 1), 50.0);
  EXPECT_EQ(rec.Prof(0, 2, 2), 50.0);
  EXPECT_EQ(rec.Bnd(1, 1), 2.0);
  EXPECT_EQ(rec.Bnd(2, 1), 4000.0);
  EXPECT_EQ(rec.Bnd(1, 2), 0.001);
  EXPECT_EQ(rec.Bnd(2, 2), 1.0);
  EXPECT_EQ(screen.text,
            "\r\nFinding +95% confidence interval for parameter Ne\r\n"
            "\r\nFinding -95% confidence interval for parameter Ne\r\n"
            "\r\nFinding +95% confidence interval for parameter  m\r\n"
            "\r\nFinding -95% confidence interval for parameter  m\r\n");
}

TEST(ProfileConfidenceIntervals, IsolationProfilesTwoNeOnly) {
  Params params = MakeParams(0);
  FakeObjective fake(params, [](const ParamPair& x) {
    const double a = (x[0] - 1000.0) / 100.0;
    return 50.0 + a * a;
  });
  Screen screen;
  MlEstimate est{1000.0f, 0.0f, 50.0};
  const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
  EXPECT_NEAR(rec.Prof(rec.KEnd(1, 1), 1, 1), 1141.4213562373095, 0.02);
  EXPECT_NEAR(rec.Prof(rec.KEnd(2, 1), 1, 1), 858.5786437626905, 0.02);
  EXPECT_EQ(rec.KEnd(1, 2), 0);
  EXPECT_EQ(rec.KEnd(2, 2), 0);
  EXPECT_EQ(screen.Count("Finding "), 2);
}

TEST(ProfileConfidenceIntervals, StepRulesOnASlowRise) {
  // f = 50 + 0.0003 |2Ne - 1000|: the step grows while the objective barely
  // moves (at most doubled, at most a tenth of the value, at least 4),
  // repeats while it moves a little and is halved after an accepted point.
  Params params = MakeParams(0, 100000);
  FakeObjective fake(params, [](const ParamPair& x) { return 50.0 + 0.0003 * std::fabs(x[0] - 1000.0); });
  Screen screen;
  MlEstimate est{1000.0f, 0.0f, 50.0};
  const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
  const double probes[] = {1010, 1030, 1050, 1060, 1080, 1120, 1140, 1180,
                           1260, 1300, 1380, 1518, 1656, 1725, 1863, 2049.3000030517578,
                           2235.6000061035156};
  ASSERT_GE(fake.calls.size(), std::size(probes));
  for (size_t i = 0; i < std::size(probes); ++i) EXPECT_NEAR(fake.calls[i][0], probes[i], 1e-9) << i;
  const double recorded[] = {1050, 1120, 1260, 1656, 2235.6000061035156};
  for (int k = 1; k <= 5; ++k) EXPECT_NEAR(rec.Prof(k, 1, 1), recorded[k - 1], 1e-9) << k;
}

TEST(ProfileConfidenceIntervals, OvershootHalvesTheStepDownToTheSmallest) {
  // A jump of 0.3 just above 1005, flat elsewhere: the probe beyond it is
  // taken back and retried with half the step, never less than 4, and a
  // step of 4 across the jump is accepted.
  Params params = MakeParams(0);
  FakeObjective fake(params, [](const ParamPair& x) { return x[0] > 1005.0 ? 50.3 : 50.0; });
  Screen screen;
  MlEstimate est{1000.0f, 0.0f, 50.0};
  const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
  const double probes[] = {1010, 1005, 1015, 1010, 1009, 1013, 1021};
  for (size_t i = 0; i < std::size(probes); ++i) EXPECT_EQ(fake.calls[i][0], probes[i]) << i;
  EXPECT_EQ(rec.Prof(1, 1, 1), 1009.0);
  EXPECT_EQ(rec.Prof(1, 2, 1), 50.3);
  // The rest is flat up to the bound, which ends the side without a limit.
  EXPECT_EQ(rec.KEnd(1, 1), 0);
  int last = 1;
  while (rec.Prof(last + 1, 1, 1) != 0.0) ++last;
  EXPECT_EQ(rec.Prof(last, 1, 1), 4000.0);
}

TEST(ProfileConfidenceIntervals, BoundRule) {
  // Flat near the estimate so that a side reaching a bound records it
  // without a limit. Upper bound 2000; the thresholds are 1.1 x 2 and
  // 0.99 x 2000 in single precision.
  const struct {
    float ne;
    int side;           // the side that meets its bound
    bool bound_step;    // whether the bound is recorded as a step
  } cases[] = {
      {2.1f, 2, false}, {2.5f, 2, true}, {1990.0f, 1, false}, {1980.0f, 1, true},
  };
  for (const auto& c : cases) {
    Params params = MakeParams(0, 2000);
    const double ne = c.ne;
    FakeObjective fake(params, [ne](const ParamPair& x) {
      return 50.0 + 0.00001 * std::fabs(x[0] - ne);
    });
    Screen screen;
    MlEstimate est{c.ne, 0.0f, 50.0};
    const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
    EXPECT_EQ(rec.KEnd(c.side, 1), 0) << c.ne;
    const int k = c.side == 1 ? 1 : -1;
    const double bound = c.side == 1 ? 2000.0 : 2.0;
    if (c.bound_step) {
      EXPECT_EQ(rec.Prof(k, 1, 1), bound) << c.ne;
      EXPECT_NEAR(rec.Prof(k, 2, 1), 50.0 + 0.00001 * std::fabs(bound - ne), 1e-12);
    } else {
      EXPECT_EQ(rec.Prof(k, 1, 1), 0.0) << c.ne;
      // The probe beyond the bound is never evaluated.
      for (const ParamPair& x : fake.calls) {
        EXPECT_TRUE(c.side == 1 ? x[0] <= 2000.0 : x[0] >= 2.0) << c.ne << " " << x[0];
      }
    }
  }
}

TEST(ProfileConfidenceIntervals, ABetterProbeRestartsOnlyWhenLowerByMoreThanAHundredth) {
  // Isolation: a dip of depth `dip` below the estimate's 50 on the way up.
  for (const double dip : {0.01, 0.02}) {
    Params params = MakeParams(0);
    FakeObjective fake(params, [dip](const ParamPair& x) {
      const double a = (x[0] - 1000.0) / 100.0;
      return x[0] > 1005.0 && x[0] < 1015.0 ? 50.0 - dip : 50.0 + a * a;
    });
    Screen screen;
    MlEstimate est{1000.0f, 0.0f, 50.0};
    const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
    if (dip == 0.01) {
      EXPECT_EQ(screen.Count("Finding +95%"), 1);
      EXPECT_EQ(est.NeML, 1000.0f);
    } else {
      EXPECT_EQ(screen.Count("Finding +95%"), 2);
      EXPECT_EQ(est.NeML, 1010.0f);
      EXPECT_EQ(est.BestObj, 49.98);
      EXPECT_EQ(rec.Prof(0, 1, 1), 1010.0);
      EXPECT_EQ(rec.Prof(0, 2, 1), 49.98);
      // Limits found before the restart are gone; the new ones are against
      // the new minimum (the bowl reaches 51.98 at 1000 +- 140.6983).
      EXPECT_NEAR(rec.Prof(rec.KEnd(1, 1), 1, 1), 1140.6983, 0.3);
      EXPECT_EQ(rec.Prof(rec.KEnd(1, 1), 2, 1), 51.98);
    }
  }
}

TEST(ProfileConfidenceIntervals, MigrationRestartRunsPowellFromTheBetterPoint) {
  // The estimate handed in is off in m: the first re-optimised step finds
  // a better point, and Powell from there reaches the true minimum.
  Params params = MakeParams(1);
  FakeObjective fake(params, Bowl);
  Screen screen;
  MlEstimate est{1000.0f, 0.3f, Bowl({1000.0, 0.3})};
  const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
  EXPECT_NEAR(est.BestObj, 50.0, 1e-4);
  EXPECT_NEAR(est.NeML, 1000.0, 2.0);
  EXPECT_NEAR(est.MML, 0.2, 1e-3);
  EXPECT_NEAR(rec.Prof(rec.KEnd(1, 1), 1, 1), 1163.2993, 2.0);
  EXPECT_NEAR(rec.Prof(rec.KEnd(2, 2), 1, 2), 0.11835, 1e-3);
}

TEST(ProfileConfidenceIntervals, AWalkOfMoreThanAHundredStepsIsKeptWhole) {
  // Alternating plateaus 0.3 apart every 8 gene copies on a slow rise: every
  // few probes cross a plateau edge and record a step.
  Params params = MakeParams(0, 100000);
  FakeObjective fake(params, [](const ParamPair& x) {
    const double d = std::fabs(x[0] - 1000.0);
    return 50.0 + 0.3 * (static_cast<long>(d / 8.0) % 2) + 0.0005 * d;
  });
  Screen screen;
  MlEstimate est{1000.0f, 0.0f, 50.0};
  const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
  const int k = rec.KEnd(1, 1);
  ASSERT_GT(k, 100);
  EXPECT_GE(rec.StepLimit(), k);
  for (int j = 1; j <= k; ++j) EXPECT_GT(rec.Prof(j, 1, 1), rec.Prof(j - 1, 1, 1)) << j;
  EXPECT_EQ(rec.Prof(k, 2, 1), 52.0);
  EXPECT_EQ(rec.Prof(k + 1, 1, 1), 0.0);
}

TEST(ProfileConfidenceIntervals, LimitTakenAtAStepOrInterpolatedFromTheFirstStep) {
  // Flat below the estimate 1000, a straight rise above. The first probes
  // overshoot down to the smallest step, 4: the first point is 1004.
  const struct { double slope; int k; double limit; } cases[] = {
      {0.25, 2, 1008.0},                // 51 at 1004, then exactly 52 at 1008
      {0.55, 1, 1003.6363636363636},    // 52.2 at 1004: linear with step 0
  };
  for (const auto& c : cases) {
    Params params = MakeParams(0);
    const double slope = c.slope;
    FakeObjective fake(params, [slope](const ParamPair& x) {
      return x[0] > 1000.0 ? 50.0 + slope * (x[0] - 1000.0) : 50.0;
    });
    Screen screen;
    MlEstimate est{1000.0f, 0.0f, 50.0};
    const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
    EXPECT_EQ(rec.KEnd(1, 1), c.k) << c.slope;
    EXPECT_NEAR(rec.Prof(c.k, 1, 1), c.limit, 1e-9) << c.slope;
    EXPECT_EQ(rec.Prof(c.k, 2, 1), 52.0);
    EXPECT_EQ(rec.Prof(1, 1, 1), c.k == 1 ? c.limit : 1004.0);
    EXPECT_EQ(rec.KEnd(2, 1), 0);
  }
}

TEST(ProfileConfidenceIntervals, SameWalkAsAnIndependentTranscription) {
  // A wavy, skewed bowl. Under isolation (m held at 0) the estimate handed in
  // is far from the minimum and the walk restarts many times. The limits,
  // the final minimum, the evaluations and the headers come from a separate
  // transcription of the walk.
  const auto wavy = [](const ParamPair& x) {
    const double a = (x[0] - 1000.0) / 100.0, b = (x[1] - 0.2) / 0.05;
    return 50.0 + a * a + b * b + a * b + 0.2 * std::sin(a * 1.7) + 0.05 * a * a * a;
  };
  const struct {
    int model;
    double best;
    size_t calls;
    int headers;
    int kend[2][2];       // [side - 1][p - 1]
    double limit[2][2];
  } cases[] = {
      {0, 62.33934182705618, 78, 19, {{13, 0}, {-13, 0}},
       {{1304.8907473820973, 0.0}, {1052.466923014542, 0.0}}},
      {1, 49.96268761535182, 1050, 6, {{12, 13}, {-14, -13}},
       {{1149.759136680384, 0.2855768347708215}, {826.3227736983331, 0.123469955778818}}},
  };
  for (const auto& c : cases) {
    Params params = MakeParams(c.model);
    FakeObjective fake(params, wavy);
    Screen screen;
    const float m0 = c.model == 1 ? 0.2f : 0.0f;
    MlEstimate est{1000.0f, m0, wavy({1000.0, static_cast<double>(m0)})};
    const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
    EXPECT_NEAR(est.BestObj, c.best, 1e-10) << c.model;
    EXPECT_EQ(fake.calls.size(), c.calls) << c.model;
    EXPECT_EQ(screen.Count("Finding "), c.headers) << c.model;
    for (int s = 1; s <= 2; ++s) {
      for (int p = 1; p <= 2; ++p) {
        const int k = rec.KEnd(s, p);
        EXPECT_EQ(k, c.kend[s - 1][p - 1]) << c.model << s << p;
        if (k == 0) continue;
        EXPECT_NEAR(rec.Prof(k, 1, p), c.limit[s - 1][p - 1], 1e-9 * (p == 1 ? 1000.0 : 1.0));
        EXPECT_EQ(rec.Prof(k, 2, p), est.BestObj + 2.0);
      }
    }
  }
}

TEST(ProfileConfidenceIntervals, BoundRuleForM) {
  // Migration, nearly flat in m. The thresholds are 1.1 x 0.001 and
  // 0.99 x 1.0 with single-precision factors: an estimate of 0.99 in single
  // precision is not above 0.99 x 1.0 and still walks to the bound.
  const struct {
    float m;
    int side;
    bool bound_step;
  } cases[] = {
      {0.00105f, 2, false}, {0.0012f, 2, true}, {0.995f, 1, false}, {0.99f, 1, true},
  };
  for (const auto& c : cases) {
    Params params = MakeParams(1);
    const double m0 = c.m;
    FakeObjective fake(params, [m0](const ParamPair& x) {
      const double a = (x[0] - 1000.0) / 100.0;
      return 50.0 + a * a + 0.00001 * std::fabs(x[1] - m0);
    });
    Screen screen;
    MlEstimate est{1000.0f, c.m, 50.0};
    const ProfileRecord rec = ProfileConfidenceIntervals(est, params, fake.func, screen.console);
    EXPECT_EQ(screen.Count("Finding "), 4) << c.m;
    EXPECT_EQ(rec.KEnd(c.side, 2), 0) << c.m;
    const int k = c.side == 1 ? 1 : -1;
    EXPECT_EQ(rec.Prof(k, 1, 2), c.bound_step ? (c.side == 1 ? 1.0 : 0.001) : 0.0) << c.m;
  }
}
