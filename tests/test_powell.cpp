/*
 * Tests the Powell minimiser and its helpers: rounding to 2Ne, bracketing a line minimum,
 * minimising along one line, and the full direction-set search. A Harness wraps a plain function
 * of the pair as the Objective the minimiser calls. It checks that the minimiser always passes n =
 * 2 and the rounded first coordinate, records each point asked for, and writes screen lines to a
 * string. Its clock is frozen, so progress lines can be compared as exact text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "powell.h"

namespace {
// Always 0, so every progress line ends in "TimeTaken(S) = 0" and the screen text is
// deterministic.
int32_t FrozenClock() { return 0; }

// A tilted bowl with its minimum 10 at (3, -1).
double Bowl(const ParamPair& x) {
  const double a = x[0] - 3.0, b = x[1] + 1.0;
  // The cross term keeps the form positive definite (1 - 4·2 < 0), so (3, -1) is the only minimum.
  return 10.0 + a * a + 2.0 * b * b + a * b;
}

// Runs the minimiser on a plain function of the pair, recording every point
// the objective is asked for and every screen line.
struct Harness {
  // Members start in declaration order (fn, calls, func, screen, out, mn), so fn, calls and screen
  // exist before func or out can use them. The lambda captures this, so a copied Harness would
  // still record into the original.
  explicit Harness(std::function<double(const ParamPair&)> f)
      : fn(std::move(f)),
        func([this](ParamPair& x, int n, int32_t two_n) {
          EXPECT_EQ(n, 2);
          // The objective receives 2Ne already rounded from the first coordinate.
          EXPECT_EQ(two_n, NearestTwoN(x[0]));
          calls.push_back(x);
          return fn(x);
        }),
        out(Channel::Memory(&screen)),
        mn(func, out) {
    mn.Clock = FrozenClock;
  }
  // Sets the origin and direction that MnBrak reads; line position t stands for p + t·xi, so in
  // the tests below t is simply x[0].
  void Line(ParamPair p, ParamPair xi) {
    mn.PCom = p;
    mn.XiCom = xi;
  }
  int Count(const std::string& text) const {
    int n = 0;
    // The search restarts one past each hit, so overlapping matches are counted too.
    for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
  }

  std::function<double(const ParamPair&)> fn;
  std::vector<ParamPair> calls;
  Objective func;
  std::string screen;
  Channel out;
  Minimiser mn;
};

// Reused by the Powell tests, which also check that single-line runs return it unchanged.
const DirectionSet kUnit = {ParamPair{1.0, 0.0}, ParamPair{0.0, 1.0}};
}  // namespace

TEST(NearestTwoN, HalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(NearestTwoN(2.5), 3);
  EXPECT_EQ(NearestTwoN(2.4999), 2);
  // Halves round away from zero on both sides.
  EXPECT_EQ(NearestTwoN(-2.5), -3);
  // Values beyond int32 saturate to the limits instead of overflowing, and NaN maps to 0.
  EXPECT_EQ(NearestTwoN(1e300), 2147483647);
  EXPECT_EQ(NearestTwoN(-1e300), -2147483647 - 1);
  EXPECT_EQ(NearestTwoN(std::nan("")), 0);
}

TEST(MnBrak, ParabolicStepLandsOnTheMinimumAndOneMoreExpansionClosesTheBracket) {
  Harness h([](const ParamPair& x) { return (x[0] - 10.0) * (x[0] - 10.0); });
  h.Line({0.0, 0.0}, {1.0, 0.0});
  double a = 1.0, b = 0.0, c, fa, fb, fc;
  MnBrak(h.mn, a, b, c, fa, fb, fc);
  // f(0) = 100 > f(1) = 81: the ends are exchanged, c = 1 + 1.618034, the
  // parabola's vertex is 10, then c = 10 + 1.618034 (10 - c).
  EXPECT_NEAR(a, 2.618034, 1e-12);
  // The function is itself a parabola, so the vertex lands on 10 up to rounding.
  EXPECT_NEAR(b, 10.0, 1e-9);
  EXPECT_NEAR(c, 21.944271974844, 1e-9);
  EXPECT_NEAR(fb, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(fa, (a - 10.0) * (a - 10.0));
  EXPECT_DOUBLE_EQ(fc, (c - 10.0) * (c - 10.0));
}

TEST(MnBrak, EqualEndsKeepTheirOrderAndAFlatStretchIsCrossed) {
  // Flat at 0 down to -5, rising below.
  Harness h([](const ParamPair& x) { return x[0] >= -5.0 ? 0.0 : -5.0 - x[0]; });
  h.Line({0.0, 0.0}, {1.0, 0.0});
  double a = 1.0, b = 0.0, c, fa, fb, fc;
  MnBrak(h.mn, a, b, c, fa, fb, fc);
  // f(1) = f(0) = 0 is not a rise, so the ends stay as given and c = 0 + 1.618034·(0 - 1). Each
  // later step sets c = c + 1.618034·(c - b): -1.618034 - 2.618034 = -4.236068, then -8.472136,
  // where f = 3.472 finally exceeds 0.
  EXPECT_DOUBLE_EQ(a, -1.618034);
  EXPECT_DOUBLE_EQ(b, -4.2360680251559995);
  EXPECT_DOUBLE_EQ(c, -8.472136091015262);
  EXPECT_EQ(fb, 0.0);
  EXPECT_DOUBLE_EQ(fc, 3.472136091015262);
}

TEST(MnBrak, ZeroLengthDirectionEndsWithAFiniteBracket) {
  Harness h([](const ParamPair&) { return 5.0; });
  h.Line({7.0, 0.5}, {0.0, 0.0});
  double a = 1.0, b = 0.0, c, fa, fb, fc;
  MnBrak(h.mn, a, b, c, fa, fb, fc);
  EXPECT_TRUE(std::isfinite(a) && std::isfinite(b) && std::isfinite(c));
  // On a constant the expansion never finds a rise, so it stops once |c| passes kMaxLinePosition.
  // Every evaluation stays at p because xi is zero.
  EXPECT_GT(std::fabs(c), kMaxLinePosition);
  for (const ParamPair& x : h.calls) EXPECT_EQ(x, (ParamPair{7.0, 0.5}));
}

TEST(LinMin, ZeroLengthDirectionOrAllInvalidLineEnds) {
  Harness zero([](const ParamPair&) { return 5.0; });
  ParamPair p{7.0, 0.5}, xi{0.0, 0.0};
  double fret;
  LinMin(zero.mn, p, xi, fret, 1e-6);
  EXPECT_EQ(p, (ParamPair{7.0, 0.5}));
  EXPECT_EQ(fret, 5.0);
  // A zero direction returns at once with the value at p, before any Brent step is reported.
  EXPECT_EQ(zero.Count("BRENT"), 0);

  Harness invalid([](const ParamPair&) { return 1e100; });
  p = {7.0, 0.5};
  xi = {0.0, 0.001};
  LinMin(invalid.mn, p, xi, fret, 1e-6);
  // Every point evaluates to the 1e100 value, which is returned, and p is still left finite.
  EXPECT_EQ(fret, 1e100);
  EXPECT_TRUE(std::isfinite(p[1]));
}

TEST(LinMin, MovesToTheLineMinimumAndReturnsTheDisplacement) {
  Harness h(Bowl);
  ParamPair p{0.0, 0.0}, xi{2.0, 0.0};
  double fret;
  LinMin(h.mn, p, xi, fret, 1e-6);
  // Along y = 0 the bowl is 12 + (x - 3)^2 + (x - 3): minimum 11.75 at 2.5.
  EXPECT_NEAR(p[0], 2.5, 1e-5);
  EXPECT_EQ(p[1], 0.0);
  // xi is replaced by the step actually taken, here 2.5 - 0.
  EXPECT_DOUBLE_EQ(xi[0], p[0]);
  EXPECT_NEAR(fret, 11.75, 1e-10);
  // NCom is set to the number of parameters.
  EXPECT_EQ(h.mn.NCom, 2);
}

TEST(LinMin, StaysAtTheBracketMiddleWhenNoTrialIsAsGood) {
  Harness h([](const ParamPair& x) { return std::fabs(x[0] - 1.0); });
  ParamPair p{0.0, 0.0}, xi{1.0, 0.0};
  double fret;
  LinMin(h.mn, p, xi, fret, 1e-6);
  // The kink at 1 is reached exactly, so p, the displacement and the value are all exact.
  EXPECT_EQ(p, (ParamPair{1.0, 0.0}));
  EXPECT_EQ(xi, (ParamPair{1.0, 0.0}));
  EXPECT_EQ(fret, 0.0);
}

TEST(LinMin, AnEqualTrialValueBecomesTheNewBest) {
  // Flat at 0 on [0.5, 1.5]: trials there tie with the middle point 1.
  Harness h([](const ParamPair& x) { return std::max(0.0, std::fabs(x[0] - 1.0) - 0.5); });
  ParamPair p{0.0, 0.0}, xi{1.0, 0.0};
  double fret;
  LinMin(h.mn, p, xi, fret, 1e-6);
  EXPECT_EQ(fret, 0.0);
  // A trial that merely ties the middle point still replaces it, so p leaves 1 while staying on
  // the flat part.
  EXPECT_NE(p[0], 1.0);
  EXPECT_GE(p[0], 0.5);
  EXPECT_LE(p[0], 1.5);
}

TEST(Powell, FindsTheMinimumOfATiltedBowl) {
  Harness h(Bowl);
  ParamPair p{0.0, 0.0};
  DirectionSet xi = kUnit;
  double fret;
  Powell(h.mn, p, xi, fret, 1, 0, 0);
  EXPECT_NEAR(p[0], 3.0, 1e-3);
  EXPECT_NEAR(p[1], -1.0, 1e-3);
  EXPECT_NEAR(fret, 10.0, 1e-6);
  EXPECT_TRUE(h.screen.empty());  // monitor 0 writes nothing
}

TEST(Powell, SingleLineMinimisations) {
  // Line minima of the bowl from (0, 0): along x 11.75 at x = 2.5; along y
  // 17.875 at y = -0.25.
  const struct {
    int mig, ifix;
    ParamPair p;
    double fret;
    const char* line;
  } cases[] = {
      {0, 0, {2.5, 0.0}, 11.75, "Iter = 1  Line minimization = 1  Log(L) = -11.750000  TimeTaken(S) = 0"},
      {1, 2, {2.5, 0.0}, 11.75, "Iter = 1  Line minimization = 1  Log(L) = -11.750000  TimeTaken(S) = 0"},
      {1, 1, {0.0, -0.25}, 17.875, "Iter = 1  Line minimization = 2  Log(L) = -17.875000  TimeTaken(S) = 0"},
  };
  for (const auto& c : cases) {
    Harness h(Bowl);
    ParamPair p{0.0, 0.0};
    DirectionSet xi = kUnit;
    double fret;
    Powell(h.mn, p, xi, fret, c.mig, c.ifix, 1);
    EXPECT_NEAR(p[0], c.p[0], 1e-5) << c.mig << c.ifix;
    EXPECT_NEAR(p[1], c.p[1], 1e-5) << c.mig << c.ifix;
    EXPECT_NEAR(fret, c.fret, 1e-10);
    EXPECT_EQ(h.screen, std::string(c.line) + "\r\n");
    EXPECT_EQ(xi, kUnit);
  }
}

TEST(Powell, FlatObjectiveConvergesAfterOneIteration) {
  // 0 inside a box, invalid outside: the test holds with both values 0.
  Harness h([](const ParamPair& x) {
    return std::fabs(x[0]) <= 10.0 && std::fabs(x[1]) <= 10.0 ? 0.0 : 1e100;
  });
  ParamPair p{0.0, 0.0};
  DirectionSet xi = kUnit;
  double fret;
  Powell(h.mn, p, xi, fret, 1, 0, 1);
  EXPECT_EQ(fret, 0.0);
  // Two lines for iteration 1, one per direction, and none for iteration 2.
  EXPECT_EQ(h.Count("Iter = 1 "), 2);
  EXPECT_EQ(h.Count("Iter = 2 "), 0);
}

TEST(Powell, TiedDecreasesKeepTheFirstDirection) {
  // Each unit direction lowers the objective by exactly 1 in the first
  // sweep; the extrapolation to (2, 2) then replaces direction ibig.
  // With ibig = 1 the second sweep starts along (0, 1) from about (2.5, 2.5).
  Harness h([](const ParamPair& x) {
    const double a = x[0] - 1.0, b = x[1] - 1.0;
    return a * a + b * b - 1.5 * x[1] * a;
  });
  ParamPair p{0.0, 0.0};
  DirectionSet xi = kUnit;
  double fret;
  Powell(h.mn, p, xi, fret, 1, 0, 0);
  size_t i = 0;
  while (i < h.calls.size() && h.calls[i] != ParamPair{2.0, 2.0}) ++i;
  ASSERT_LT(i, h.calls.size());
  bool seen = false;
  for (++i; i < h.calls.size() && !seen; ++i) {
    const ParamPair& x = h.calls[i];
    const bool up = std::fabs(x[0] - 2.5) < 1e-3 && std::fabs(x[1] - 3.5) < 1e-3;
    const bool right = std::fabs(x[0] - 3.5) < 1e-3 && std::fabs(x[1] - 2.5) < 1e-3;
    // A probe near (3.5, 2.5) would mean the second sweep began along (1, 0).
    EXPECT_FALSE(right);
    seen = up;
  }
  EXPECT_TRUE(seen);
}

TEST(Powell, IterationTwoHundredWarnsOnceAndGoesOn) {
  // The objective drops by 1e-3 with every progress line, so no iteration
  // converges until the drops stop after some 205 iterations.
  std::string* screen = nullptr;
  // screen is still null here; it is set once h exists and before Powell first calls the
  // objective.
  Harness h([&screen](const ParamPair& x) {
    int lines = 0;
    for (char ch : *screen) lines += ch == '\n';
    // At two lines per iteration the cap of 410 lines ends the drops after 205 iterations.
    return Bowl(x) - 1e-3 * std::min(lines, 410);
  });
  screen = &h.screen;
  ParamPair p{0.0, 0.0};
  DirectionSet xi = kUnit;
  double fret;
  Powell(h.mn, p, xi, fret, 1, 0, 1);
  // The warning comes exactly once, after iteration 200's last line and before iteration 201's
  // first, and the search keeps going.
  EXPECT_EQ(h.Count(" POWELL EXCEEDING MAXIMUM ITERATIONS\r\n"), 1);
  const size_t warn = h.screen.find("POWELL");
  const size_t last200 = h.screen.find("Iter = 200  Line minimization = 2");
  const size_t first201 = h.screen.find("Iter = 201  Line minimization = 1");
  ASSERT_NE(first201, std::string::npos);
  EXPECT_LT(last200, warn);
  EXPECT_LT(warn, first201);
  EXPECT_NEAR(p[0], 3.0, 1e-2);
  EXPECT_NEAR(p[1], -1.0, 1e-2);
}

TEST(Powell, SameRunAsAnIndependentTranscription) {
  // A wavy bowl; the point, the value, the number of evaluations and the
  // progress lines come from a separate transcription of the method.
  Harness h([](const ParamPair& x) {
    const double a = x[0] - 3.0, b = x[1] + 1.0;
    return 10.0 + a * a + 2.0 * b * b + a * b + 0.3 * std::sin(3.0 * a) * std::cos(2.0 * b);
  });
  ParamPair p{0.0, 0.0};
  DirectionSet xi = kUnit;
  double fret;
  Powell(h.mn, p, xi, fret, 1, 0, 1);
  EXPECT_NEAR(p[0], 2.6959263068991115, 1e-12);
  EXPECT_NEAR(p[1], -0.9385758622630815, 1e-12);
  EXPECT_NEAR(fret, 9.845857779003435, 1e-12);
  // Pins the number of evaluations as well as the endpoint, so any change in probing order shows
  // up.
  EXPECT_EQ(h.calls.size(), 93u);
  EXPECT_EQ(h.screen,
            "Iter = 1  Line minimization = 1  Log(L) = -11.874134  TimeTaken(S) = 0\r\n"
            "Iter = 1  Line minimization = 2  Log(L) = -9.903482  TimeTaken(S) = 0\r\n"
            "Iter = 2  Line minimization = 1  Log(L) = -9.845941  TimeTaken(S) = 0\r\n"
            "Iter = 2  Line minimization = 2  Log(L) = -9.845861  TimeTaken(S) = 0\r\n"
            "Iter = 3  Line minimization = 1  Log(L) = -9.845858  TimeTaken(S) = 0\r\n"
            "Iter = 3  Line minimization = 2  Log(L) = -9.845858  TimeTaken(S) = 0\r\n");
}
