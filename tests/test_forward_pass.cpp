#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "forward_pass.h"
#include "likelihood_engine.h"
#include "transition_matrix.h"

namespace {
// The tables one class's pass reads, for a fixture at 2N and rate m.
struct Pass {
  EngineFixture& f;
  int32_t two_n;
  double m;
  int32_t k;
  TransitionMatrix mx;
  GtransState gstate;
  IndexTable<double> samp_log_c;
  std::vector<double> log_int, prior;
  SampleSchedule schedule;
  std::vector<ForwardWork> work;
  bool verbose = false;
  int32_t work_estimate = 0;

  Pass(EngineFixture& fixture, int32_t two_n_, double m_ = 0.0, int32_t k_ = 0,
       int32_t gtrans_threads = 1)
      : f(fixture), two_n(two_n_), m(m_), k(k_) {
    const LogGammaTable& lg = f.lg;
    mx.TransCap = 1;
    mx.Reserve(two_n);
    Channel quiet;
    GTRANS(two_n, 1.0 / two_n, m, k, mx, gstate, GtransInputs{lg, f.source.NumClass, gtrans_threads},
           quiet);
    samp_log_c = IndexTable<double>(1, f.units.NumUnits, 1, f.params.NumSmp);
    for (int32_t u = 1; u <= f.units.NumUnits; ++u) {
      for (int32_t s = 1; s <= f.params.NumSmp; ++s) {
        const int32_t n = f.units.GeneCount(u, s);
        samp_log_c(u, s) = lg[n] - n * (lg[two_n] - lg[two_n - 1]);
      }
    }
    log_int.assign(two_n + 1, 0.0);
    for (int32_t i = 1; i <= two_n; ++i) log_int[i] = lg[i] - lg[i - 1];
    prior.assign(two_n + 1, 1.0 / (two_n + 1));
    schedule = MakeSampleSchedule(f.params);
    work.resize(4);
  }

  ForwardInputs Inputs() const {
    return ForwardInputs{two_n,  m,       k,          f.params.Model, prior,
                         mx,     f.units, samp_log_c, log_int,        f.lg,
                         &f.source.SrcDist, schedule, 1,    verbose,  work_estimate};
  }
  bool Unit(int32_t u, double& lik) { return UnitForward(Inputs(), u, work[0], lik); }

  // The step-by-step pass over the plain rows of the matrix.
  std::vector<int32_t> row_first, row_last, row_src;
  std::vector<float> row_values;  // the rows laid out one after the other
  LiteralForward Plain() {
    row_first.clear();
    row_last.clear();
    row_src.clear();
    for (const TransRowEntry& r : mx.TransRow) {
      row_first.push_back(r.First);
      row_last.push_back(r.Last);
      row_src.push_back(r.SrcLo);
    }
    row_values = mx.RowValues();
    return LiteralForward{f, two_n, samp_log_c, row_values, row_first, row_last, row_src};
  }
};

struct UnitCase {
  const char* name;
  std::vector<int32_t> ngen;
  FocalRow row;
  int32_t two_n;
};

class DenseUnit : public ::testing::TestWithParam<UnitCase> {};

// The banded pass agrees with the dense forward sum over every copy number.
TEST_P(DenseUnit, LikelihoodMatchesTheDenseSum) {
  const UnitCase& c = GetParam();
  SCOPED_TRACE(c.name);
  EngineFixture f(0, c.ngen, {c.row}, std::max(100, c.two_n));
  Pass pass(f, c.two_n);
  double lik = 0.0;
  ASSERT_TRUE(pass.Unit(1, lik));
  const double dense = DenseUnitLikelihood(f, 1, c.two_n, DenseTransition(f.lg, c.two_n, 0.0, 0.0),
                                           pass.prior);
  EXPECT_NEAR(lik, dense, 1e-6 * dense);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DenseUnit,
    ::testing::Values(
        UnitCase{"middle", {0, 4}, {{9, 20}, {11, 20}}, 50},
        UnitCase{"lost in sample 1", {0, 3}, {{0, 20}, {2, 20}}, 40},
        UnitCase{"fixed in sample 1", {0, 3}, {{20, 20}, {18, 20}}, 40},
        UnitCase{"no gene copies in sample 1", {0, 3}, {{0, 0}, {5, 20}}, 40},
        UnitCase{"no generation", {0}, {{7, 20}}, 30},
        UnitCase{"one sample, plain copies", {4}, {{7, 20}}, 30},
        UnitCase{"three samples", {0, 2, 5}, {{6, 20}, {8, 20}, {5, 18}}, 60},
        UnitCase{"two samples of one generation", {0, 3, 3}, {{6, 20}, {8, 20}, {9, 16}}, 40},
        UnitCase{"generations out of order", {0, 5, 2}, {{6, 20}, {8, 20}, {9, 16}}, 40},
        UnitCase{"two gene copies", {0, 2}, {{1, 4}, {3, 4}}, 2},
        UnitCase{"beyond one tile", {0, 3}, {{30, 60}, {28, 60}}, 400}));

struct LiteralCase {
  const char* name;
  int32_t model;
  std::vector<int32_t> ngen;
  std::vector<FocalRow> rows;
  int32_t two_n;
  double m;
  int32_t k, num_class, gtrans_threads;
};

class LiteralUnit : public ::testing::TestWithParam<LiteralCase> {};

// The tiled pass gives, to the bit, what the step-by-step pass over the
// plain rows gives, whatever order the rows were stored in.
TEST_P(LiteralUnit, BandsAndSumsEqualThePlainOrder) {
  const LiteralCase& c = GetParam();
  SCOPED_TRACE(c.name);
  EngineFixture f(c.model, c.ngen, c.rows, std::max(100, c.two_n));
  if (c.model != 0) {
    const size_t n = c.rows.size();
    f.SetClasses(c.num_class, std::vector<int32_t>(n, 0),
                 std::vector<std::vector<double>>(n, std::vector<double>(c.num_class + 1, 1.0)));
  }
  Pass pass(f, c.two_n, c.m, c.k, c.gtrans_threads);
  // A prior with some structure, so that bands do not start symmetric.
  for (int32_t i = 0; i <= c.two_n; ++i) pass.prior[i] = (1.0 + (i % 7)) / (4.0 * (c.two_n + 1));
  const LiteralForward plain = pass.Plain();
  for (int32_t u = 1; u <= static_cast<int32_t>(c.rows.size()); ++u) {
    double lik = -1.0, expect = -2.0;
    const bool kept = plain.Unit(u, pass.prior, expect);
    ASSERT_EQ(pass.Unit(u, lik), kept) << "unit " << u;
    if (kept) {
      EXPECT_EQ(lik, expect) << "unit " << u;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiteralUnit,
    ::testing::Values(
        LiteralCase{"isolation, many tiles", 0, {0, 6},
                    {{{30, 60}, {28, 60}}, {{1, 60}, {0, 60}}, {{59, 60}, {60, 60}}, {{0, 0}, {4, 50}}},
                    1000, 0.0, 0, 1, 1},
        LiteralCase{"isolation, three samples, rows from four threads", 0, {0, 3, 7},
                    {{{12, 40}, {15, 40}, {9, 38}}, {{0, 40}, {1, 40}, {0, 40}}}, 333, 0.0, 0, 1, 4},
        LiteralCase{"migration, inner class", 1, {0, 2, 5},
                    {{{4, 30}, {9, 30}, {12, 30}}, {{25, 30}, {20, 30}, {22, 30}}}, 257, 0.08, 3, 8, 2},
        LiteralCase{"migration, m near 1", 1, {0, 4}, {{{3, 20}, {11, 20}}}, 90, 1.0 - 1e-10, 1, 2, 1},
        LiteralCase{"two gene copies", 0, {0, 5}, {{{1, 4}, {3, 4}}}, 2, 0.0, 0, 1, 1}));

// Units of many frequencies over `samples` focal samples: first samples of
// 40 or 36 gene copies, every fourth unit sharing its first sample with the
// one before and differing later, later samples of 40 drifting from the
// first. Units 1 and 5 are lost in sample 1, 2 and 6 fixed (in samples of
// 40 and 36 copies, which start their scans at the same state), unit 3 has
// no gene copies there.
std::vector<FocalRow> ManyUnits(int32_t count, size_t samples) {
  std::vector<FocalRow> rows;
  for (int32_t u = 1; u <= count; ++u) {
    const int32_t n = u % 3 == 0 ? 36 : 40;
    FocalRow row;
    if (u % 4 == 0) {
      row.push_back(rows.back()[0]);
    } else {
      const int32_t m = u == 5 || u == 6 ? 36 : n;
      const int32_t x = u == 1 || u == 3 || u == 5 ? 0 : u == 2 || u == 6 ? m : (u * 17) % (m + 1);
      row.push_back({x, u == 3 ? 0 : m});
    }
    for (size_t s = 1; s < samples; ++s) {
      const int32_t x = row[0].first + (u * 5 + static_cast<int32_t>(s) * 3) % 9 - 4;
      row.push_back({std::min(std::max(x, 0), 40), 40});
    }
    rows.push_back(row);
  }
  return rows;
}

struct BatchCase {
  const char* name;
  int32_t model;
  std::vector<int32_t> ngen;
  int32_t two_n;
  double m;
  int32_t k, num_class, threads;
};

// The kernels of the transition sums, each a test of its own so that one the
// processor lacks shows as skipped, by name.
struct Kernel {
  int number;
  const char* name;
};
const Kernel kKernels[] = {{1, "AVX512"}, {2, "AVX2"}, {3, "Plain"}};

// Runs the transition sums on one kernel while it lives.
struct KernelChoice {
  const bool Available;
  explicit KernelChoice(int kernel) : Available(SelectTransitionKernel(kernel)) {}
  ~KernelChoice() { SelectTransitionKernel(0); }
};

// Readable parameters in the test listing.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Kernel& k, std::ostream* os) { *os << k.name; }

class BatchedLoop : public ::testing::TestWithParam<std::tuple<BatchCase, Kernel>> {};

// The unit loop, which lets units with the same first sample share their
// steps and runs neighbouring chains side by side, gives every unit what the
// plain pass of that unit alone gives, to the bit, with every kernel. The
// last unit's first sample vanishes on the prior, which is 0 below 2N / 4;
// unit 8 has the counts of unit 7 in sample 1 but another constant. The
// loop's columns hold NaN beforehand: whatever it reads it wrote first.
TEST_P(BatchedLoop, UnitLikelihoodsEqualThePlainPass) {
  const auto& [c, kernel] = GetParam();
  SCOPED_TRACE(c.name);
  const KernelChoice choice(kernel.number);
  if (!choice.Available) GTEST_SKIP() << "the " << kernel.name << " kernel: this processor lacks it";
  std::vector<FocalRow> rows = ManyUnits(61, c.ngen.size());
  rows.push_back(FocalRow(c.ngen.size(), {0, 40}));
  rows.back()[0] = {0, 2000};
  const int32_t n = static_cast<int32_t>(rows.size());
  EngineFixture f(c.model, c.ngen, rows, std::max(100, c.two_n));
  if (c.model != 0) {
    std::vector<std::vector<double>> dist;
    for (int32_t u = 1; u <= n; ++u) dist.emplace_back(c.num_class + 1, 0.25 + 0.1 * (u % 5));
    f.SetClasses(c.num_class, std::vector<int32_t>(rows.size(), 0), dist);
  }
  Pass pass(f, c.two_n, c.m, c.k);
  pass.samp_log_c(8, 1) += 1e-3;
  for (int32_t i = 0; i <= c.two_n; ++i) {
    pass.prior[i] = 4 * i < c.two_n ? 0.0 : (1.0 + (i % 7)) / (4.0 * (c.two_n + 1));
  }
  std::vector<int32_t> units;
  const LiteralForward plain = pass.Plain();
  // Entries before the loop: the class shares of earlier classes under m > 0.
  std::vector<double> before(n + 1), expect(n + 1);
  int32_t skipped = 0;
  for (int32_t u = 1; u <= n; ++u) {
    units.push_back(u);
    before[u] = c.m > 0.0 ? 0.125 * u : -1.0;
    double lik = 0.0;
    const bool kept = plain.Unit(u, pass.prior, lik);
    skipped += kept ? 0 : 1;
    expect[u] = !kept ? before[u] : c.m > 0.0 ? before[u] + f.source.SrcDist(u, c.k) * lik : lik;
  }
  ASSERT_EQ(skipped, 1);
  ForwardInputs in = pass.Inputs();
  in.NumThread = c.threads;
  Channel quiet;
  std::vector<double> unit_lik = before;
  for (ForwardWork& w : pass.work) w.Lanes.assign(16 * ForwardLength(c.two_n), std::nan(""));
  FuncUnitLoop(in, units, unit_lik, pass.work, quiet);
  for (int32_t u = 1; u <= n; ++u) EXPECT_EQ(unit_lik[u], expect[u]) << "unit " << u;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchedLoop,
    ::testing::Combine(::testing::Values(
        BatchCase{"isolation, three samples, 2N one below a tile", 0, {0, 3, 7}, 31, 0.0, 0, 1, 1},
        BatchCase{"isolation, three samples, 2N at a tile", 0, {0, 3, 7}, 32, 0.0, 0, 1, 2},
        BatchCase{"isolation, two samples, 2N one above a tile", 0, {0, 5}, 257, 0.0, 0, 1, 3},
        BatchCase{"isolation, two samples, wide", 0, {0, 6}, 1000, 0.0, 0, 1, 1},
        BatchCase{"isolation, four samples, wide", 0, {0, 2, 5, 9}, 640, 0.0, 0, 1, 2},
        BatchCase{"isolation, one sample", 0, {4}, 48, 0.0, 0, 1, 2},
        BatchCase{"migration, inner class", 1, {0, 2, 6}, 47, 0.08, 3, 8, 2},
        BatchCase{"migration, class 1", 1, {0, 4}, 129, 0.05, 8, 8, 1},
        BatchCase{"migration, wide", 1, {0, 3, 8}, 700, 0.1, 1, 4, 3},
        BatchCase{"migration, m = 0.5 toward q = 1", 1, {0, 2, 3}, 400, 0.5, 4, 4, 1}),
        ::testing::ValuesIn(kKernels)),
    [](const ::testing::TestParamInfo<BatchedLoop::ParamType>& info) {
      std::string name = std::get<0>(info.param).name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name + "_" + std::get<1>(info.param).name;
    });

// The objective to the bit on 1, 2, 3 and 4 threads under both models: the
// batches and the order they are handed out in change with the count.
TEST(FuncUnitLoop, ObjectiveEqualOnOneToFourThreads) {
  for (int32_t model : {0, 1}) {
    std::vector<double> objs;
    for (int32_t threads : {1, 2, 3, 4}) {
      const std::vector<FocalRow> rows = ManyUnits(90, 3);
      EngineFixture f(model, {0, 3, 7}, rows, 1000);
      f.params.NumThread = threads;
      if (model != 0) {
        std::vector<int32_t> lo;
        std::vector<std::vector<double>> dist;
        for (int32_t u = 1; u <= f.units.NumUnits; ++u) {
          lo.push_back(u % 8);
          dist.push_back({0.25, 0.5, 0.25});
        }
        f.SetClasses(10, lo, dist);
      }
      LikelihoodEngine engine(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
      for (const auto& [two_ne, m] : {std::pair{700.4, 0.03}, std::pair{333.0, 0.06}}) {
        ParamPair x{two_ne, m};
        objs.push_back(engine.FUNC(x, 2, static_cast<int32_t>(std::round(two_ne))));
        EXPECT_LT(objs.back(), 1e99);
      }
    }
    for (size_t i = 2; i < objs.size(); ++i) EXPECT_EQ(objs[i], objs[i % 2]) << "model " << model;
  }
}

// A first-sample maximum of 1.1e-200 skips the unit; a larger one does not.
TEST(UnitForward, SkipsAVanishedFirstSample) {
  EngineFixture f(0, {0, 2}, {{{0, 10}, {0, 10}}}, 50);
  Pass pass(f, 20);
  std::fill(pass.prior.begin(), pass.prior.end(), 0.0);
  double lik = -1.0;
  pass.prior[0] = 1.1e-200;
  EXPECT_FALSE(pass.Unit(1, lik));
  pass.prior[0] = 1.2e-200;
  EXPECT_TRUE(pass.Unit(1, lik));
  EXPECT_EQ(lik, 1.2e-200);  // copy number 0 keeps the allele lost
}

// The prior whose product with the constant emission c equals `target`.
double PriorGiving(double c, double target) {
  double p = target / c;
  for (int step = 0; step < 64 && c * p != target; ++step) {
    p = std::nextafter(p, c * p < target ? 1.0 : 0.0);
  }
  return p;
}

// A value equal to the threshold does not end a first-sample pass, and a
// value of exactly 1e-200 that ends it stays in the band.
TEST(UnitForward, ThresholdAndTheSmallestValueKept) {
  EngineFixture f(0, {0}, {{{0, 0}}}, 50);  // no gene copies: the scan starts at 1
  Pass pass(f, 20);
  const double c = std::exp(pass.samp_log_c(1, 1) - f.lg[0] - f.lg[0]);
  std::fill(pass.prior.begin(), pass.prior.end(), 0.0);
  pass.prior[1] = 1e-189;
  const double v1 = c * pass.prior[1];
  pass.prior[2] = PriorGiving(c, 1e-10 * v1);
  pass.prior[3] = PriorGiving(c, 1e-200);
  pass.prior[4] = 1e-300;  // never reached
  ASSERT_EQ(c * pass.prior[2], 1e-10 * v1);
  ASSERT_EQ(c * pass.prior[3], 1e-200);
  double lik = 0.0;
  ASSERT_TRUE(pass.Unit(1, lik));
  EXPECT_EQ(lik, (v1 + 1e-10 * v1) + 1e-200);
}

// Under m > 0 a class adds its share; a unit skipped in a class keeps what
// the other classes added.
TEST(FuncUnitLoop, AddsClassSharesAndKeepsSkippedUnits) {
  EngineFixture f(1, {0, 2}, {{{0, 10}, {0, 10}}, {{10, 10}, {9, 10}}}, 50);
  f.SetClasses(4, {1, 1}, {{0.5, 0.5}, {0.25, 0.75}});
  Pass pass(f, 20, 0.1, 1);
  std::fill(pass.prior.begin(), pass.prior.end(), 0.0);
  // Unit 1 (never seen) has weight only at 0, below 1e-200, and is skipped;
  // unit 2 (fixed in sample 1) meets the mass at 2N.
  pass.prior[0] = 1e-300;
  pass.prior[20] = 0.5;
  std::vector<double> unit_lik = {0.0, 0.125, 0.5};
  std::string screen;
  Channel master = Channel::Memory(&screen);
  FuncUnitLoop(pass.Inputs(), {1, 2}, unit_lik, pass.work, master);
  EXPECT_EQ(unit_lik[1], 0.125);
  double lik = 0.0;
  ASSERT_TRUE(pass.Unit(2, lik));
  EXPECT_EQ(unit_lik[2], 0.5 + 0.25 * lik);
}

// Thread 0 adds the work estimate per unit and writes a line when the count
// passes 10,000,000, then starts again from 0.
TEST(FuncUnitLoop, ProgressLines) {
  for (int32_t model : {0, 1}) {
    EngineFixture f(model, {0, 2}, {{{3, 10}, {4, 10}}, {{5, 10}, {5, 10}}, {{2, 10}, {1, 10}}}, 50);
    if (model != 0) f.SetClasses(4, {0, 0, 0}, {{1.0}, {1.0}, {1.0}});
    Pass pass(f, 41, model != 0 ? 0.25 : 0.0);
    pass.verbose = true;
    pass.work_estimate = 10000000;
    std::vector<double> unit_lik(4, 0.0);
    std::string screen;
    Channel master = Channel::Memory(&screen);
    FuncUnitLoop(pass.Inputs(), {1, 2, 3}, unit_lik, pass.work, master);
    EXPECT_EQ(screen, model == 0 ? "\rNe = 20      Locus = 2" : "\rNe = 20  m = 0.2500  Locus = 2");
    Channel off;  // the other processes: nothing
    FuncUnitLoop(pass.Inputs(), {1, 2, 3}, unit_lik, pass.work, off);
    pass.verbose = false;
    screen.clear();
    FuncUnitLoop(pass.Inputs(), {1, 2, 3}, unit_lik, pass.work, master);
    EXPECT_EQ(screen, "");
  }
}

TEST(SampleSchedule, GenerationsOfTheLaterSamples) {
  Params p;
  p.NumSmp = 4;
  p.NGen = {0, 0, 6, 3, 6};
  SampleSchedule s = MakeSampleSchedule(p);
  EXPECT_EQ(s.LastGen, 6);
  EXPECT_EQ(s.At(3), std::vector<int32_t>{3});
  EXPECT_EQ(s.At(6), (std::vector<int32_t>{2, 4}));
  EXPECT_TRUE(s.At(4).empty());
  EXPECT_EQ(s.FirstLater(), 3);
  p.NumSmp = 1;
  p.NGen = {0, 5};
  s = MakeSampleSchedule(p);
  EXPECT_EQ(s.LastGen, 5);
  EXPECT_EQ(s.FirstLater(), 6);
  p.NumSmp = 2;
  p.NGen = {0, 0, -2};
  s = MakeSampleSchedule(p);
  EXPECT_EQ(s.LastGen, 0);
  EXPECT_TRUE(s.At(0).empty());
  EXPECT_TRUE(s.At(-2).empty());
  // A late last sample holds only the generations that have samples.
  p.NumSmp = 3;
  p.NGen = {0, 0, 0, 2000000000};
  s = MakeSampleSchedule(p);
  EXPECT_EQ(s.LastGen, 2000000000);
  EXPECT_EQ(s.Gens, (std::vector<int32_t>{0, 2000000000}));
  EXPECT_EQ(s.At(0), std::vector<int32_t>{2});
  EXPECT_EQ(s.At(2000000000), std::vector<int32_t>{3});
  EXPECT_EQ(s.FirstLater(), 2000000000);
}
}  // namespace
