// Initialize: the tested memory requests, the progress lines, the source
// frequencies and the packed layout of generation 0.
#include <gtest/gtest.h>

#include "population.h"
#include "run_stop.h"

namespace {
// Small settings: K alleles, L loci, Ne, samples of 3 and 4 individuals, uniform source
// frequencies (FreqDist 1) and fixed seeds.
SimSettings Small(int32_t K, int32_t L, int32_t Ne) {
  SimSettings s;
  s.NumAllele = K;
  s.NumLoci = L;
  s.Ne = Ne;
  s.NumIndiv[1] = 3;
  s.NumIndiv[2] = 4;
  s.FreqDist = 1;
  s.IDUM = -9;
  s.BitSeed = 9;
  return s;
}

struct InitRun {
  int status = 0;
  std::string screen;
};

InitRun RunInitialize(const SimSettings& s, GenotypeStores& st) {
  InitRun run;
  SimConsole console{Channel::Memory(&run.screen), [] {}};
  // Seeded from IDUM and BitSeed, like the generator the tests rebuild to predict draws.
  SimRandom rng = SeededRandom(s.IDUM, s.BitSeed);
  try {
    Initialize(s, st, rng, console);
  } catch (const RunStop& stop) {
    run.status = stop.status;
  }
  return run;
}

// Text that a stop inside Initialize leaves on the screen after its message.
std::string Stop(const std::string& msg) {
  return "\r\n" + msg + "\r\n\r\nProgram stopped in subroutine Initialize\r\n";
}
}  // namespace

TEST(Initialize, FailedRequestsStopWithTheirMessages) {
  // 5 alleles x 7 loci of floats = 140 bytes; a row takes 14 bytes; the
  // population 14 x 2 x 20 = 560 bytes, the samples 14 x 7 = 98.
  const SimSettings s = Small(5, 7, 20);
  const std::string stores_msg =
      "Too large Ne/SampleSize or/and too many loci. Out of memory!\n14*47 bytes are required!";
  // Limit 139 fails the first request, before any progress line. Limit 559 fails the combined
  // stores, reported as row bytes times 40 population rows plus 7 sample rows.
  const struct { size_t limit; std::string screen; } cases[] = {
      {139, Stop("The total number of  alleles = 35. Out of memory!")},
      {559, "  Uniform allele frequency of locus 1 to 7...\r\n" + Stop(stores_msg)},
  };
  for (const auto& c : cases) {
    GenotypeStores st;
    st.memory_limit = c.limit;
    const InitRun run = RunInitialize(s, st);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.screen, c.screen);
  }
  // The sample request fails alone when the samples are the larger store.
  SimSettings many = s;
  // 100 individuals in sample 1 make 104 sample rows, 14 * 104 = 1456 bytes, over the 1000 limit,
  // while the 560-byte population fits. The message counts 40 + 104 = 144 rows, and the population
  // store stays allocated.
  many.NumIndiv[1] = 100;
  GenotypeStores st;
  st.memory_limit = 1000;
  const InitRun run = RunInitialize(many, st);
  EXPECT_EQ(run.screen, "  Uniform allele frequency of locus 1 to 7...\r\n" +
                            Stop("Too large Ne/SampleSize or/and too many loci. Out of "
                                 "memory!\n14*144 bytes are required!"));
  EXPECT_NE(st.PopGenotype.data(), nullptr);
}

TEST(Initialize, ProgressLines) {
  const std::string head3 = "  Initial genotypes at ";
  // The locus counter appears once the loci fill 100 bytes. With two alleles four loci share a
  // byte, so 397 loci take 100 bytes and the counter shows 400 while the last line names 397.
  const struct { int32_t K, L; std::string tail; } cases[] = {
      {3, 99, ""},
      {3, 100, "\r  Locus=100\r  Done for locus 1 to 100\r\n"},
      {2, 396, ""},  // 99 bytes
      {2, 397, "\r  Locus=400\r  Done for locus 1 to 397\r\n"},
  };
  for (const auto& c : cases) {
    GenotypeStores st;
    const InitRun run = RunInitialize(Small(c.K, c.L, 2), st);
    const std::string L = std::to_string(c.L);
    EXPECT_EQ(run.screen, "  Uniform allele frequency of locus 1 to " + L + "...\r\n" + head3 + L +
                              " loci of 2 individuals...\r\n" + c.tail);
  }
}

TEST(Initialize, EqualSourceFrequenciesDrawNothing) {
  GenotypeStores three;
  RunInitialize(Small(3, 2, 2), three);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(three.SourceFreq[i], 1.0f / 3.0f);
  std::vector<float> cum;
  BuildCumFreq(three, 1, cum);
  // The last cumulative entry is 1.1, above any uniform draw, so a draw of 1.0 still lands on the
  // last allele.
  EXPECT_EQ(cum[2], 1.0f / 3.0f + 1.0f / 3.0f);
  EXPECT_EQ(cum[3], 1.1f);

  GenotypeStores two;
  RunInitialize(Small(2, 5, 4), two);
  EXPECT_EQ(two.SourceFreq[0], 0.25f);
  EXPECT_EQ(two.SourceFreq[1], 0.5f);
  // Generation 0 takes one uniform per genotype, by byte, locus, then
  // individual; the first draw of the run is the first genotype.
  SimRandom rng = SeededRandom(-9, 9);
  const int32_t bytes_of_row = 2;
  EXPECT_EQ(two.row_bytes, static_cast<size_t>(bytes_of_row));
  int expected[4][5];
  // Loci 1-4 share the first byte and are drawn locus by locus for all four individuals, before
  // locus 5 in the second byte.
  for (int l = 0; l < 4; ++l) {
    for (int i = 0; i < 4; ++i) expected[i][l] = GenotypeDraw(two.Freq(l + 1), UniformFloat(rng));
  }
  for (int i = 0; i < 4; ++i) expected[i][4] = GenotypeDraw(two.Freq(5), UniformFloat(rng));
  for (int i = 1; i <= 4; ++i) {
    for (int l = 1; l <= 5; ++l) EXPECT_EQ(PackedCode(two.Pop(i, 0), l), expected[i - 1][l - 1]);
  }
}

TEST(Initialize, GenotypeDrawThresholds) {
  const float freq[2] = {0.25f, 0.5f};
  // A draw equal to a threshold takes the lower code; above the last threshold comes code 3.
  EXPECT_EQ(GenotypeDraw(freq, 0.25f), 1);
  EXPECT_EQ(GenotypeDraw(freq, 0.2500001f), 2);
  EXPECT_EQ(GenotypeDraw(freq, 0.5f), 2);
  EXPECT_EQ(GenotypeDraw(freq, 1.0f), 3);
  const std::vector<float> cum = {0.0f, 0.3f, 0.6f, 1.1f};
  // AlleleDraw keeps the same rule on cumulative frequencies: 0.3 picks allele 1, and 0.61, beyond
  // 0.6, picks allele 3.
  EXPECT_EQ(AlleleDraw(cum, 0.3f), 1);
  EXPECT_EQ(AlleleDraw(cum, 0.61f), 3);
  EXPECT_EQ(AlleleDraw(cum, 1.0f), 3);
}
