// Reproduce and Mutate: the slot discipline, migrant counts above Ne, the
// progress lines and the bits that inheritance draws.
#include <gtest/gtest.h>

#include <regex>

#include "reproduction.h"
#include "sim_fixtures.h"

TEST(Reproduce, MigrantCountAboveNeWritesOnlyTheNewSlot) {
  // Ne 2 and MigRate 1: the Poisson count exceeds Ne about a third of the
  // time; the parents' slot must stay as it was.
  for (int32_t K : {2, 5}) {
    SimSettings s = WorldSettings(K, 9, 2, 1);
    s.MigRate = 1.0f;
    GenotypeStores st;
    SimRandom rng;
    InitWorld(s, st, rng);
    SimConsole quiet{Channel(), [] {}};
    std::vector<int8_t> parents(st.Pop(1, 1), st.Pop(1, 1) + 2 * st.row_bytes);
    for (int g = 0; g < 200; ++g) Reproduce(s, st, rng, 0, quiet);
    EXPECT_EQ(std::vector<int8_t>(st.Pop(1, 1), st.Pop(1, 1) + 2 * st.row_bytes), parents);
  }
}

TEST(Reproduce, ProgressLinesEveryFiftyBatches) {
  const struct { int32_t Ne; bool lines; } cases[] = {{499, false}, {500, true}, {509, true}};
  for (const auto& c : cases) {
    const SimSettings s = WorldSettings(2, 3, c.Ne);
    GenotypeStores st;
    SimRandom rng;
    InitWorld(s, st, rng);
    std::string screen;
    SimConsole console{Channel::Memory(&screen), [] {}};
    Reproduce(s, st, rng, 1, console);
    if (!c.lines) {
      EXPECT_EQ(screen, "") << c.Ne;
      continue;
    }
    const std::regex expected("\r  Indiv=500\r  Done for indiv 1 to " + std::to_string(c.Ne) +
                              ", TimeTaken\\(S\\) = [0-9]+\r\n");
    EXPECT_TRUE(std::regex_match(screen, expected)) << screen;
  }
}

TEST(MakeOffspring, OnlyHeterozygousCodesDrawBitsInThePackedForm) {
  const SimSettings s = WorldSettings(2, 6, 2);
  GenotypeStores st;
  SimRandom rng;
  InitWorld(s, st, rng);
  int8_t* a = st.Pop(1, 0);
  int8_t* b = st.Pop(2, 0);
  for (int32_t l = 1; l <= 6; ++l) {
    SetPackedCode(a, l, l % 2 == 0 ? 1 : 2);
    SetPackedCode(b, l, 2);
  }
  int8_t child[2] = {0, 0};
  const SimRandom before = rng;
  MakeOffspring(st, rng, a, b, child);
  EXPECT_TRUE(SameState(rng, before));
  for (int32_t l = 1; l <= 6; ++l) EXPECT_EQ(PackedCode(child, l), l % 2 == 0 ? 3 : 2) << l;

  // One heterozygous locus: one bit, which picks allele 1 + bit.
  SetPackedCode(a, 4, 3);
  SimRandom probe = rng;
  const int bit = RandomBit(probe);
  MakeOffspring(st, rng, a, b, child);
  EXPECT_EQ(rng.BitSeed, probe.BitSeed);
  EXPECT_EQ(PackedCode(child, 4), bit == 1 ? 2 : 3);
}

TEST(MakeOffspring, AlleleFormDrawsABitPerGene) {
  const SimSettings s = WorldSettings(4, 3, 2);
  GenotypeStores st;
  SimRandom rng;
  InitWorld(s, st, rng);
  int8_t* a = st.Pop(1, 0);
  int8_t* b = st.Pop(2, 0);
  for (int32_t l = 1; l <= 3; ++l) {
    AlleleAt(a, l, 1) = 4; AlleleAt(a, l, 2) = 4;  // homozygous: a bit all the same
    AlleleAt(b, l, 1) = 1; AlleleAt(b, l, 2) = 3;
  }
  SimRandom probe = rng;
  int bits[6];
  for (int& bit : bits) bit = RandomBit(probe);
  int8_t child[6];
  MakeOffspring(st, rng, a, b, child);
  EXPECT_EQ(rng.BitSeed, probe.BitSeed);
  for (int32_t l = 1; l <= 3; ++l) {
    EXPECT_EQ(AlleleAt(child, l, 1), 4);
    EXPECT_EQ(AlleleAt(child, l, 2), bits[2 * l - 1] == 1 ? 3 : 1) << l;
  }
}

TEST(Mutate, SmallPopulationDrawsOnePoissonValuePerLocus) {
  // Ne 2: mean 4e-4 per locus; a locus without mutation takes one uniform.
  const SimSettings s = WorldSettings(2, 5, 2);
  GenotypeStores st;
  SimRandom rng;
  InitWorld(s, st, rng);
  const std::vector<int8_t> before = Bytes(st.PopGenotype);
  SimRandom probe = rng;
  bool none = true;
  for (int l = 0; l < 5; ++l) none = none && PoissonDeviate(probe, 4.0e-4f) == 0.0f;
  ASSERT_TRUE(none);
  Mutate(st, rng, 0);
  EXPECT_TRUE(SameState(rng, probe));
  EXPECT_EQ(Bytes(st.PopGenotype), before);
}
