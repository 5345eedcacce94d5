#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allele_fixture.h"
#include "allele_units.h"

namespace {
using Locus = FixtureLocus;

struct Fixture {
  Params params;
  AlleleTables tables;
  UnitTables units;
  Ran2State rng;
  std::string screen;

  // Rows are over the used samples: 0..S under migration, 1..S under
  // isolation; `stale_rows` rows of junk follow the kept slots.
  Fixture(int32_t model, std::vector<int32_t> sizes, const std::vector<Locus>& loci,
          int32_t stale_rows = 0) {
    params.Model = model;
    params.NumSmp = static_cast<int32_t>(sizes.size()) - 1;
    params.SmplSize = std::move(sizes);
    tables = TablesFromLoci(params.NumSmp, params.FirstUsed(), loci, stale_rows);
  }

  void Run() {
    Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
    PrepareUnits(tables, units);
    BuildAlleleUnits(params, tables, units, rng, console);
  }

  std::vector<double> Weights() const {
    return std::vector<double>(units.UnitWeight.begin() + 1,
                               units.UnitWeight.begin() + 1 + units.NumUnits);
  }
  std::vector<std::vector<int32_t>> Rows(const IndexTable<int32_t>& t) const {
    std::vector<std::vector<int32_t>> rows;
    for (int32_t j = 1; j <= units.NumUnits; ++j) {
      rows.emplace_back();
      for (int s = t.ColLo(); s <= t.ColHi(); ++s) rows.back().push_back(t(j, s));
    }
    return rows;
  }
};

using Rows = std::vector<std::vector<int32_t>>;
}  // namespace

TEST(PrepareUnits, CountsTheKeptSlots) {
  Fixture f(0, {0, 20, 20}, {{{40, 40}, {{10, 15}, {30, 25}}}, {{40, 40}, {{1, 2}}}}, 4);
  f.units.NumUnits = -5;
  PrepareUnits(f.tables, f.units);
  EXPECT_EQ(f.units.NumUnits, 3);
  EXPECT_EQ(f.units.UnitWeight.size(), 8u);  // slots 1..TotAlleles
  EXPECT_EQ(f.units.ClassWin.RowHi(), 7);
  EXPECT_EQ(f.units.ClassWin.ColLo(), 1);
  EXPECT_EQ(f.units.ClassWin.ColHi(), 2);
}

// A two-allele locus gives one unit of weight 1 (its second slot, weight -1,
// never merges, though complemented it equals the first); a three-allele
// locus three units of 2/3. Slots above half in sample 1 are complemented.
TEST(BuildAlleleUnits, WeightsAndComplement) {
  Fixture f(0, {0, 20, 20},
            {{{40, 40}, {{10, 15}, {30, 25}}}, {{40, 38}, {{5, 8}, {30, 18}, {5, 12}}}}, 2);
  f.Run();
  ASSERT_EQ(f.units.NumUnits, 4);
  EXPECT_EQ(f.Weights(), (std::vector<double>{1.0, 1.0 - 1.0 / 3, 1.0 - 1.0 / 3, 1.0 - 1.0 / 3}));
  EXPECT_EQ(f.units.AlleleCount.ColLo(), 1);
  EXPECT_EQ(f.units.AlleleCount.RowHi(), 4);
  EXPECT_EQ(f.Rows(f.units.AlleleCount), (Rows{{10, 15}, {5, 8}, {10, 20}, {5, 12}}));
  EXPECT_EQ(f.Rows(f.units.GeneCount), (Rows{{40, 40}, {40, 38}, {40, 38}, {40, 38}}));
  // The entries past the units are marked unused.
  EXPECT_EQ(f.units.UnitWeight[5], -1.0);
}

TEST(BuildAlleleUnits, IdenticalSlotsOfDifferentLociMerge) {
  const struct { const char* what; std::vector<int32_t> second_locus_first; } cases[] = {
      {"same counts", {12, 9, 20}},
      {"complemented counts", {28, 21, 20}},  // 40 - 12, 30 - 9, 40 - 20
  };
  for (const auto& c : cases) {
    const std::vector<int32_t> g{40, 30, 40};
    auto second = [&](int s) { return g[s] - c.second_locus_first[s]; };
    Fixture f(0, {0, 20, 15, 20},
              {{g, {{12, 9, 20}, {28, 21, 20}}},
               {g, {c.second_locus_first, {second(0), second(1), second(2)}}}});
    f.Run();
    ASSERT_EQ(f.units.NumUnits, 1) << c.what;
    EXPECT_EQ(f.Weights(), std::vector<double>{2.0}) << c.what;
    EXPECT_EQ(f.Rows(f.units.AlleleCount), (Rows{{12, 9, 20}})) << c.what;
  }
}

// Complement only above half of the first used sample's gene copies; the
// source sample is the first used one under migration.
TEST(BuildAlleleUnits, ComplementThreshold) {
  const struct { int32_t model; std::vector<int32_t> row, genes, expected; } cases[] = {
      {0, {20, 7}, {40, 40}, {20, 7}},
      {0, {21, 7}, {40, 40}, {19, 33}},
      {0, {20, 39}, {39, 40}, {19, 1}},
      {1, {10, 30, 3}, {20, 40, 40}, {10, 30, 3}},
      {1, {11, 3, 3}, {20, 40, 40}, {9, 37, 37}},
  };
  for (const auto& c : cases) {
    Fixture f(c.model, c.model == 1 ? std::vector<int32_t>{10, 20, 20}
                                    : std::vector<int32_t>{0, 20, 20},
              {{c.genes, {c.row}}});
    f.Run();
    ASSERT_EQ(f.units.NumUnits, 1);
    // A locus left with one slot is a unit of weight 0.
    EXPECT_EQ(f.Weights(), std::vector<double>{0.0});
    EXPECT_EQ(f.Rows(f.units.AlleleCount), Rows{c.expected});
    EXPECT_EQ(f.units.AlleleCount.ColLo(), 1 - c.model);
  }
}

namespace {
// Ran2 state after the unit step's draws: 4 per used sample from a restart.
Ran2State AfterDraws(int draws) {
  Ran2State s;
  s.Ran2Idum = -1;
  for (int i = 0; i < draws; ++i) Ran2(s);
  return s;
}

void ExpectSameState(const Ran2State& a, const Ran2State& b) {
  EXPECT_EQ(a.Ran2Idum, b.Ran2Idum);
  EXPECT_EQ(a.Ran2Idum2, b.Ran2Idum2);
  EXPECT_EQ(a.Ran2Iy, b.Ran2Iy);
  for (int j = 1; j <= 32; ++j) EXPECT_EQ(a.Ran2Iv[j], b.Ran2Iv[j]);
}
}  // namespace

TEST(BuildAlleleUnits, NoSlotStillDrawsTheCoefficients) {
  Fixture f(1, {10, 20, 20, 20}, {});
  f.rng.Ran2Idum = 777;  // whatever the stream held, it restarts
  f.Run();
  EXPECT_EQ(f.units.NumUnits, 0);
  EXPECT_EQ(f.units.AlleleCount.RowHi(), 0);
  ExpectSameState(f.rng, AfterDraws(16));
}

// Migration model, thirteen slots in six loci, with groups of identical rows
// (after complement in the source sample) spread over loci. The sorted order,
// and with it each group's head and so the unit order, come from a separate
// script of the whole step (generator, signatures, sort, merge).
TEST(BuildAlleleUnits, MergedGroupsTakeTheHeadOfTheSortedOrder) {
  const std::vector<int32_t> g{40, 30, 36};
  Fixture f(1, {20, 15, 18},
            {{g, {{10, 8, 12}, {30, 22, 24}}},
             {g, {{10, 8, 12}, {25, 12, 10}, {5, 10, 14}}},
             {g, {{30, 22, 24}, {10, 8, 12}}},
             {{38, 30, 34}, {{3, 0, 0}}},
             {g, {{5, 10, 14}, {25, 12, 10}, {10, 8, 12}}},
             {g, {{20, 15, 18}, {20, 15, 18}}}},
            3);
  f.Run();
  ASSERT_EQ(f.units.NumUnits, 5);
  // Heads: slot 5 (with 9), slot 8 alone, slot 10 (with 4), slot 11 (with
  // 1, 3 and 6, weights added in that order), slot 12 alone.
  const double third = 1.0 - 1.0 / 3;
  EXPECT_EQ(f.Weights(),
            (std::vector<double>{third + third, 0.0, third + third, ((third + 1.0) + third) + 1.0,
                                 1.0}));
  EXPECT_EQ(f.Rows(f.units.AlleleCount),
            (Rows{{5, 10, 14}, {3, 0, 0}, {15, 18, 26}, {10, 8, 12}, {20, 15, 18}}));
  EXPECT_EQ(f.Rows(f.units.GeneCount), (Rows{g, {38, 30, 34}, g, g, g}));
  ExpectSameState(f.rng, AfterDraws(12));
}

TEST(BuildAlleleUnits, SameUnitsOnEveryRun) {
  const std::vector<int32_t> g{40, 30, 36};
  const std::vector<Locus> loci{{g, {{10, 8, 12}, {25, 12, 10}, {5, 10, 14}}},
                                {g, {{5, 10, 14}, {25, 12, 10}, {10, 8, 12}}},
                                {g, {{17, 3, 30}, {23, 27, 6}}}};
  Fixture a(0, {0, 20, 15, 18}, loci), b(0, {0, 20, 15, 18}, loci);
  b.rng = AfterDraws(5);
  a.Run();
  b.Run();
  EXPECT_EQ(a.units.NumUnits, 4);
  EXPECT_EQ(a.Weights(), b.Weights());
  EXPECT_EQ(a.Rows(a.units.AlleleCount), b.Rows(b.units.AlleleCount));
  EXPECT_EQ(a.Rows(a.units.GeneCount), b.Rows(b.units.GeneCount));
  ExpectSameState(a.rng, b.rng);
}

TEST(BuildAlleleUnits, ScreenLines) {
  Fixture f(0, {0, 20, 20}, {{{40, 40}, {{10, 15}, {30, 25}}}});
  f.Run();
  EXPECT_EQ(f.screen, "\r\n" + std::string(34, '-') + "\r\n Analysis by likelihood estimator\r\n" +
                          std::string(34, '-') + "\r\n\r\nFinding duplicated loci... Done.\r\n");
}
