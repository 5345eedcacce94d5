#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "log_gamma.h"
#include "memory_check.h"
#include "read_input.h"
#include "transition_cells.h"

// The largest single request made of operator new since it was last reset:
// the test binary's own allocator, so that a test can bound what a step asks
// for. Kept out of line so that the compiler pairs new and delete only here.
static size_t largest_request = 0;

__attribute__((noinline)) void* operator new(size_t size) {
  largest_request = std::max(largest_request, size);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace {
// Two focal samples of 50 individuals, the second at generation 10.
Params TwoSamples(int32_t model, int32_t max_ne) {
  Params p;
  p.Model = model;
  p.NumSmp = 2;
  p.SmplSize = {model == 1 ? 40 : 0, 50, 50};
  p.NGen = {0, 0, 10};
  p.MaxNe = max_ne;
  p.TwoMaxNe = 2 * max_ne;
  return p;
}

const double kShift = ComputeGammaShift(TwoSamples(0, 1));

LogGammaTable TableFor(int32_t top) {
  LogGammaTable lg;
  BuildLogGamma(lg, kShift, top);
  return lg;
}

// Records every test allocation and every pause; allocations succeed as
// `succeed` decides.
struct FakeMachine {
  std::vector<int64_t> requests;
  std::vector<int32_t> waits;
  std::function<bool(int64_t, size_t)> succeed = [](int64_t, size_t) { return true; };

  MemoryProbe Probe() {
    return MemoryProbe{[this](int64_t count) {
                         requests.push_back(count);
                         return succeed(count, requests.size());
                       },
                       [this](int32_t seconds) { waits.push_back(seconds); }};
  }
};

struct CheckRun {
  explicit CheckRun(Params p) : params(std::move(p)) {}
  Params params;
  FakeMachine machine;
  std::string screen;
  void Run() {
    Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
    ParallelContext alone;
    MemoryCheck(params, kShift, machine.Probe(), alone, console);
  }
};

std::string Message(int32_t old_max_ne, int32_t new_max_ne) {
  return "\r\nThe maximum value of Ne set in your data is: " + std::to_string(old_max_ne) +
         "\n  which is too large that your computer may have not enough RAM to run the "
         "program. \n  The suggested maximum value of Ne is:" +
         std::to_string(new_max_ne) +
         "\n\nThe program will run with this maximum value of Ne. However, \n"
         "  if memory problem still exists in the run, please set maximum value of Ne\n"
         "  in your data input to 90% of the value suggested, and re-run the program\n\r\n";
}
}  // namespace

// Estimates from a separate script of the band search over the same
// log-gamma table (two samples of 50, generation 10).
TEST(TransCellEstimate, BandCountsAndModelFactors) {
  const LogGammaTable lg = TableFor(20000);
  const struct { int32_t y; int32_t iso, mig01, mig02; } cases[] = {
      {500, 251001, 251001, 251001},       {501, 68221, 68221, 76653},
      {1000, 171200, 190460, 214000},      {9999, 5543445, 6167083, 6929307},
      {10000, 5424000, 6034200, 6780000},  {10001, 2207304, 2455626, 2759131},
      {20000, 5705428, 6347288, 7131785},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransCellEstimate(c.y, 0, 0.1, lg), c.iso) << c.y;
    EXPECT_EQ(TransCellEstimate(c.y, 0, 0.7, lg), c.iso) << c.y;  // m unread
    EXPECT_EQ(TransCellEstimate(c.y, 1, 0.1, lg), c.mig01) << c.y;
    EXPECT_EQ(TransCellEstimate(c.y, 1, 0.2, lg), c.mig02) << c.y;
  }
  // The full matrix up to 500 reads no table entry.
  EXPECT_EQ(TransCellEstimate(2, 0, 0.0, LogGammaTable()), 9);
}

// The band search over the table, pinned up to 10^6 in both models: around
// 457,789 and 464,321 the estimate first saturates (odd Y have the wider
// band), and at 76,183 and 92,413 the table's rounding moves the band edge
// one step from where exact logarithms put it (1913 for 1915, 2109 for 2107).
TEST(TransCellEstimate, BandSearchValuesUpToAMillion) {
  const LogGammaTable lg = TableFor(1000000);
  const struct { int32_t y; int32_t iso, mig01, mig02; } cases[] = {
      {2, 9, 9, 9},
      {500, 251001, 251001, 251001},
      {501, 68221, 68221, 76653},
      {1000, 171200, 190460, 214000},
      {1001, 173773, 193323, 217217},
      {10000, 5424000, 6034200, 6780000},
      {10001, 2207304, 2455626, 2759131},
      {50000, 20579498, 22894690, 25724371},
      {76183, 37885868, 42148024, 47357332},
      {92413, 49696560, 55287424, 62120699},
      {100000, 54289984, 60397608, 67862477},
      {200000, 143323952, 159447888, 179154927},
      {457788, 456761856, 508147552, 570952311},
      {457789, -1, -1, -1},
      {464320, 465847136, 518254944, 582308955},
      {464321, -1, -1, -1},
      {500000, -1, -1, -1},
      {999999, -1, -1, -1},
      {1000000, -1, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransCellEstimate(c.y, 0, 0.1, lg), c.iso) << c.y;
    EXPECT_EQ(TransCellEstimate(c.y, 0, 0.2, lg), c.iso) << c.y;
    EXPECT_EQ(TransCellEstimate(c.y, 1, 0.1, lg), c.mig01) << c.y;
    EXPECT_EQ(TransCellEstimate(c.y, 1, 0.2, lg), c.mig02) << c.y;
    // Without a table, by the table's rule: the memory check's way.
    EXPECT_EQ(TransCellEstimate(c.y, 0, 0.1, kShift), c.iso) << c.y;
    EXPECT_EQ(TransCellEstimate(c.y, 1, 0.1, kShift), c.mig01) << c.y;
    EXPECT_EQ(TransCellEstimate(c.y, 1, 0.2, kShift), c.mig02) << c.y;
  }
}

TEST(TransCellEstimate, MigrationFactorAtTheSinglePrecisionTenth) {
  const LogGammaTable lg = TableFor(1000);
  const double tenth = static_cast<double>(0.1f);
  EXPECT_EQ(TransCellEstimate(1000, 1, tenth, lg), 190460);
  EXPECT_EQ(TransCellEstimate(1000, 1, std::nextafter(tenth, 1.0), lg), 214000);
}

TEST(TransCellEstimate, TooManyCellsGiveMinusOne) {
  const LogGammaTable lg = TableFor(1000000);
  EXPECT_EQ(TransCellEstimate(1000000, 0, 0.1, lg), -1);
}

namespace {
// The band by its definition, in long double: LogGamma(i) - LogGamma(i - 1)
// is ln(i + shift - 1), so the search's test e >= d reads
// (V + 1 + s)(Y - V - 1 + s) <= (c + s)^2 exp(-46.05.../Y), s = shift - 1,
// whose left side falls as V grows from c. Bisection finds the first V.
int64_t BandByDefinition(int64_t y, double shift) {
  const long double s = static_cast<long double>(shift) - 1.0L;
  const int64_t c = y / 2;
  const long double bound = (c + s) * (c + s) * std::exp(-46.051701859880914L / y);
  int64_t lo = c, hi = y - 2;
  while (lo < hi) {
    const int64_t v = lo + (hi - lo) / 2;
    if ((v + 1 + s) * (y - v - 1 + s) <= bound) hi = v; else lo = v + 1;
  }
  return 2 * (lo + 1) - y;
}

int64_t Band(int32_t y) {
  const double cells = TransBandCells(y, kShift);
  const int64_t band = static_cast<int64_t>(cells / y);
  EXPECT_EQ(static_cast<double>(band) * y, cells) << y;
  return band;
}
}  // namespace

// The table's rounding moves the search's band edge by at most one step
// (a band 2 wider or narrower) up to 10^6; above, the closed form is exact,
// so the band runs on across 10^6 without a jump.
TEST(TransBandCells, FollowsExactLogarithmsAcrossTheSearchLimit) {
  for (int32_t y = 501; y <= 1500; ++y) EXPECT_EQ(Band(y), BandByDefinition(y, kShift)) << y;
  for (int32_t y = 1000000 - 200; y <= 1000000 + 200; ++y) {
    const int64_t band = Band(y), exact = BandByDefinition(y, kShift);
    EXPECT_EQ(band % 2, y % 2) << y;
    if (y <= 1000000) {
      EXPECT_LE(std::llabs(band - exact), 2) << y;
    } else {
      EXPECT_EQ(band, exact) << y;
    }
  }
}

// Where the table's differences have lost their digits the band is still
// the exact one and grows with Y (for each parity: odd Y have the wider band).
TEST(TransBandCells, ExactAndGrowingUpToTheLargestCount) {
  const int32_t ys[] = {1000001,   1000002,   10000000,   10000001,   90000000,
                        100000000, 120000000, 160000000,  200000000,  200000001,
                        1 << 30,   2147483645, 2147483646, 2147483647};
  int64_t last[2] = {0, 0};
  for (int32_t y : ys) {
    const int64_t band = Band(y);
    EXPECT_EQ(band, BandByDefinition(y, kShift)) << y;
    EXPECT_GE(band, last[y % 2]) << y;
    last[y % 2] = band;
  }
}

// From the last finite estimate (464,320 with this shift) every estimate
// saturates: 2N = 10^8, 1.2 x 10^8 and 2 x 10^8 among them, where the band
// search over the table stopped early. Above 10^6 no table entry is read.
TEST(TransCellEstimate, SaturatesForEveryLargerCount) {
  const LogGammaTable lg = TableFor(1000000);
  for (int32_t y = 464321; y <= 1000000; y += 4999) {
    EXPECT_EQ(TransCellEstimate(y, 0, 0.1, lg), -1) << y;
    EXPECT_EQ(TransCellEstimate(y, 1, 0.2, lg), -1) << y;
  }
  const int32_t ys[] = {1000001, 9000000, 90000000, 100000000, 120000000, 160000000,
                        200000000, 2147483646, 2147483647};
  for (int32_t y : ys) {
    EXPECT_EQ(TransCellEstimate(y, 0, 0.1, kShift), -1) << y;
    EXPECT_EQ(TransCellEstimate(y, 1, 0.1, kShift), -1) << y;
    EXPECT_EQ(TransCellEstimate(y, 1, 0.2, kShift), -1) << y;
    EXPECT_EQ(TransCellEstimate(y, 1, 0.2, LogGammaTable()), -1) << y;
  }
}

TEST(MemoryStep, TwoPercentBetweenTwoAndFiveHundred) {
  const struct { int32_t two_max_ne, step; } cases[] = {
      {60, 2}, {10000, 200}, {100000, 500}, {125, 3}, {175, 4}, {25000, 500}, {0, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoryStep(c.two_max_ne), c.step) << c.two_max_ne;
}

TEST(MemoryCheck, FittingMatrixChangesNothing) {
  CheckRun run(TwoSamples(0, 5000));
  run.Run();
  EXPECT_EQ(run.machine.requests, std::vector<int64_t>{5424001});
  EXPECT_TRUE(run.machine.waits.empty());
  EXPECT_EQ(run.screen, "");
  EXPECT_EQ(run.params.TwoMaxNe, 10000);
  EXPECT_EQ(run.params.MaxNe, 5000);
}

// Every candidate fails: the first test, then TwoMaxNe, TwoMaxNe - W, ...
// down to the last candidate of at least 2; the limit ends one step below.
TEST(MemoryCheck, NoCandidateFits) {
  const struct { int32_t max_ne, candidates, two_max_ne_after, max_ne_after; } cases[] = {
      {30, 30, 0, 0},        // W = 2: 60, 58, ..., 2
      {5000, 50, 0, 0},      // W = 200: 10000, 9800, ..., 200
      {50000, 200, 0, 0},    // W = 500: 100000, 99500, ..., 500
      {5101, 51, -202, -101},  // W = 204: 10202, ..., 206, 2
  };
  for (const auto& c : cases) {
    CheckRun run(TwoSamples(0, c.max_ne));
    run.machine.succeed = [](int64_t, size_t) { return false; };
    run.Run();
    EXPECT_EQ(run.machine.requests.size(), static_cast<size_t>(c.candidates) + 1) << c.max_ne;
    EXPECT_EQ(run.params.TwoMaxNe, c.two_max_ne_after) << c.max_ne;
    EXPECT_EQ(run.params.MaxNe, c.max_ne_after) << c.max_ne;
    EXPECT_EQ(run.machine.waits, std::vector<int32_t>{4});
    EXPECT_EQ(run.screen, Message(c.max_ne, c.max_ne_after));
  }
}

// Candidate 10000 - 5 * 200 = 9000 is the first whose matrix fits.
TEST(MemoryCheck, LowersToTheFirstCandidateThatFits) {
  const LogGammaTable lg = TableFor(10000);
  CheckRun run(TwoSamples(0, 5000));
  const int64_t limit = TransCellEstimate(9000, 0, 0.1, lg) + 1;
  run.machine.succeed = [limit](int64_t count, size_t) { return count <= limit; };
  run.Run();
  EXPECT_EQ(run.machine.requests.size(), 7u);
  EXPECT_EQ(run.params.TwoMaxNe, 9000);
  EXPECT_EQ(run.params.MaxNe, 4500);
  EXPECT_EQ(run.screen, Message(5000, 4500));
}

TEST(MemoryCheck, RetestOfTheSameLimitStillWarnsAndWaits) {
  CheckRun run(TwoSamples(1, 5000));
  run.machine.succeed = [](int64_t, size_t call) { return call > 1; };
  run.Run();
  EXPECT_EQ(run.machine.requests, (std::vector<int64_t>{6034201, 6034201}));
  EXPECT_EQ(run.params.TwoMaxNe, 10000);
  EXPECT_EQ(run.params.MaxNe, 5000);
  EXPECT_EQ(run.machine.waits, std::vector<int32_t>{4});
  EXPECT_EQ(run.screen, Message(5000, 5000));
}

// From TwoMaxNe = 1,000,000 (an estimate of -1) the candidates are skipped
// without allocation until the estimate drops below 200,000,000: at 253,500
// (isolation) and 235,000 (migration), values from the separate script.
TEST(MemoryCheck, OversizedEstimatesAreNeverAllocated) {
  const struct { int32_t model, fits_at; int64_t cells; } cases[] = {
      {0, 253500, 199729504}, {1, 235000, 199777680}};
  for (const auto& c : cases) {
    CheckRun run(TwoSamples(c.model, 500000));
    run.Run();
    EXPECT_EQ(run.machine.requests, std::vector<int64_t>{c.cells + 1});
    EXPECT_EQ(run.params.TwoMaxNe, c.fits_at);
    EXPECT_EQ(run.params.MaxNe, c.fits_at / 2);
  }
}

TEST(MemoryCheck, RealAllocatorPassesASmallMatrix) {
  CheckRun run(TwoSamples(0, 100));
  Console console{Channel::Memory(&run.screen), Channel::Memory(&run.screen)};
  ParallelContext alone;
  MemoryCheck(run.params, kShift, SystemMemoryProbe(), alone, console);
  EXPECT_EQ(run.params.TwoMaxNe, 200);
  EXPECT_EQ(run.screen, "");
}

namespace {
// Slots 1..rows with the given gene count in every sample; column 0 (the
// source) holds `source_genes`.
AlleleTables Genes(int32_t rows, int32_t genes, int32_t source_genes) {
  AlleleTables t;
  t.TotAlleles = rows;
  t.GeneCount = IndexTable<int32_t>(1, rows, 0, 2, genes);
  t.AlleleCount = IndexTable<int32_t>(1, rows, 0, 2, 0);
  for (int32_t k = 1; k <= rows; ++k) t.GeneCount(k, 0) = source_genes;
  return t;
}
}  // namespace

TEST(InitialiseLikelihood, TableReachesGenesLimitAndStartingClasses) {
  const struct { int32_t model, max_ne, rows, genes, source_genes, top; } cases[] = {
      {0, 30, 3, 40, 0, 100},       // the class count is the largest index
      {0, 30, 3, 150, 0, 150},      // the largest gene count
      {0, 30, 3, 40, 900, 100},     // the source column is not used
      {1, 30, 3, 40, 900, 900},     // ... except under migration
      {0, 400, 3, 100, 0, 800},     // TwoMaxNe
      {0, 30, 0, 0, 0, 100},        // no polymorphic locus
      {0, 400, 0, 0, 0, 800},
  };
  for (const auto& c : cases) {
    Params p = TwoSamples(c.model, c.max_ne);
    const AlleleTables tables = Genes(c.rows, c.genes, c.source_genes);
    LogGammaTable lg;
    lg.ProbCut = lg.LogProbCut = 0.0;
    std::string screen;
    Console console{Channel::Memory(&screen), Channel()};
    FakeMachine machine;
    ParallelContext alone;
    InitialiseLikelihood(p, tables, lg, alone, console, machine.Probe());
    EXPECT_EQ(lg.LogGammaTop, c.top);
    EXPECT_EQ(lg.LogGamma.size(), static_cast<size_t>(c.top) + 1);
    EXPECT_EQ(lg.GammaShift, ComputeGammaShift(p));
    EXPECT_EQ(lg[7], LogGammaSeries(7.0 + lg.GammaShift));
    EXPECT_EQ(lg.ProbCut, 1e-10);
    EXPECT_EQ(lg.LogProbCut, -23.025850929940457);
    EXPECT_EQ(machine.requests.size(), 1u);
    EXPECT_EQ(screen,
              "\r\nInitialising variables...\r\n\r\nInitialising variables finished.\r\n");
  }
}

// MaximumNe 10^8 on a machine that grants at most 25,000,001 doubles: the
// check lowers it to the first candidate below whose estimate fits (57,000
// and 53,000, values from a separate computation of the band search), and
// the table then follows the lowered limit; no request comes near the 1.6 GB
// a table for 2 x 10^8 would take.
TEST(InitialiseLikelihood, MaximumNeOf10To8IsLoweredBeforeTheTableIsBuilt) {
  const struct { int32_t model, two_max_ne; } cases[] = {{0, 57000}, {1, 53000}};
  for (const auto& c : cases) {
    Params p = TwoSamples(c.model, 100000000);
    const AlleleTables tables = Genes(3, 40, 90);
    LogGammaTable lg;
    std::string screen;
    Console console{Channel::Memory(&screen), Channel()};
    FakeMachine machine;
    machine.succeed = [](int64_t count, size_t) { return count <= 25000001; };
    largest_request = 0;
    ParallelContext alone;
    InitialiseLikelihood(p, tables, lg, alone, console, machine.Probe());
    EXPECT_LT(largest_request, size_t{256} << 20) << c.model;
    EXPECT_EQ(p.TwoMaxNe, c.two_max_ne) << c.model;
    EXPECT_EQ(p.MaxNe, c.two_max_ne / 2) << c.model;
    EXPECT_EQ(lg.LogGammaTop, c.two_max_ne) << c.model;
    EXPECT_EQ(lg[c.two_max_ne], LogGammaSeries(c.two_max_ne + ComputeGammaShift(p)));
    EXPECT_LE(machine.requests.back(), 25000001) << c.model;
    EXPECT_EQ(machine.waits, std::vector<int32_t>{4});
    EXPECT_EQ(screen, "\r\nInitialising variables...\r\n" + Message(100000000, c.two_max_ne / 2) +
                          "\r\nInitialising variables finished.\r\n");
  }
}
