#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "exp_format.h"
#include "fixed_format.h"
#include "likelihood_engine.h"
#include "log_gamma.h"
#include "run_stop.h"
#include "support.h"
#include "transition_cells.h"

// The tests' way to the engine's kept matrix capacity.
struct LikelihoodEngineTestAccess {
  static void SetTransCap(LikelihoodEngine& engine, int32_t cap) { engine.Matrix_.TransCap = cap; }
};

namespace {
double Penalty(double two_ne) { return 100.0 * std::log(two_ne + 10000000.0); }

double Evaluate(LikelihoodEngine& engine, double two_ne, double m) {
  ParamPair x{two_ne, m};
  const int32_t two_n = std::isnan(two_ne) ? 0 : static_cast<int32_t>(std::round(two_ne));
  return engine.FUNC(x, 2, two_n);
}

// A deterministic spread of units: counts of n gene copies per sample.
std::vector<FocalRow> SpreadUnits(int count, int samples, int32_t n) {
  std::vector<FocalRow> rows;
  uint32_t state = 12345;
  for (int u = 0; u < count; ++u) {
    FocalRow row;
    state = state * 1103515245u + 12345u;
    const int32_t base = static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n / 2 + 1));
    for (int s = 0; s < samples; ++s) {
      state = state * 1103515245u + 12345u;
      const int32_t shift = static_cast<int32_t>((state >> 8) % 7) - 3;
      row.push_back({std::min(std::max(base + shift, 0), n), n});
    }
    rows.push_back(row);
  }
  return rows;
}

// Every unit's window: three to five classes around a class of its own.
void SpreadClasses(EngineFixture& f, int32_t num_class) {
  std::vector<int32_t> lo;
  std::vector<std::vector<double>> dist;
  for (int32_t u = 1; u <= f.units.NumUnits; ++u) {
    const int32_t width = 3 + u % 3;
    const int32_t first = std::min((u * 7) % num_class, num_class + 1 - width);
    std::vector<double> d;
    double sum = 0.0;
    for (int32_t c = 0; c < width; ++c) {
      d.push_back(1.0 + c * (width - c));
      sum += d.back();
    }
    for (double& v : d) v /= sum;
    lo.push_back(first);
    dist.push_back(d);
  }
  f.SetClasses(num_class, lo, dist);
}

struct DenseCase {
  const char* name;
  int32_t model;
  std::vector<int32_t> ngen;
  std::vector<FocalRow> rows;
  int32_t two_n;
  double m;
  int32_t equilibrium;
  double four_nm;
  int32_t num_class;
  std::vector<int32_t> class_lo;
  std::vector<std::vector<double>> class_dist;
};

const std::vector<DenseCase>& DenseCases() {
  static const std::vector<DenseCase> cases = {
      {"isolation, two samples", 0, {0, 3},
       {{{5, 20}, {7, 20}}, {{0, 18}, {2, 20}}, {{10, 20}, {9, 16}}}, 40, 0.0, 0, 0, 100, {}, {}},
      {"isolation, three samples, fixed and lost", 0, {0, 2, 5},
       {{{12, 30}, {14, 30}, {13, 28}}, {{0, 30}, {0, 30}, {1, 30}}, {{30, 30}, {29, 30}, {30, 30}}},
       60, 0.0, 0, 0, 100, {}, {}},
      {"isolation, two gene copies", 0, {0, 1}, {{{1, 4}, {2, 4}}}, 2, 0.0, 0, 0, 100, {}, {}},
      {"migration, classes", 1, {0, 4},
       {{{3, 20}, {5, 20}}, {{8, 20}, {6, 20}}, {{1, 10}, {0, 10}}}, 30, 0.2, 0, 0, 4,
       {0, 1, 2}, {{0.2, 0.5, 0.3}, {0.1, 0.6, 0.3}, {0.7, 0.2, 0.1}}},
      {"migration, equilibrium prior", 1, {0, 2, 4},
       {{{4, 16}, {6, 16}, {5, 16}}, {{0, 12}, {1, 12}, {0, 12}}, {{8, 16}, {8, 16}, {7, 16}}},
       24, 0.05, 1, 3.0, 5, {1, 0, 2}, {{0.3, 0.4, 0.3}, {0.5, 0.3, 0.2}, {0.2, 0.3, 0.3, 0.2}}},
      {"migration, m = 1", 1, {0, 3}, {{{6, 20}, {9, 20}}, {{2, 20}, {5, 20}}}, 20, 1.0, 0, 0, 4,
       {1, 0}, {{0.5, 0.5}, {0.4, 0.4, 0.2}}},
      {"migration, end classes with equilibrium", 1, {0, 2}, {{{0, 10}, {1, 10}}, {{10, 10}, {9, 10}}},
       16, 0.1, 1, 2.0, 4, {0, 3}, {{0.6, 0.4}, {0.3, 0.7}}},
  };
  return cases;
}

class DenseAgreement : public ::testing::TestWithParam<size_t> {};

TEST_P(DenseAgreement, ObjectiveMatchesTheDenseForwardSum) {
  const DenseCase& c = DenseCases()[GetParam()];
  SCOPED_TRACE(c.name);
  EngineFixture f(c.model, c.ngen, c.rows, 100);
  f.params.I_Equilibrium = c.equilibrium;
  f.source.FourNm = c.four_nm;
  if (c.model != 0) f.SetClasses(c.num_class, c.class_lo, c.class_dist);
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  const double obj = Evaluate(engine, c.two_n, c.m);
  const double dense = DenseNegLogLik(f, c.two_n, c.m);
  EXPECT_NEAR(obj, Penalty(c.two_n) + dense, 1e-6 * std::fabs(Penalty(c.two_n) + dense));
  EXPECT_NEAR(obj - Penalty(c.two_n), dense, 1e-6 * std::fabs(dense));
}

INSTANTIATE_TEST_SUITE_P(Cases, DenseAgreement, ::testing::Range<size_t>(0, 7));

// FUNC's objective assembled step by step for one process: the emission
// constants of 2N, the uniform or the equilibrium Beta prior of each class,
// the class's matrix, the plain forward pass of every unit of the class's
// window, then the penalty less the weighted logarithms, scaled.
double PlainObjective(const EngineFixture& f, double two_ne, double m) {
  const int32_t two_n = static_cast<int32_t>(std::round(two_ne));
  const LogGammaTable& lg = f.lg;
  const double inv = 1.0 / two_n;
  IndexTable<double> samp(1, f.units.NumUnits, 1, f.params.NumSmp);
  for (int32_t u = 1; u <= f.units.NumUnits; ++u) {
    for (int32_t s = 1; s <= f.params.NumSmp; ++s) {
      const int32_t n = f.units.GeneCount(u, s);
      samp(u, s) = lg[n] - n * (lg[two_n] - lg[two_n - 1]);
    }
  }
  const bool equilibrium = f.params.Model == 1 && f.params.I_Equilibrium != 0;
  const int32_t nc = f.source.NumClass;
  const double gl = LogGammaSeries(f.source.FourNm);
  std::vector<double> lik(f.units.NumUnits + 1, 0.0);
  for (int32_t k = 0; k <= (m > 0.0 ? nc : 0); ++k) {
    std::vector<double> prior(two_n + 1, 1.0 / (two_n + 1));
    if (equilibrium) {
      std::fill(prior.begin(), prior.end(), 0.0);
      if (k == 0) {
        prior[0] = 1.0;
      } else if (k == nc) {
        prior[two_n] = 1.0;
      } else {
        const double q = static_cast<double>(k) / nc, a = f.source.FourNm * q;
        const double b = (1.0 - q) * f.source.FourNm, e = inv;
        prior[0] = std::exp(gl - LogGammaSeries(a + 1) - LogGammaSeries(b)) * std::pow(e, a);
        prior[two_n] = std::exp(gl - LogGammaSeries(a) - LogGammaSeries(b + 1)) * std::pow(e, b);
        const double c = std::exp(gl - LogGammaSeries(a) - LogGammaSeries(b)) * e;
        for (int32_t i = 1; i < two_n; ++i) {
          prior[i] = std::pow(i * e, a - 1) * c * std::pow(1 - i * e, b - 1);
        }
        double sum = 0.0;
        for (double v : prior) sum += v;
        for (double& v : prior) v = v * (1 / sum);
      }
    }
    TransitionMatrix mx;
    mx.TransCap = 1;
    mx.Reserve(two_n);
    GtransState state;
    Channel quiet;
    GTRANS(two_n, inv, m, k, mx, state, GtransInputs{lg, nc, 1}, quiet);
    std::vector<int32_t> first, last, src;
    for (const TransRowEntry& r : mx.TransRow) {
      first.push_back(r.First);
      last.push_back(r.Last);
      src.push_back(r.SrcLo);
    }
    const LiteralForward plain{f, two_n, samp, mx.RowValues(), first, last, src};
    for (int32_t u = 1; u <= f.units.NumUnits; ++u) {
      if (m > 0.0 && (k < f.units.ClassWin(u, 1) || k > f.units.ClassWin(u, 2))) continue;
      double l = 0.0;
      if (!plain.Unit(u, prior, l)) continue;
      lik[u] = m > 0.0 ? lik[u] + f.source.SrcDist(u, k) * l : l;
    }
  }
  double v = 100.0 * std::log(two_ne + 10000000.0) / 1;
  for (int32_t u = 1; u <= f.units.NumUnits; ++u) {
    if (!(lik[u] > 1e-300)) return 1e100;
    v = v - f.units.UnitWeight[u] * std::log(lik[u]);
  }
  const int32_t loci = f.alleles.NumPolyLoci;
  return v / (loci <= 500 ? 1.0 : std::pow(loci, 0.3499999940395355) - 7.800000190734863);
}

// FUNC gives, to the bit, the objective assembled step by step, on one
// thread and on three.
TEST_P(DenseAgreement, ObjectiveEqualsThePlainAssembly) {
  const DenseCase& c = DenseCases()[GetParam()];
  SCOPED_TRACE(c.name);
  for (int32_t threads : {1, 3}) {
    EngineFixture f(c.model, c.ngen, c.rows, 100,
                    std::vector<double>(c.rows.size(), 0.75));
    f.params.NumThread = threads;
    f.params.I_Equilibrium = c.equilibrium;
    f.source.FourNm = c.four_nm;
    f.alleles.NumPolyLoci = 600;
    if (c.model != 0) f.SetClasses(c.num_class, c.class_lo, c.class_dist);
    LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
    EXPECT_EQ(Evaluate(engine, c.two_n + 0.3, c.m), PlainObjective(f, c.two_n + 0.3, c.m));
  }
}

// The same objective on 1, 2 and 4 threads, to the bit.
TEST(Func, ThreadCountDoesNotChangeTheObjective) {
  for (int32_t model : {0, 1}) {
    std::vector<double> objs;
    for (int32_t threads : {1, 2, 4}) {
      EngineFixture f(model, {0, 4, 8}, SpreadUnits(24, 3, 120), 1000);
      f.params.NumThread = threads;
      if (model != 0) SpreadClasses(f, 10);
      LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
      objs.push_back(Evaluate(engine, 800.4, 0.03));
      objs.push_back(Evaluate(engine, 611.0, 0.07));
    }
    for (size_t i = 2; i < objs.size(); ++i) EXPECT_EQ(objs[i], objs[i % 2]) << "model " << model;
  }
}

// Several hundred units, more classes than threads: the objective is the
// same to the bit on 1 to 4 threads under both models, with and without the
// equilibrium prior, whichever way the classes run (one thread, side by
// side for small matrices, shared for large ones or few classes).
TEST(Func, ThreadCountsAndClassModesGiveOneObjective) {
  using Mode = LikelihoodEngine::ClassMode;
  struct Case {
    const char* name;
    int32_t model, equilibrium, num_class;
    std::vector<std::pair<double, double>> pairs;
  };
  const Case cases[] = {
      {"isolation", 0, 0, 0, {{800.4, 0.0}, {4400.2, 0.0}}},
      {"migration, many classes", 1, 0, 40, {{800.4, 0.03}, {611.0, 0.07}}},
      {"migration, many classes, equilibrium", 1, 1, 40, {{800.4, 0.03}}},
      {"migration, few classes", 1, 0, 5, {{4400.2, 0.02}, {800.4, 0.03}}},
      {"migration, few classes, equilibrium", 1, 1, 5, {{4400.2, 0.02}, {800.4, 0.03}}},
  };
  std::vector<Mode> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> first;
    for (int32_t threads : {1, 2, 3, 4}) {
      EngineFixture f(c.model, {0, 4, 8}, SpreadUnits(300, 3, 60), 5000);
      f.params.NumThread = threads;
      f.params.I_Equilibrium = c.equilibrium;
      f.source.FourNm = 3.0;
      if (c.model != 0) SpreadClasses(f, c.num_class);
      LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
      for (size_t i = 0; i < c.pairs.size(); ++i) {
        const double v = Evaluate(engine, c.pairs[i].first, c.pairs[i].second);
        ASSERT_LT(v, kInvalidThreshold);
        if (threads == 1) first.push_back(v);
        EXPECT_EQ(v, first[i]) << threads << " threads, 2Ne " << c.pairs[i].first;
        seen.push_back(engine.LastClassMode());
      }
    }
  }
  for (Mode mode : {Mode::kOneThread, Mode::kShared, Mode::kSideBySide}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), mode), seen.end());
  }
}

// A class's time is in thread-seconds whatever the mode, so that processes
// running their classes in different modes are weighed alike: the classes'
// times add up to at most the threads times the evaluation's wall time, and
// to most of it, since the classes are nearly all of an evaluation.
TEST(Func, ClassTimesAreThreadSeconds) {
  using Mode = LikelihoodEngine::ClassMode;
  const struct {
    int32_t threads, num_class;
    Mode mode;
  } cases[] = {{1, 40, Mode::kOneThread}, {2, 4, Mode::kShared}, {2, 40, Mode::kSideBySide}};
  for (const auto& c : cases) {
    EngineFixture f(1, {0, 4, 8}, SpreadUnits(300, 3, 60), 2000);
    f.params.NumThread = c.threads;
    SpreadClasses(f, c.num_class);
    LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
    Evaluate(engine, 1200.0, 0.03);  // a first evaluation, whose allocations are not timed
    const double t0 = omp_get_wtime();
    Evaluate(engine, 1200.0, 0.04);
    const double wall = omp_get_wtime() - t0;
    ASSERT_EQ(engine.LastClassMode(), c.mode) << c.threads << " threads";
    ASSERT_TRUE(engine.Classes().Timed());
    double seconds = 0.0;
    for (int32_t k : engine.Classes().Active()) seconds += engine.Classes().Cost(1200, k);
    EXPECT_LE(seconds, c.threads * wall) << c.threads << " threads";
    EXPECT_GE(seconds, 0.7 * c.threads * wall) << c.threads << " threads";
  }
}

TEST(Func, Bounds) {
  EngineFixture f(1, {0, 2}, {{{3, 10}, {4, 10}}}, 50);
  f.SetClasses(4, {0}, {{0.2, 0.3, 0.5}});
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Pair {
    double two_ne, m;
    bool valid;
  };
  const Pair pairs[] = {{2.0, 0.5, true},           {50.0, 0.5, true},  {10.0, 0.0, true},
                        {10.0, 1.0, true},          {1.9999999, 0.5, false}, {50.0000001, 0.5, false},
                        {10.0, -1e-12, false},      {10.0, 1.0 + 1e-12, false}, {nan, 0.5, false},
                        {10.0, nan, false}};
  int32_t count = 0;
  for (const Pair& p : pairs) {
    const double v = Evaluate(engine, p.two_ne, p.m);
    if (p.valid) {
      ++count;
      EXPECT_LT(v, 1e99) << p.two_ne << " " << p.m;
    } else {
      EXPECT_EQ(v, 1e100) << p.two_ne << " " << p.m;
    }
    EXPECT_EQ(engine.EvalCount(), count);
  }
}

TEST(Func, IsolationSetsTheCallersMToZero) {
  EngineFixture f(0, {0, 2}, {{{3, 10}, {4, 10}}}, 50);
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  ParamPair x{20.0, -0.4};
  const double v = engine.FUNC(x, 2, 20);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_LT(v, 1e99);
  ParamPair y{20.0, 0.7};
  EXPECT_EQ(engine.FUNC(y, 2, 20), v);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(engine.EvalCount(), 1);
}

TEST(Func, CacheKeyIsTwoNAndThousandthsOfM) {
  EngineFixture f(1, {0, 2}, {{{3, 10}, {4, 10}}, {{5, 10}, {5, 10}}}, 100);
  f.SetClasses(4, {0, 1}, {{0.2, 0.3, 0.5}, {0.5, 0.5}});
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  const double a = Evaluate(engine, 40.0, 0.1004);
  EXPECT_EQ(Evaluate(engine, 40.3, 0.0996), a);  // 2N 40 and m1000 100 again
  EXPECT_EQ(engine.EvalCount(), 1);
  const double b = Evaluate(engine, 40.0, 0.1006);  // m1000 101
  EXPECT_NE(b, a);
  EXPECT_EQ(engine.EvalCount(), 2);
  Evaluate(engine, 41.0, 0.1004);
  EXPECT_EQ(engine.EvalCount(), 3);
  engine.ClearCache();
  Evaluate(engine, 40.0, 0.1004);
  EXPECT_EQ(engine.EvalCount(), 1);
}

// The cache has no fixed size: every pair of 2N from 2 to 12 and m from 0
// to 1 in thousandths is recorded, and a second pass answers each from the
// cache with its first value.
TEST(Func, CacheKeepsGrowing) {
  EngineFixture f(1, {0, 1}, {{{1, 4}, {2, 4}}}, 20);
  f.SetClasses(2, {0}, {{0.5, 0.5}});
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  std::vector<double> first;
  for (int32_t two_n = 2; two_n <= 12; ++two_n) {
    for (int32_t m1000 = 0; m1000 <= 1000; ++m1000) first.push_back(Evaluate(engine, two_n, m1000 / 1000.0));
  }
  ASSERT_EQ(engine.EvalCount(), 11 * 1001);
  size_t e = 0;
  for (int32_t two_n = 2; two_n <= 12; ++two_n) {
    for (int32_t m1000 = 0; m1000 <= 1000; ++m1000, ++e) {
      ASSERT_EQ(Evaluate(engine, two_n, m1000 / 1000.0), first[e]);
    }
  }
  EXPECT_EQ(engine.EvalCount(), 11 * 1001);
}

// The tables of a 2N are refreshed once; a later evaluation with the same
// 2N keeps TransCap, with any enlargement, and gives what a fresh engine
// gives.
TEST(Func, NoRefreshOnTheSameTwoN) {
  EngineFixture f(1, {0, 3}, SpreadUnits(4, 2, 40), 700);
  SpreadClasses(f, 6);
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  Evaluate(engine, 600.0, 0.1);
  EXPECT_EQ(engine.RefreshCount(), 1);
  EXPECT_EQ(engine.Matrix().TransCap, TransCellEstimate(600, 1, 0.1, f.lg));
  EXPECT_DOUBLE_EQ(engine.InvTwoN(), 1.0 / 600);
  LikelihoodEngineTestAccess::SetTransCap(engine, 5);  // as if the estimate had been far too small
  const double v = Evaluate(engine, 600.0, 0.2);
  EXPECT_EQ(engine.RefreshCount(), 1);
  EXPECT_GE(engine.Matrix().TransCap, engine.Matrix().TransUsed);
  EXPECT_GT(engine.Matrix().TransCap, 5);
  LikelihoodEngine fresh(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  EXPECT_EQ(Evaluate(fresh, 600.0, 0.2), v);
  Evaluate(engine, 500.0, 0.2);
  EXPECT_EQ(engine.RefreshCount(), 2);
  EXPECT_EQ(engine.Matrix().TransCap, 501 * 501);
}

TEST(Func, VanishedLikelihoodIsRecorded) {
  // Lost in sample 1, fixed one generation later: the band keeps copy number
  // 0 and 1 only, where sample 2 has no weight.
  EngineFixture f(0, {0, 1}, {{{0, 2000}, {2000, 2000}}, {{3, 10}, {4, 10}}}, 50);
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  EXPECT_EQ(Evaluate(engine, 20.0, 0.0), 1e100);
  EXPECT_EQ(engine.EvalCount(), 1);
  EXPECT_EQ(Evaluate(engine, 20.0, 0.0), 1e100);
  EXPECT_EQ(engine.EvalCount(), 1);
}

TEST(Func, ObjScaleAboveFiveHundredLoci) {
  std::vector<double> objs;
  for (int32_t loci : {500, 501}) {
    EngineFixture f(0, {0, 2}, {{{3, 10}, {4, 10}}}, 50);
    f.alleles.NumPolyLoci = loci;
    LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
    objs.push_back(Evaluate(engine, 20.0, 0.0));
    EXPECT_EQ(engine.ObjScale(), loci == 500 ? 1.0 : std::pow(501.0, 0.3499999940395355) - 7.800000190734863);
  }
  EXPECT_NEAR(objs[0] / objs[1], std::pow(501.0, 0.35) - 7.8, 1e-6);
}

// Monitor 3: the class line before each matrix and the closing line.
TEST(Func, ProgressAndClosingLines) {
  for (int32_t model : {0, 1}) {
    EngineFixture f(model, {0, 2}, {{{3, 10}, {4, 10}}}, 50);
    f.params.Monitor = 3;
    if (model != 0) f.SetClasses(4, {1}, {{0.5, 0.5}});
    LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
    const double v = Evaluate(engine, 21.0, 0.25);
    std::string expect = "\rNe = 10 Trans-Matrix...";
    if (model != 0) expect += expect;  // classes 1 and 2
    expect += "\rNe = 10";
    if (model != 0) expect += "  m =   0.2500";
    expect += "  Log(L) = " + FormatExponent(-v, 18, 10) + "  TimeTaken(S) = ";
    EXPECT_EQ(f.screen.substr(0, expect.size()), expect);
    EXPECT_EQ(f.screen.substr(f.screen.size() - 2), "\r\n");
  }
}

TEST(Func, QuietBelowMonitorTwoAndForSmallTwoN) {
  EngineFixture f(0, {0, 2}, {{{3, 10}, {4, 10}}}, 6000);
  f.params.Monitor = 2;
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  Evaluate(engine, 5000.0, 0.0);
  EXPECT_EQ(f.screen, "");
  Evaluate(engine, 5001.0, 0.0);
  EXPECT_NE(f.screen.find("Ne = 2500 Trans-Matrix..."), std::string::npos);
}

// Under migration a class whose window list is empty builds no matrix and
// writes no line; m = 0 makes one pass with the class-0 prior.
TEST(Func, MigrationClassesAndZeroM) {
  EngineFixture f(1, {0, 2}, {{{0, 10}, {0, 10}}, {{0, 10}, {1, 10}}}, 50);
  f.params.Monitor = 3;
  f.params.I_Equilibrium = 1;
  f.source.FourNm = 2.0;
  f.SetClasses(10, {3, 4}, {{0.5, 0.5}, {1.0}});
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  Evaluate(engine, 20.0, 0.3);
  size_t lines = 0;
  for (size_t p = f.screen.find("Trans-Matrix"); p != std::string::npos; p = f.screen.find("Trans-Matrix", p + 1)) ++lines;
  EXPECT_EQ(lines, 2u);
  // All the prior mass at copy number 0: the first unit never leaves it, the
  // second cannot show a copy.
  EXPECT_EQ(Evaluate(engine, 20.0, 0.0), 1e100);
  EngineFixture g(1, {0, 2}, {{{0, 10}, {0, 10}}}, 50);
  g.params.I_Equilibrium = 1;
  g.source.FourNm = 2.0;
  g.SetClasses(10, {3}, {{0.5, 0.5}});
  LikelihoodEngine lost(g.params, g.alleles, g.units, g.source, g.lg, g.par, g.console);
  EXPECT_EQ(Evaluate(lost, 20.0, 0.0), Penalty(20.0));
}

// A request for the matrix that fails writes the message and stops with 1.
void RunWithTooLargeMatrix() {
  EngineFixture f(1, {0, 2}, {{{3, 10}, {4, 10}}}, 50);
  f.SetClasses(4, {1}, {{0.5, 0.5}});
  LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  Evaluate(engine, 20.0, 0.1);
  LikelihoodEngineTestAccess::SetTransCap(engine, 2000000000);  // 8 GB of entries; the same 2N keeps it
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
  setrlimit(RLIMIT_AS, &limit);
  try {
    Evaluate(engine, 20.0, 0.2);
  } catch (const RunStop& stop) {
    std::fputs(f.screen.c_str(), stderr);
    std::exit(stop.status);
  }
  std::exit(0);
}

TEST(FuncDeathTest, FailedMatrixRequestStops) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address-space cap leaves the sanitizer no room";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunWithTooLargeMatrix(), ::testing::ExitedWithCode(1),
              "The maximum value of Ne set in your data is too large\r\n  that your computer has "
              "not enough RAM to run the program. \r\n  Try a smaller maximum value of Ne and "
              "re-run the program\r\n");
}
}  // namespace
