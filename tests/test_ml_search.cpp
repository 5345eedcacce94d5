/*
 * Checks the iterative maximum-likelihood search in the order a run uses it: the direction set
 * built from the moment estimate of Ne, the search for a valid starting point, the Powell runs
 * with their random restarts, and the table that compares ML and moment estimates. FakeObjective
 * wraps a chosen function and logs every point it is asked about, and Screen collects the console
 * text, so tests can assert on both the evaluated points and the exact output. The Ran2 helpers
 * rebuild the generator state after a known number of draws, which pins down how many random
 * numbers each step consumes. Expected numbers are compared exactly, so they follow the
 * single-precision arithmetic of the code under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ml_search.h"
#include "run_stop.h"
#include "search_fixture.h"

namespace {
// Minimum 50 at 2Ne = 1000, m = 0.2.
double Bowl(const ParamPair& x) {
  // Each axis is scaled so that a step of 100 in 2Ne or 0.05 in m adds 1. The 0.5ab cross term
  // couples the axes, so a search along 2Ne alone lands at 1000 only when m is already 0.2.
  const double a = (x[0] - 1000.0) / 100.0, b = (x[1] - 0.2) / 0.05;
  return 50.0 + a * a + b * b + 0.5 * a * b;
}

// TwoMaxNe gives G = 2000, which random starts scale their draw by. INIT_POINT 1 means a single
// Powell run without restarts, and Monitor 0 keeps iteration output off the screen.
Params MakeParams(int model) {
  Params p;
  p.Model = model;
  p.MaxNe = 1000;
  p.TwoMaxNe = 2000;
  p.INIT_POINT = 1;
  p.Monitor = 0;
  return p;
}

// The generator as the unit step leaves it, and a count of draws from it.
Ran2State Started() {
  // Seeding with -1 and drawing once gives the state every test starts from; copies of it let a
  // test replay the same draws.
  Ran2State s;
  s.Ran2Idum = -1;
  Ran2(s);
  return s;
}
// Takes the state by value, so the caller's copy is left as it was; the result is the state
// expected after `draws` further calls.
Ran2State Advanced(Ran2State s, int draws) {
  for (int i = 0; i < draws; ++i) Ran2(s);
  return s;
}
// Compares every field of the generator state; the shuffle table is read at indices 1 to 32, so
// element 0 takes no part.
bool SameState(const Ran2State& a, const Ran2State& b) {
  if (a.Ran2Idum != b.Ran2Idum || a.Ran2Idum2 != b.Ran2Idum2 || a.Ran2Iy != b.Ran2Iy) return false;
  for (int j = 1; j <= 32; ++j) {
    if (a.Ran2Iv[j] != b.Ran2Iv[j]) return false;
  }
  return true;
}
}  // namespace

// Only the first direction's 2Ne component depends on the moment estimate. The cases check it
// exactly, including that zero and negative estimates get the same step as 150000, while its m
// component and the second direction (0, 0.05) stay fixed.
TEST(MainDirections, FirstDirectionWidenedByTheMomentEstimate) {
  const struct { float ne_mom; double d11; } cases[] = {
      {99.0f, 12.0},     {500.0f, 48.0},   {999.0f, 48.0},
      {9999.0f, 808.0},  {50000.0f, 10008.0},  // 0.2f * 50000 rounds to 10000 in single
      {60000.0f, 12008.000178813934},          // double product of the single 0.2
      {150000.0f, 20008.000298023224}, {0.0f, 20008.000298023224},
      {-1.0f, 20008.000298023224},
  };
  for (const auto& c : cases) {
    const DirectionSet xi = MainDirections(c.ne_mom);
    EXPECT_EQ(xi[0][0], c.d11) << c.ne_mom;
    EXPECT_EQ(xi[0][1], 0.0);
    EXPECT_EQ(xi[1], (ParamPair{0.0, 0.05}));
  }
}

TEST(FindValidStart, StartingPointFromTheMomentEstimates) {
  // G = 2000. A random start draws once: 2Ne = (u G) 0.1 in single, + 1.
  const Ran2State start = Started();
  Ran2State probe = start;
  const double random_two_ne = static_cast<double>((Ran2(probe) * 2000.0f) * 0.1f) + 1.0;
  // With G = 2000, an estimate up to 0.5 G is doubled (500 gives 1000, 1000 gives 2000) and one
  // between 0.5 G and G is taken as it stands (1500). One of at least G, one as small as 0.5, or a
  // negative one is replaced by a random 2Ne. m is held in 0.001 .. 0.999 as a float, so -10
  // becomes 0.001 and 1.2 becomes 0.999.
  const struct { float ne_mom, m_mom; double two_ne, m; int draws; } cases[] = {
      {500.0f, 0.5f, 1000.0, 0.5, 0},
      {1000.0f, -10.0f, 2000.0, 0.0010000000474974513, 0},  // NeMom = 0.5 G
      {1500.0f, 1.2f, 1500.0, 0.9990000128746033, 0},       // above 0.5 G: not doubled
      {2000.0f, 0.3f, random_two_ne, 0.30000001192092896, 1},  // NeMom = G
      {0.5f, 0.3f, random_two_ne, 0.30000001192092896, 1},
      {-1.0f, 0.001f, random_two_ne, 0.0010000000474974513, 1},
  };
  for (const auto& c : cases) {
    Params params = MakeParams(1);
    FakeObjective fake(params, Bowl);
    Screen screen;
    Ran2State ran = start;
    const ParamPair x = FindValidStart(params, c.ne_mom, c.m_mom, ran, fake.func, screen.console);
    EXPECT_EQ(x, (ParamPair{c.two_ne, c.m})) << c.ne_mom;
    // The bowl is finite everywhere, so the first point is accepted with one call; only a random
    // start draws, hence 0 or 1 draws in the state check.
    EXPECT_EQ(fake.calls.size(), 1u);
    EXPECT_TRUE(SameState(ran, Advanced(start, c.draws))) << c.ne_mom;
    EXPECT_EQ(screen.text, "\r\nLikelihood of valid initial estimates...\r\n");
  }
}

TEST(FindValidStart, RetriesKeepTheFirstMForAThousandAttemptsAfterARandomStart) {
  Params params = MakeParams(1);
  // The lambda reads the call log through self, which can only be set once fake exists. The log
  // already holds the current point when the lambda runs, so the 1003rd call sees a size of 1003
  // and is the first valid one.
  const FakeObjective* self = nullptr;
  FakeObjective fake(params, [&self](const ParamPair&) {
    return self->calls.size() == 1003 ? 7.0 : 1e100;
  });
  self = &fake;
  Screen screen;
  const Ran2State start = Started();
  Ran2State ran = start;
  const ParamPair x = FindValidStart(params, -1.0f, 0.3f, ran, fake.func, screen.console);
  ASSERT_EQ(fake.calls.size(), 1003u);
  // Calls 1..1001 are the first try and retries 1..1000, all with the first m.
  for (int i = 0; i <= 1000; ++i) ASSERT_EQ(fake.calls[i][1], 0.30000001192092896f) << i;
  // Retries 1001 and 1002 draw m as well: 1 + 1000 + 2 x 2 draws.
  Ran2State probe = Advanced(start, 1001);
  Ran2(probe);
  EXPECT_EQ(fake.calls[1001][1], static_cast<double>(0.1f * Ran2(probe)));
  // The point of the one valid call is the one returned.
  EXPECT_EQ(x, fake.calls[1002]);
  EXPECT_TRUE(SameState(ran, Advanced(start, 1005)));
  // A line for every tenth attempt matches both this count and the 200 lines for 2000 retries in
  // the next test.
  EXPECT_EQ(screen.Count("Finding initial valid Ne/m values, Attempt = "), 100);
  EXPECT_EQ(screen.Count("Attempt = 1000\r\n"), 1);
}

TEST(FindValidStart, NoValidPointAfterTwoThousandRetriesStopsTheRun) {
  // Exactly 1e99 is valid at the first try only; retries need less.
  for (const double later : {1e100, 1e99}) {
    Params params = MakeParams(0);
    int calls = 0;
    // Only the first call returns the invalid 1e100; later calls get `later`, and even 1e99 fails
    // them.
    FakeObjective fake(params, [&](const ParamPair&) { return ++calls == 1 ? 1e100 : later; });
    Screen screen;
    Ran2State ran = Started();
    // Running out of retries throws RunStop instead of returning; the first try plus 2000 retries
    // give 2001 calls and 200 attempt lines.
    try {
      FindValidStart(params, 500.0f, 0.0f, ran, fake.func, screen.console);
      FAIL() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.status, 1);
    }
    EXPECT_EQ(fake.calls.size(), 2001u);
    EXPECT_EQ(screen.Count("Attempt = "), 200);
    const std::string tail =
        "Finding initial valid Ne/m values, Attempt = 2000\r\n\r\n"
        "Unable to find valid initial valid Ne/m values for the iterative ML method!\n"
        "Program stops!\nFor migration model, changing equilibrium model may help.\r\n";
    ASSERT_GE(screen.text.size(), tail.size());
    EXPECT_EQ(screen.text.substr(screen.text.size() - tail.size()), tail);
  }
  // With 1e99 from the start, the first try is accepted, so there is neither a retry nor a stop.
  Params params = MakeParams(0);
  FakeObjective fake(params, [](const ParamPair&) { return 1e99; });
  Screen screen;
  Ran2State ran = Started();
  FindValidStart(params, 500.0f, 0.0f, ran, fake.func, screen.console);
  EXPECT_EQ(fake.calls.size(), 1u);
}

// Three initial points run the main search from the given start and then two restarts. With
// Monitor 0 none of them writes more than the heading, and the result must sit at the bowl's
// minimum of 50 at 2Ne = 1000, m = 0.2.
TEST(PowellRuns, MigrationModelReachesTheBowlMinimum) {
  Params params = MakeParams(1);
  params.INIT_POINT = 3;
  FakeObjective fake(params, Bowl);
  Screen screen;
  Ran2State ran = Started();
  const MlEstimate est =
      PowellRuns({800.0, 0.1}, params, 400.0f, 0.1f, ran, fake.func, screen.console);
  // NeML holds the 2Ne value, on the same scale as the search point.
  EXPECT_NEAR(est.NeML, 1000.0, 1.0);
  EXPECT_NEAR(est.MML, 0.2, 1e-3);
  EXPECT_NEAR(est.BestObj, 50.0, 1e-4);
  EXPECT_EQ(screen.text.find("Iter"), std::string::npos);  // Monitor 0
  EXPECT_EQ(screen.text, "\r\nPowell quadratic optimization...\r\n");
}

// Under the isolation model m is pinned to 0: the start's 0.001 is never evaluated, and no random
// number is drawn.
TEST(PowellRuns, IsolationMakesOneLineMinimisationAlongTwoNe) {
  Params params = MakeParams(0);
  FakeObjective fake(params, Bowl);
  Screen screen;
  Ran2State ran = Started();
  const Ran2State before = ran;
  const MlEstimate est =
      PowellRuns({800.0, 0.001}, params, 400.0f, 0.0f, ran, fake.func, screen.console);
  // With m = 0 the bowl is 50 + a^2 + 16 - 2a, a = (2Ne - 1000) / 100:
  // minimum 65 at a = 1.
  EXPECT_NEAR(est.NeML, 1100.0, 0.05);
  EXPECT_EQ(est.MML, 0.0f);
  EXPECT_NEAR(est.BestObj, 65.0, 1e-8);
  EXPECT_TRUE(SameState(ran, before));
  for (const ParamPair& x : fake.calls) EXPECT_EQ(x[1], 0.0);
}

TEST(PowellRuns, RestartsKeepTheEarlierResultOnATieAndTakeABetterOne) {
  // Flat at 50 for 2Ne >= 300, a ridge of 60 down to 250 that the main run
  // from 1000 does not cross, and below it a basin of depth `deep` at 100
  // where the restarts (2Ne 1 .. 201) begin.
  for (const double deep : {50.0, 40.0}) {
    Params params = MakeParams(1);
    params.Monitor = 1;
    const auto f = [deep](const ParamPair& x) {
      const double a = (x[0] - 100.0) / 50.0;
      if (x[0] >= 300.0) return 50.0;
      return x[0] >= 250.0 ? 60.0 : std::min(50.0, deep + a * a);
    };
    FakeObjective single(params, f);
    Screen s1;
    Ran2State ran1 = Started();
    // A single run from 1000 gives the baseline that the restarts are compared with.
    const MlEstimate main_run =
        PowellRuns({1000.0, 0.5}, params, 500.0f, 0.5f, ran1, single.func, s1.console);
    EXPECT_EQ(main_run.BestObj, 50.0);

    // Four initial points give three restarts, each writing its start line and its result line
    // under Monitor 1.
    params.INIT_POINT = 4;
    FakeObjective multi(params, f);
    Screen s2;
    Ran2State ran2 = Started();
    const MlEstimate est =
        PowellRuns({1000.0, 0.5}, params, 500.0f, 0.5f, ran2, multi.func, s2.console);
    EXPECT_EQ(s2.Count("ML estimate with random starting point   "), 3);
    EXPECT_EQ(s2.Count("  Estimate: Ne = "), 3);
    if (deep == 50.0) {
      EXPECT_EQ(est.NeML, main_run.NeML);
      EXPECT_EQ(est.MML, main_run.MML);
      EXPECT_EQ(est.BestObj, 50.0);
    } else {
      EXPECT_NEAR(est.NeML, 100.0, 1.0);
      EXPECT_NEAR(est.BestObj, 40.0, 1e-6);
    }
  }
}

TEST(PowellRuns, RestartLinesShowTheDrawnStartAndTheRunsResult) {
  Params params = MakeParams(1);
  params.INIT_POINT = 2;
  params.Monitor = 1;
  FakeObjective fake(params, Bowl);
  Screen screen;
  const Ran2State start = Started();
  Ran2State ran = start;
  // The main run starts from the moment values, which are valid without a draw, so the first two
  // draws belong to the single restart: u1 for 2Ne and u2 for m.
  PowellRuns({1000.0, 0.2}, params, 500.0f, 0.2f, ran, fake.func, screen.console);
  Ran2State probe = start;
  const float u1 = Ran2(probe), u2 = Ran2(probe);
  // 2Ne = (u1 G) 0.1 + 1 in single precision with G = 2000, as FindValidStart draws it; m is u2
  // unscaled.
  const double x1 = static_cast<double>((u1 * 2000.0f) * 0.1f) + 1.0;
  char expected[128];
  std::snprintf(expected, sizeof expected, "ML estimate with random starting point   1%12.2f%9.4f\r\n",
                x1, static_cast<double>(u2));
  // The restart number is followed by 2Ne in 12 columns with 2 decimals and m in 9 columns with 4.
  // In the result line, Ne is half of 2Ne and Log(ML) is minus the objective, so 1000 and 50 print
  // as 500.00 and -50.0000.
  EXPECT_EQ(screen.Count(expected), 1) << expected;
  // The restart converges to the bowl's minimum as well.
  EXPECT_EQ(screen.Count("  Estimate: Ne =       500.00    m =       0.2000   Log(ML) =     -50.0000\r\n\r\n"), 1)
      << screen.text;
}

TEST(PowellRuns, ARestartWithoutValidDrawsIsSkipped) {
  // Restart draws give 2Ne in 1 .. 201, all invalid here.
  Params params = MakeParams(1);
  params.INIT_POINT = 3;
  // Only points with 2Ne above 500 are valid, so the main run from 1000 succeeds while every
  // restart draw, at most 201, fails.
  FakeObjective fake(params, [](const ParamPair& x) { return x[0] > 500.0 ? Bowl(x) : 1e100; });
  Screen screen;
  const Ran2State start = Started();
  Ran2State ran = start;
  const MlEstimate est =
      PowellRuns({1000.0, 0.2}, params, 500.0f, 0.2f, ran, fake.func, screen.console);
  EXPECT_EQ(screen.Count("ML estimate with random starting point 1: no valid Ne/m values in "
                         "2000 draws, skipped.\r\n"), 1);
  EXPECT_EQ(screen.Count("ML estimate with random starting point 2: no valid Ne/m values in "
                         "2000 draws, skipped.\r\n"), 1);
  // Each of the two restarts gives up after 2000 draws of a 2Ne, m pair, so 2 x 2000 x 2 numbers
  // are consumed, and the run goes on instead of stopping.
  EXPECT_TRUE(SameState(ran, Advanced(start, 2 * 2000 * 2)));
  // The skipped restarts leave the main run's minimum as the result.
  EXPECT_NEAR(est.BestObj, 50.0, 1e-4);
}

TEST(WriteComparison, TableLayouts) {
  const struct {
    MlEstimate est;
    float ne_mom, m_mom;
    int model;
    const char* text;
  } cases[] = {
      {{1000.0f, 0.2f, 50.123456}, 480.5f, -10.0f, 1,
       "\r\n"
       " ML_Ne           ML_m        Log(ML)          MT_Ne           MT_m\r\n"
       "500.00         0.2000       -50.1235         480.50       -10.0000\r\n"
       "  MT_m < 0 indicates NO valid estimate of migration rate\r\n"},
      {{3.0f, 0.0f, 7.5}, -1.0f, 0.0f, 0,
       "ML_Ne        Log(ML)          MT_Ne\r\n"
       " 1.50        -7.5000        -1.0000\r\n"
       "\r\n"
       "  Ne < 0 indicates an infinitely large estimate of Ne\r\n"},
      {{4e12f, 0.0f, 1.0}, 10.0f, 0.0f, 0,
       "       ML_Ne        Log(ML)          MT_Ne\r\n"
       "************        -1.0000        10.0000\r\n"
       "\r\n"},
  };
  // In the migration case, ML_Ne is half of NeML (1000 gives 500.00), Log(ML) is minus BestObj to
  // 4 decimals, the MT columns repeat the moment estimates, and a negative MT_m adds its note.
  // Isolation drops the m columns, and a negative MT_Ne adds the Ne note. An ML_Ne of 2e12, too
  // wide for 12 columns, prints as 12 asterisks with the header right-aligned over them.
  for (const auto& c : cases) {
    std::string text;
    Channel out = Channel::Memory(&text);
    WriteComparison(c.est, c.ne_mom, c.m_mom, c.model, out);
    EXPECT_EQ(text, c.text);
  }
}
