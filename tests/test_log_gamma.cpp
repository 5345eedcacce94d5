#include <gtest/gtest.h>

#include <cmath>

#include "log_gamma.h"

namespace {
// Focal samples 1..sizes.size()-1 with the given sizes; sizes[0] is the
// source sample (used under the migration model).
Params SampleLayout(int32_t model, std::vector<int32_t> sizes, int32_t last_generation) {
  Params p;
  p.Model = model;
  p.NumSmp = static_cast<int32_t>(sizes.size()) - 1;
  p.SmplSize = std::move(sizes);
  p.NGen.assign(static_cast<size_t>(p.NumSmp) + 1, 0);
  p.NGen[p.NumSmp] = last_generation;
  return p;
}
}  // namespace

TEST(LogGammaSeries, AgreesWithTheLibrary) {
  const double args[] = {0.1, 0.5, 1.5, 2.5, 3.0, 7.25, 10.0, 33.3, 100.7, 1000.0, 123456.5};
  for (double z : args) {
    const double ref = std::lgamma(z);
    EXPECT_NEAR(LogGammaSeries(z), ref, 1e-10 * std::max(1.0, std::fabs(ref))) << z;
  }
}

// Shifts from a separate script of the harmonic mean and the single-precision
// root of the last generation less 0.8.
TEST(GammaShift, FromSampleSizesAndLastGeneration) {
  EXPECT_DOUBLE_EQ(ComputeGammaShift(SampleLayout(0, {0, 50, 50}, 10)), 1.0002647004023872);
  EXPECT_DOUBLE_EQ(ComputeGammaShift(SampleLayout(1, {30, 50, 40}, 5)), 1.000533130823646);
  // A sample of one individual beside a larger one is valid.
  EXPECT_DOUBLE_EQ(ComputeGammaShift(SampleLayout(0, {0, 1, 50}, 3)), 1.0554838322033229);
}

// Two samples of 50, last generation 10: the shift is below 1.001, so the
// table exceeds ln 2! by less than 0.001 at 2.
TEST(LogGammaTable, CloseToLogFactorials) {
  LogGammaTable table;
  BuildLogGamma(table, ComputeGammaShift(SampleLayout(0, {0, 50, 50}, 10)), 200);
  EXPECT_EQ(table.LogGammaTop, 200);
  ASSERT_EQ(table.LogGamma.size(), 201u);
  const double excess = table[2] - std::log(2.0);
  EXPECT_GT(excess, 0.0);
  EXPECT_LT(excess, 0.001);
  EXPECT_NEAR(excess, 0.00024427522012626657, 1e-15);
  EXPECT_NEAR(table[100] - table[99], std::log(100.0), 1e-3);
}

TEST(LogGammaTable, ExtendingKeepsTheRuleAndTheOldEntries) {
  LogGammaTable grown, direct;
  BuildLogGamma(grown, 1.0003, 10);
  const double at5 = grown[5];
  grown.EnsureTop(400);
  grown.EnsureTop(50);  // never shrinks
  BuildLogGamma(direct, 1.0003, 400);
  EXPECT_EQ(grown.LogGammaTop, 400);
  EXPECT_EQ(grown[5], at5);
  EXPECT_EQ(grown.LogGamma, direct.LogGamma);
  EXPECT_EQ(grown[400], LogGammaSeries(400.0 + 1.0003));
}
