// Samples and genotyping errors: the population stays untouched, rates at
// or below 1e-5 draw nothing, and the rules of each error pass.
#include <gtest/gtest.h>

#include "sampling.h"
#include "sim_fixtures.h"

namespace {
// A world of 30 with both temporal samples (and the source sample) taken.
struct World : SimWorld {
  // Both temporal samples are taken at construction, and the source sample only under model 1, so
  // every test starts with filled sample rows. Probes copied from rng afterwards therefore start
  // from the state that AddGenotypingErrors sees.
  World(int32_t K, int32_t L, int32_t model = 0) : SimWorld(K, L, 30, model) {
    TakeSample(s, st, rng, 1, 0);
    TakeSample(s, st, rng, 2, 1);
    if (model == 1) TakeSourceSample(s, st, rng);
  }
};
}  // namespace

// K 2 and 3 cover both storage forms. The samples are taken out of order and the source sample is
// added, and still no byte of PopGenotype may change.
TEST(TakeSample, LeavesThePopulationUntouched) {
  for (int32_t K : {2, 3}) {
    SimWorld w(K, 7, 30, 1);
    const std::vector<int8_t> population = Bytes(w.st.PopGenotype);
    TakeSample(w.s, w.st, w.rng, 2, 1);
    TakeSample(w.s, w.st, w.rng, 1, 0);
    TakeSourceSample(w.s, w.st, w.rng);
    EXPECT_EQ(Bytes(w.st.PopGenotype), population);
  }
}

// Every nonzero rate here equals 1e-5 and dropout is 0, so no pass may draw. Comparing the whole
// generator state catches a draw even where it would not change a genotype.
TEST(AddGenotypingErrors, RatesAtTheThresholdDrawNothing) {
  for (int32_t K : {2, 6}) {
    World w(K, 5, 1);
    w.s.MisRate = 1e-5f;
    w.s.DropRate = 0.0f;
    w.s.FalseRate = 1e-5f;
    const std::vector<int8_t> samples = Bytes(w.st.SmpGenotype);
    const SimRandom before = w.rng;
    AddGenotypingErrors(w.s, w.st, w.rng);
    EXPECT_TRUE(SameState(w.rng, before));
    EXPECT_EQ(Bytes(w.st.SmpGenotype), samples);
  }
}

TEST(AddGenotypingErrors, FullMissingRateEmptiesEveryGenotype) {
  for (int32_t K : {2, 4}) {
    World w(K, 6, 1);
    w.s.MisRate = 1.0f;
    SimRandom probe = w.rng;
    // S * 6 uniforms are one per sample row and locus. A pass that draws more or fewer leaves the
    // probe and rng in different states.
    for (int i = 0; i < w.st.S * 6; ++i) UniformDeviate(probe);
    AddGenotypingErrors(w.s, w.st, w.rng);
    EXPECT_TRUE(SameState(w.rng, probe));  // one uniform per genotype
    for (int32_t r = 1; r <= w.st.S; ++r) {
      for (int32_t l = 1; l <= 6; ++l) {
        if (w.st.packed) {
          EXPECT_EQ(PackedCode(w.st.Smp(r), l), 0);
        } else {
          EXPECT_EQ(AlleleAt(w.st.Smp(r), l, 1), 0);
          EXPECT_EQ(AlleleAt(w.st.Smp(r), l, 2), 0);
        }
      }
    }
  }
}

// Only the heterozygote at locus 1 draws, and it takes one uniform and then one bit per row. The
// homozygous loci 2 and 3 take no uniform at all, which the probe's single uniform per row checks.
TEST(AddGenotypingErrors, DropoutKeepsOneAlleleOfAHeterozygote) {
  World w(9, 3);
  w.s.DropRate = 1.0f;
  for (int32_t r = 1; r <= w.st.S; ++r) {
    int8_t* row = w.st.Smp(r);
    AlleleAt(row, 1, 1) = 4; AlleleAt(row, 1, 2) = 7;
    AlleleAt(row, 2, 1) = 5; AlleleAt(row, 2, 2) = 5;  // homozygous: no draw
    AlleleAt(row, 3, 1) = 2; AlleleAt(row, 3, 2) = 2;
  }
  SimRandom probe = w.rng;
  std::vector<int> bits;
  for (int32_t r = 1; r <= w.st.S; ++r) {
    UniformDeviate(probe);
    bits.push_back(RandomBit(probe));
  }
  AddGenotypingErrors(w.s, w.st, w.rng);
  EXPECT_TRUE(SameState(w.rng, probe));
  for (int32_t r = 1; r <= w.st.S; ++r) {
    const int8_t kept = bits[r - 1] == 1 ? 7 : 4;
    EXPECT_EQ(AlleleAt(w.st.Smp(r), 1, 1), kept);
    EXPECT_EQ(AlleleAt(w.st.Smp(r), 1, 2), kept);
    EXPECT_EQ(AlleleAt(w.st.Smp(r), 2, 1), 5);
  }
}

// Only the two words of the uniform stream are compared. The probe advances 2 * S * 7 uniforms:
// two for each sample row and locus.
TEST(AddGenotypingErrors, PackedFalseAllelesDrawTwoUniformsPerGenotype) {
  World w(2, 7, 1);
  w.s.FalseRate = 2e-5f;  // above the threshold, almost never hit
  SimRandom probe = w.rng;
  for (int i = 0; i < 2 * w.st.S * 7; ++i) UniformDeviate(probe);
  AddGenotypingErrors(w.s, w.st, w.rng);
  EXPECT_EQ(w.rng.MultState, probe.MultState);
  EXPECT_EQ(w.rng.ShiftState, probe.ShiftState);
}

TEST(AddGenotypingErrors, FullFalseRateRedrawsEveryCopy) {
  World w(5, 4);
  w.s.FalseRate = 1.0f;
  SimRandom probe = w.rng;
  std::vector<int> alleles;
  // At rate 1, each copy takes a uniform and then RandomIndex(probe, 5). The draws are recorded in
  // row, locus, copy order, and the check at the end reads them back in that same order.
  for (int i = 0; i < w.st.S * 4 * 2; ++i) {
    UniformDeviate(probe);
    alleles.push_back(RandomIndex(probe, 5));
  }
  AddGenotypingErrors(w.s, w.st, w.rng);
  size_t k = 0;
  for (int32_t r = 1; r <= w.st.S; ++r) {
    for (int32_t l = 1; l <= 4; ++l) {
      for (int copy = 1; copy <= 2; ++copy) EXPECT_EQ(AlleleAt(w.st.Smp(r), l, copy), alleles[k++]);
    }
  }
}
