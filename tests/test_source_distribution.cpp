#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "log_gamma.h"
#include "run_stop.h"
#include "source_distribution.h"

namespace {
// (allele copies, gene copies) of one unit in samples 0 (source) .. NumSmp.
using UnitRow = std::vector<std::pair<int32_t, int32_t>>;

constexpr double kShift = 1.0004;  // a typical log-gamma shift

// Units as the unit step leaves them, with a log-gamma table reaching `top`
// (at least every gene count).
struct SourceFixture {
  Params params;
  UnitTables units;
  LogGammaTable log_gamma;
  SourceDistribution dist;
  std::string screen;
  Console console{Channel::Memory(&screen), Channel::Memory(&screen)};

  explicit SourceFixture(const std::vector<UnitRow>& rows, int32_t top = 100) {
    const int n = static_cast<int>(rows.size());
    params.Model = 1;
    params.NumSmp = rows.empty() ? 2 : static_cast<int32_t>(rows[0].size()) - 1;
    units.AlleleCount = IndexTable<int32_t>(1, n, 0, params.NumSmp);
    units.GeneCount = IndexTable<int32_t>(1, n, 0, params.NumSmp);
    for (int u = 1; u <= n; ++u) {
      for (int s = 0; s <= params.NumSmp; ++s) {
        units.AlleleCount(u, s) = rows[u - 1][s].first;
        units.GeneCount(u, s) = rows[u - 1][s].second;
        top = std::max(top, rows[u - 1][s].second);
      }
    }
    units.NumUnits = n;
    BuildLogGamma(log_gamma, kShift, top);
  }

  void Allocate() { dist.SrcDist = IndexTable<double>(1, units.NumUnits, 0, dist.NumClass, 0.0); }
};

// Every class of the grid, without the passes and their cut-offs.
struct FullGrid {
  std::vector<double> p, lp;
};

FullGrid EvaluateAllClasses(const SourceFixture& f, int u, int32_t k) {
  const LogGammaTable& lg = f.log_gamma;
  const int32_t x = f.units.AlleleCount(u, 0), n = f.units.GeneCount(u, 0);
  bool present = false, unfixed = false;
  for (int s = 1; s <= f.params.NumSmp; ++s) {
    present = present || f.units.AlleleCount(u, s) > 0;
    unfixed = unfixed || f.units.AlleleCount(u, s) < f.units.GeneCount(u, s);
  }
  auto ln = [&](int32_t i) { return lg[i] - lg[i - 1]; };
  const double base = lg[n] - n * ln(k) - lg[x] - lg[n - x];
  FullGrid g;
  for (int32_t j = 0; j <= k; ++j) {
    double lp;
    if (j == 0) {
      lp = (x == 0 && !present) ? 0.0 : -1e300;
    } else if (j == k) {
      lp = (x == n && !unfixed) ? 0.0 : -1e300;
    } else {
      lp = base + x * ln(j) + (n - x) * ln(k - j);
    }
    g.lp.push_back(lp);
    g.p.push_back(lp == -1e300 ? 0.0 : (lp == 0.0 ? 1.0 : (lp > -100.0 ? std::exp(lp) : 0.0)));
  }
  return g;
}

// Checks unit u's window and probabilities against the whole grid: the
// window holds the largest class, each end is a grid end or the first class
// past the largest one that falls below the cut, the entries are the class
// probabilities scaled to sum 1, and what lies outside is negligible.
void ExpectSoundWindow(const SourceFixture& f, int u) {
  SCOPED_TRACE("unit " + std::to_string(u));
  const int32_t k = f.dist.NumClass;
  const FullGrid g = EvaluateAllClasses(f, u, k);
  const int32_t lo = f.units.ClassWin(u, 1), hi = f.units.ClassWin(u, 2);
  ASSERT_LE(0, lo);
  ASSERT_LE(lo, hi);
  ASSERT_LE(hi, k);
  const double max_p = *std::max_element(g.p.begin(), g.p.end());
  const int32_t first_max = static_cast<int32_t>(std::find(g.p.begin(), g.p.end(), max_p) - g.p.begin());
  int32_t last_max = first_max;
  for (int32_t j = 0; j <= k; ++j) {
    if (g.p[j] == max_p) last_max = j;
  }
  EXPECT_LE(lo, first_max);
  EXPECT_GE(hi, last_max);

  const double lp_cut = g.lp[first_max] + f.log_gamma.LogProbCut;
  if (hi < k) {
    EXPECT_LT(g.lp[hi], lp_cut);
    for (int32_t j = last_max + 1; j < hi; ++j) EXPECT_GE(g.lp[j], lp_cut) << j;
  }
  if (lo > 0) {
    EXPECT_LT(g.p[lo], max_p * f.log_gamma.ProbCut);
    for (int32_t j = lo + 1; j <= first_max; ++j) EXPECT_GE(g.p[j], max_p * f.log_gamma.ProbCut) << j;
  }

  double window = 0.0, total = 0.0, normalised = 0.0;
  for (int32_t j = 0; j <= k; ++j) total += g.p[j];
  for (int32_t j = lo; j <= hi; ++j) window += g.p[j];
  for (int32_t j = lo; j <= hi; ++j) {
    EXPECT_NEAR(f.dist.SrcDist(u, j), g.p[j] / window, 1e-12 * g.p[j] / window) << j;
    normalised += f.dist.SrcDist(u, j);
  }
  EXPECT_NEAR(normalised, 1.0, 1e-12);
  EXPECT_LT((total - window) / total, 1e-8);
}
}  // namespace

TEST(SrcFreqDist, WindowsOfOrdinaryAndEdgeUnits) {
  const std::vector<UnitRow> rows = {
      {{5, 40}, {3, 30}, {4, 30}},      // an ordinary unit
      {{17, 1000}, {1, 30}, {2, 30}},   // a large source sample
      {{500, 1000}, {15, 30}, {14, 30}},  // source frequency one half
      {{1, 3}, {0, 30}, {1, 30}},       // a tiny source sample: a wide window
      {{0, 40}, {0, 30}, {0, 30}},      // X = 0, absent from the focal samples
      {{0, 40}, {1, 30}, {0, 30}},      // X = 0, present in a focal sample
      {{40, 40}, {30, 30}, {30, 30}},   // X = N, fixed in the focal samples
      {{40, 40}, {30, 30}, {29, 30}},   // X = N, not fixed
      {{0, 0}, {2, 30}, {5, 30}},       // no source gene copies
      {{0, 0}, {0, 0}, {0, 30}},        // no source gene copies, allele absent
  };
  SourceFixture f(rows);
  f.Allocate();
  ASSERT_EQ(SrcFreqDist(f.params, f.units, f.log_gamma, f.dist), 0);
  for (int u = 1; u <= f.units.NumUnits; ++u) ExpectSoundWindow(f, u);

  const int32_t k = f.dist.NumClass;
  auto win = [&](int u, int end) { return f.units.ClassWin(u, end); };
  auto src = [&](int u, int j) { return f.dist.SrcDist(u, j); };
  // X = 0 and absent: class 0 is the largest and the window starts there.
  EXPECT_EQ(win(5, 1), 0);
  for (int j = 1; j <= win(5, 2); ++j) EXPECT_LT(src(5, j), src(5, 0));
  // X = 0 and present: class 0 is empty but still the window's end.
  EXPECT_EQ(win(6, 1), 0);
  EXPECT_EQ(src(6, 0), 0.0);
  // X = N and fixed: class K is the largest; not fixed: class K is empty.
  EXPECT_EQ(win(7, 2), k);
  for (int j = win(7, 1); j < k; ++j) EXPECT_LT(src(7, j), src(7, k));
  EXPECT_EQ(win(8, 2), k);
  EXPECT_EQ(src(8, k), 0.0);
  // N = 0: the whole grid, the inner classes alike, the ends by their rules.
  for (int u : {9, 10}) {
    EXPECT_EQ(win(u, 1), 0);
    EXPECT_EQ(win(u, 2), k);
  }
  EXPECT_EQ(src(9, 0), 0.0);
  EXPECT_EQ(src(9, k), 0.0);
  for (int j = 1; j < k; ++j) EXPECT_NEAR(src(9, j), 1.0 / (k - 1), 1e-15);
  EXPECT_GT(src(10, 0), 0.0);
  EXPECT_EQ(src(10, k), 0.0);
}

TEST(SrcFreqDist, NoUnitsBuildNothing) {
  SourceFixture f({});
  EXPECT_EQ(SrcFreqDist(f.params, f.units, f.log_gamma, f.dist), 0);
}

// X = 0 in 12,000 source gene copies with the allele present in a focal
// sample: at 100 classes class 1 (about exp(-120.6)) is cut to 0 and the
// window holds nothing; at 200 classes it is about exp(-60).
const std::vector<UnitRow> kTooCoarseFor100 = {
    {{5, 40}, {3, 30}, {4, 30}},
    {{0, 12000}, {1, 30}, {0, 30}},
};

TEST(SrcFreqDist, ReportsAWindowWithoutProbability) {
  // With 7,960 source gene copies class 1 holds about exp(-80), kept by the
  // cut at exp(-100) but below the window total of 1e-30.
  for (int32_t n : {12000, 7960}) {
    SourceFixture f({{{5, 40}, {3, 30}, {4, 30}}, {{0, n}, {1, 30}, {0, 30}}});
    f.Allocate();
    EXPECT_EQ(SrcFreqDist(f.params, f.units, f.log_gamma, f.dist), 1) << n;
  }
}

TEST(SrcFreqDist, TableShorterThanTheClassesOrGeneCountsIsAnInternalError) {
  SourceFixture classes({{{5, 40}, {3, 30}, {4, 30}}}, 60);  // NumClass is 100
  classes.Allocate();
  EXPECT_THROW(SrcFreqDist(classes.params, classes.units, classes.log_gamma, classes.dist),
               std::logic_error);
  SourceFixture genes({{{5, 40}, {3, 30}, {4, 30}}, {{9, 150}, {3, 30}, {4, 30}}});
  BuildLogGamma(genes.log_gamma, kShift, 120);  // reaches the classes, not 150
  genes.Allocate();
  EXPECT_THROW(SrcFreqDist(genes.params, genes.units, genes.log_gamma, genes.dist),
               std::logic_error);
}

TEST(BuildSourceDistribution, DoublesTheClassesUntilEveryWindowHoldsProbability) {
  SourceFixture f(kTooCoarseFor100);
  BuildSourceDistribution(f.params, f.units, f.log_gamma, f.dist, f.console);
  EXPECT_EQ(f.dist.NumClass, 200);
  EXPECT_EQ(f.dist.SrcDist.ColLo(), 0);
  EXPECT_EQ(f.dist.SrcDist.ColHi(), 200);
  for (int u = 1; u <= 2; ++u) ExpectSoundWindow(f, u);
  EXPECT_EQ(f.units.ClassWin(2, 1), 0);
  EXPECT_EQ(f.units.ClassWin(2, 2), 2);
  EXPECT_EQ(f.screen, "Generate source pop allele frequency distribution... Done.\r\n");
}

TEST(BuildSourceDistribution, ExtendsLogGammaToTheClassCount) {
  SourceFixture f({{{3, 20}, {2, 10}, {1, 10}}}, 20);
  ASSERT_EQ(f.log_gamma.LogGammaTop, 20);
  BuildSourceDistribution(f.params, f.units, f.log_gamma, f.dist, f.console);
  ASSERT_GE(f.log_gamma.LogGammaTop, 100);
  for (int i : {21, 99, 100}) EXPECT_EQ(f.log_gamma[i], LogGammaSeries(i + kShift)) << i;
  ExpectSoundWindow(f, 1);
}

TEST(BuildSourceDistribution, DoublingStopsBeforeLeavingThirtyTwoBits) {
  const int32_t last = 1677721600;  // 100 * 2^24, the last doubling that fits
  SourceFixture f({});
  f.dist.NumClass = last / 2;
  DoubleNumClass(f.dist, f.console);
  EXPECT_EQ(f.dist.NumClass, last);
  EXPECT_EQ(f.screen, "");
  try {
    DoubleNumClass(f.dist, f.console);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.status, 1);
  }
  EXPECT_EQ(f.screen,
            "\r\nThe source pop allele frequency distribution needs more than 1677721600 "
            "classes!\nProgram stops!\r\n");
}

// A table of 2^31 - 1 units by 1.7e9 classes is beyond any address space, so
// the request fails before anything is allocated.
TEST(BuildSourceDistribution, LaterAttemptThatCannotBeAllocatedStops) {
  SourceFixture f({});
  f.dist.NumClass = 1677721600;
  try {
    AllocateAttempt(std::numeric_limits<int32_t>::max(), false, f.log_gamma, f.dist, f.console);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.status, 1);
  }
  EXPECT_TRUE(f.dist.SrcDist.Empty());
  EXPECT_EQ(f.screen,
            "\r\nNot enough memory for the source pop allele frequency distribution with "
            "1677721600 classes!\nProgram stops!\r\n");
}

TEST(BuildSourceDistributionDeathTest, FirstAttemptThatCannotBeAllocatedIsAMemoryFailure) {
  SourceFixture f({});
  f.dist.NumClass = 1677721600;
  EXPECT_EXIT(AllocateAttempt(std::numeric_limits<int32_t>::max(), true, f.log_gamma, f.dist,
                              f.console),
              testing::ExitedWithCode(41), "insufficient virtual memory");
}

// Windows, arg-maxima and normalised peaks at 100 classes from a separate
// python3 transcription of the two passes and the lower-end rescan.
TEST(SrcFreqDist, WindowsMatchAnIndependentTranscription) {
  const struct { UnitRow row; int32_t lo, hi, arg_max; double peak; } cases[] = {
      {{{5, 40}, {3, 30}, {4, 30}}, 0, 65, 13, 0.07654202170352124},
      {{{17, 1000}, {1, 30}, {2, 30}}, 0, 7, 2, 0.8287723511876778},
      {{{500, 1000}, {15, 30}, {14, 30}}, 39, 61, 50, 0.25250041196218104},
      {{{1, 3}, {0, 30}, {1, 30}}, 0, 100, 33, 0.01777808091660403},
      {{{0, 40}, {0, 30}, {0, 30}}, 0, 44, 0, 0.3363899472197623},
      {{{0, 40}, {1, 30}, {0, 30}}, 0, 45, 1, 0.33918665238395473},
      {{{40, 40}, {30, 30}, {30, 30}}, 56, 100, 100, 0.33638994721976223},
      {{{40, 40}, {30, 30}, {29, 30}}, 55, 100, 99, 0.33918665238395473},
      {{{0, 0}, {2, 30}, {5, 30}}, 0, 100, 1, 0.010101010101010109},
  };
  std::vector<UnitRow> rows;
  for (const auto& c : cases) rows.push_back(c.row);
  SourceFixture f(rows, 1000);
  f.Allocate();
  ASSERT_EQ(SrcFreqDist(f.params, f.units, f.log_gamma, f.dist), 0);
  for (int u = 1; u <= f.units.NumUnits; ++u) {
    const auto& c = cases[u - 1];
    EXPECT_EQ(f.units.ClassWin(u, 1), c.lo) << u;
    EXPECT_EQ(f.units.ClassWin(u, 2), c.hi) << u;
    EXPECT_NEAR(f.dist.SrcDist(u, c.arg_max), c.peak, 1e-14 * c.peak) << u;
  }
}
