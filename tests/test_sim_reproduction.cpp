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
    SimWorld w(K, 9, 2, 1);
    w.s.MigRate = 1.0f;
    SimConsole quiet{Channel(), [] {}};
    const int8_t* parents = w.st.Pop(1, 1);
    const std::vector<int8_t> before(parents, parents + 2 * w.st.row_bytes);
    for (int g = 0; g < 200; ++g) Reproduce(w.s, w.st, w.rng, 0, quiet);
    EXPECT_EQ(std::vector<int8_t>(parents, parents + 2 * w.st.row_bytes), before);
  }
}

TEST(Reproduce, ProgressLinesEveryFiftyBatches) {
  const struct { int32_t Ne; bool lines; } cases[] = {{499, false}, {500, true}, {509, true}};
  for (const auto& c : cases) {
    SimWorld w(2, 3, c.Ne);
    std::string screen;
    SimConsole console{Channel::Memory(&screen), [] {}};
    Reproduce(w.s, w.st, w.rng, 1, console);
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
  SimWorld w(2, 6, 2);
  int8_t* a = w.st.Pop(1, 0);
  int8_t* b = w.st.Pop(2, 0);
  for (int32_t l = 1; l <= 6; ++l) {
    SetPackedCode(a, l, l % 2 == 0 ? 1 : 2);
    SetPackedCode(b, l, 2);
  }
  int8_t child[2] = {0, 0};
  const SimRandom before = w.rng;
  MakeOffspring(w.st, w.rng, a, b, child);
  EXPECT_TRUE(SameState(w.rng, before));
  for (int32_t l = 1; l <= 6; ++l) EXPECT_EQ(PackedCode(child, l), l % 2 == 0 ? 3 : 2) << l;

  // One heterozygous locus: one bit, which picks allele 1 + bit.
  SetPackedCode(a, 4, 3);
  SimRandom probe = w.rng;
  const int bit = RandomBit(probe);
  MakeOffspring(w.st, w.rng, a, b, child);
  EXPECT_EQ(w.rng.BitSeed, probe.BitSeed);
  EXPECT_EQ(PackedCode(child, 4), bit == 1 ? 2 : 3);
}

TEST(MakeOffspring, AlleleFormDrawsABitPerGene) {
  SimWorld w(4, 3, 2);
  int8_t* a = w.st.Pop(1, 0);
  int8_t* b = w.st.Pop(2, 0);
  for (int32_t l = 1; l <= 3; ++l) {
    AlleleAt(a, l, 1) = 4; AlleleAt(a, l, 2) = 4;  // homozygous: a bit all the same
    AlleleAt(b, l, 1) = 1; AlleleAt(b, l, 2) = 3;
  }
  SimRandom probe = w.rng;
  int bits[6];
  for (int& bit : bits) bit = RandomBit(probe);
  int8_t child[6];
  MakeOffspring(w.st, w.rng, a, b, child);
  EXPECT_EQ(w.rng.BitSeed, probe.BitSeed);
  for (int32_t l = 1; l <= 3; ++l) {
    EXPECT_EQ(AlleleAt(child, l, 1), 4);
    EXPECT_EQ(AlleleAt(child, l, 2), bits[2 * l - 1] == 1 ? 3 : 1) << l;
  }
}

TEST(Mutate, SmallPopulationDrawsOnePoissonValuePerLocus) {
  // Ne 2: mean 4e-4 per locus; a locus without mutation takes one uniform.
  SimWorld w(2, 5, 2);
  const std::vector<int8_t> before = Bytes(w.st.PopGenotype);
  SimRandom probe = w.rng;
  bool none = true;
  for (int l = 0; l < 5; ++l) none = none && PoissonDeviate(probe, 4.0e-4f) == 0.0f;
  ASSERT_TRUE(none);
  Mutate(w.st, w.rng, 0);
  EXPECT_TRUE(SameState(w.rng, probe));
  EXPECT_EQ(Bytes(w.st.PopGenotype), before);
}
