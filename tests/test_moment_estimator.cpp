#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allele_fixture.h"
#include "moment_estimator.h"

namespace {
// Loci over the samples 0..S (column 0, the source, 0 under the isolation
// model).
using Locus = FixtureLocus;

struct Fixture {
  Params params;
  AlleleTables tables;
  int32_t slots = 0;

  Fixture(int32_t model, std::vector<int32_t> generations, const std::vector<Locus>& loci) {
    params.Model = model;
    params.NumSmp = static_cast<int32_t>(generations.size()) - 1;
    params.NGen = std::move(generations);
    tables = TablesFromLoci(params.NumSmp, 0, loci);
    slots = tables.TotAlleles;
  }

  std::pair<float, float> Estimate() const {
    float ne = 0.0f, m = 0.0f;
    MomentEstimate(params, tables, slots, ne, m);
    return {ne, m};
  }
};

// Isolation model, one two-allele locus: the frequency changes from 1/4 to
// 1/2 in two generations, then stays.
const Locus kDrifting{{0, 40, 40, 40}, {{0, 10, 20, 20}, {0, 30, 20, 20}}};

// Migration model, two loci; source frequencies 1/2 and 20/56, 30/56, 6/56.
const std::vector<Locus> kMigrating{
    {{60, 40, 50}, {{30, 8, 35}, {30, 32, 15}}},
    {{56, 38, 48}, {{20, 10, 30}, {30, 20, 10}, {6, 8, 8}}},
};
}  // namespace

// Expected values below come from a separate script of the estimator with
// every operation rounded to single precision.
TEST(MomentEstimate, IsolationModel) {
  // Pair 1 gives u < 0, pair 2 u > 0: both count, only the second adds.
  // Locus 2 has no gene copy in sample 2 and is left out of both pairs;
  // locus 3 is absent from, then fixed in, samples 1 and 2.
  const Fixture three(0, {0, 0, 3, 7},
                      {{{0, 40, 50, 60}, {{0, 12, 20, 33}, {0, 28, 30, 27}}},
                       {{0, 38, 0, 56}, {{0, 10, 0, 20}, {0, 28, 0, 30}, {0, 0, 0, 6}}},
                       {{0, 40, 50, 60}, {{0, 0, 0, 9}, {0, 40, 50, 51}}}});
  EXPECT_EQ(three.Estimate(), std::make_pair(23.445520401000977f, 0.0f));
  EXPECT_EQ(Fixture(0, {0, 0, 2}, {kDrifting}).Estimate(),
            std::make_pair(4.615384578704834f, 0.0f));
}

// A second pair with unchanged frequencies (u < 0) counts but adds nothing:
// the estimate doubles, (2 / u) x 0.5 instead of (1 / u) x 0.5.
TEST(MomentEstimate, NegativePairCountsWithoutAdding) {
  const auto [one_pair, m1] = Fixture(0, {0, 0, 2}, {kDrifting}).Estimate();
  const auto [two_pairs, m2] = Fixture(0, {0, 0, 2, 4}, {kDrifting}).Estimate();
  EXPECT_EQ(two_pairs, 9.230769157409668f);
  EXPECT_EQ(two_pairs, 2.0f * one_pair);
  EXPECT_EQ(m2, 0.0f);
}

TEST(MomentEstimate, NoUsableEstimate) {
  const Locus unchanged{{0, 40, 40}, {{0, 20, 20}, {0, 20, 20}}};
  const Locus absent_or_fixed{{0, 40, 40}, {{0, 0, 0}, {0, 40, 40}}};
  const struct { const char* what; Fixture f; float ne, m; } cases[] = {
      {"one sample", Fixture(0, {0, 0}, {{{0, 40}, {{0, 10}, {0, 30}}}}), -1.0f, -10.0f},
      {"one sample, migration", Fixture(1, {0, 0}, {{{40, 40}, {{10, 10}, {30, 30}}}}), -1.0f,
       -10.0f},
      {"unchanged frequencies", Fixture(0, {0, 0, 5}, {unchanged}), -1.0f, 0.0f},
      {"no slot in range", Fixture(0, {0, 0, 5}, {absent_or_fixed}), -1.0f, 0.0f},
      // Samples of one generation carry no drift; the pair is not used.
      {"same generation", Fixture(0, {0, 0, 0}, {kDrifting}), -1.0f, -10.0f},
      // Every focal sample of a pair equals the source: no pair is used.
      {"focal equal to source", Fixture(1, {0, 0, 3, 6}, {{{40, 40, 40, 40}, {{10, 10, 10, 25}}}}),
       -1.0f, -10.0f},
  };
  for (const auto& c : cases) {
    const auto [ne, m] = c.f.Estimate();
    EXPECT_EQ(ne, c.ne) << c.what;
    EXPECT_EQ(m, c.m) << c.what;
  }
}

TEST(MomentEstimate, MigrationModel) {
  EXPECT_EQ(Fixture(1, {0, 0, 4}, kMigrating).Estimate(),
            std::make_pair(2.161104202270508f, 0.09156358242034912f));
  // b outside 0..2: the pair's m is negative.
  EXPECT_EQ(Fixture(1, {0, 0, 2}, {{{40, 40, 40}, {{20, 18, 30}, {20, 22, 10}}}}).Estimate(),
            std::make_pair(16.67731285095215f, -1.236067771911621f));
  // b = 1 exactly (sample 2 equals the source): m = 1 and u = (U + V) / W < 0.
  EXPECT_EQ(Fixture(1, {0, 0, 3}, {{{40, 40, 40}, {{10, 20, 10}, {30, 20, 30}}}}).Estimate(),
            std::make_pair(-1.0f, 1.0f));
}

// A first pair without change (b = 0, m = 0, u = U / (W t) < 0) before the
// pair of the two-sample fixture: it halves the mean m and doubles Ne.
TEST(MomentEstimate, MigrationPairWithoutChange) {
  const Fixture three(1, {0, 0, 3, 7},
                      {{{60, 40, 40, 50}, {{30, 8, 8, 35}, {30, 32, 32, 15}}},
                       {{56, 38, 38, 48}, {{20, 10, 10, 30}, {30, 20, 20, 10}, {6, 8, 8, 8}}}});
  EXPECT_EQ(three.Estimate(), std::make_pair(4.322208404541016f, 0.04578179121017456f));
}

// A locus without source gene copies has no source frequency: it is left
// out, and the estimates are those of the data without it.
TEST(MomentEstimate, MigrationSlotWithoutCopiesIsLeftOut) {
  std::vector<Locus> loci = kMigrating;
  loci.insert(loci.begin() + 1, Locus{{0, 40, 50}, {{0, 15, 20}, {0, 25, 30}}});
  const auto without = Fixture(1, {0, 0, 4}, kMigrating).Estimate();
  EXPECT_EQ(Fixture(1, {0, 0, 4}, loci).Estimate(), without);
  loci[1].genes = {60, 0, 50};  // none in the first focal sample
  loci[1].slots = {{30, 0, 20}, {30, 0, 30}};
  EXPECT_EQ(Fixture(1, {0, 0, 4}, loci).Estimate(), without);
}

namespace {
std::string StepScreen(const Fixture& f, int32_t monitor, bool* ok = nullptr) {
  Params p = f.params;
  p.Monitor = monitor;
  UnitTables units;
  units.NumUnits = f.slots;
  std::string screen;
  Console console{Channel::Memory(&screen), Channel()};
  float ne = 0.0f, m = 0.0f;
  MomentEstimateStep(p, f.tables, units, console, ne, m);
  const auto expected = f.Estimate();
  if (ok != nullptr) *ok = ne == expected.first && m == expected.second;
  return screen;
}

const std::string kHeading = "\r\n" + std::string(30, '-') + "\r\n Analysis by moment estimator\r\n" +
                             std::string(30, '-') + "\r\n";
const std::string kNeNote = "  Ne < 0 indicates an infinitely large estimate of Ne\r\n";
const std::string kMNote = "  m < 0 indicates NO valid estimate of migration rate\r\n";
}  // namespace

TEST(MomentEstimateStep, ScreenLines) {
  const Fixture iso(0, {0, 0, 2}, {kDrifting});
  const Fixture mig(1, {0, 0, 2}, {{{40, 40, 40}, {{20, 18, 30}, {20, 22, 10}}}});
  const Fixture single(1, {0, 0}, {{{40, 40}, {{10, 10}, {30, 30}}}});
  const Fixture flat(0, {0, 0, 5}, {{{0, 40, 40}, {{0, 20, 20}, {0, 20, 20}}}});
  const struct { const Fixture* f; int32_t monitor; std::string lines; } cases[] = {
      {&iso, 0, ""},
      {&iso, 1, "Moment estimates: Ne = 4.62\r\n"},
      {&iso, 3, "Moment estimates: Ne = 4.62\r\n"},
      {&mig, 0, kMNote},
      {&mig, 1, "Moment estimates: Ne = 16.68  m = -1.2361\r\n" + kMNote},
      {&single, 0, kNeNote + kMNote},
      {&single, 1, "Moment estimates: Ne = -1.00  m = -10.0000\r\n" + kNeNote + kMNote},
      {&flat, 1, "Moment estimates: Ne = -1.00\r\n" + kNeNote},
  };
  for (const auto& c : cases) {
    bool same = false;
    EXPECT_EQ(StepScreen(*c.f, c.monitor, &same), kHeading + c.lines) << c.monitor;
    EXPECT_TRUE(same);
  }
}
