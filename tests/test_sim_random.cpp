// The simulator's generators against values computed once by an
// independent script written from the algorithm descriptions.
#include <gtest/gtest.h>

#include <cmath>

#include "sim_random.h"

namespace {
void ExpectStream(int32_t idum, const std::vector<double>& expected) {
  SimRandom r = SeededRandom(idum, 0);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(UniformDeviate(r), expected[i]) << "seed " << idum << " draw " << i;
  }
}
}  // namespace

TEST(UniformDeviate, StreamsFromSeeds) {
  const std::vector<double> from_one = {0.22518621442149683, 0.32563851556071943,
                                        0.5471682686112673, 0.7211351570306044,
                                        0.21044576317558333};
  ExpectStream(-1, from_one);
  ExpectStream(1, from_one);  // a positive seed seeds from its magnitude
  ExpectStream(0, {0.22530445513562508, 0.35664413653157845, 0.7169557631560395,
                   0.6102201247635392, 0.15695057211301783});
  // (s XOR 888889999) OR 1 = 2147483647: the multiplicative part falls to
  // 0 and stays there, the xorshift part alone gives the values.
  ExpectStream(-1258593648, {0.41508939183088456, 0.47727567119397024, 0.1106502716944787,
                             0.6655191675133627, 0.828728114175018});
  ExpectStream(-2147483646, {0.7746123949878907, 0.14478402544967087, 0.5513927673694644});
}

TEST(UniformDeviate, SeedsOnceAndKeepsTheCounterPositive) {
  SimRandom zero = SeededRandom(0, 0);
  UniformDeviate(zero);
  EXPECT_EQ(zero.IDUM, 1);
  for (int i = 0; i < 4; ++i) UniformDeviate(zero);
  EXPECT_EQ(zero.MultState, 280323627);
  SimRandom degenerate = SeededRandom(-1258593648, 0);
  for (int i = 0; i < 5; ++i) UniformDeviate(degenerate);
  EXPECT_EQ(degenerate.MultState, 0);
  EXPECT_EQ(degenerate.IDUM, 1258593649);
  SimRandom largest = SeededRandom(-2147483646, 0);
  UniformDeviate(largest);
  EXPECT_EQ(largest.IDUM, 2147483647);  // never seeded again
}

TEST(RandomIndex, ValuesAndTheCapAtOne) {
  SimRandom r = SeededRandom(-3, 3);
  const int32_t n[] = {1, 2, 10, 1000, 7};
  const int32_t expected[] = {1, 1, 4, 323, 6};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RandomIndex(r, n[i]), expected[i]) << i;

  // A state whose next value is exactly 1.0: the index is n, not n + 1.
  for (int32_t size : {1, 7, 2000}) {
    SimRandom one = SeededRandom(1, 0);
    one.MultState = 1;
    one.ShiftState = -2118930570;
    one.UniformScale = 1.0 / 2147483647.0;
    SimRandom copy = one;
    EXPECT_EQ(UniformDeviate(copy), 1.0);
    EXPECT_EQ(RandomIndex(one, size), size);
  }
}

TEST(RandomBit, ShiftRegisterSequences) {
  const struct { int32_t seed; const char* bits; } cases[] = {
      {1, "00000000000000000100"},
      {12345, "0000110000001110001010010111101111111100"},
      {0, "0000000000"},
      {262144 * 3, "0000000000"},  // 18 low bits all 0
  };
  for (const auto& c : cases) {
    SimRandom r = SeededRandom(0, c.seed);
    std::string got;
    for (size_t i = 0; c.bits[i] != '\0'; ++i) got += static_cast<char>('0' + RandomBit(r));
    EXPECT_EQ(got, c.bits) << c.seed;
    EXPECT_EQ(r.MultState, -1) << "bits must not touch the uniform stream";
  }
}

TEST(GammaLn, LanczosValues) {
  EXPECT_EQ(GammaLn(1.0), 0.0);
  EXPECT_EQ(GammaLn(0.5), 0.572364942924743);
  EXPECT_EQ(GammaLn(13.0), 19.987214495663956);
  EXPECT_EQ(GammaLn(501.0), 2611.3304584603247);
}

TEST(PoissonDeviate, ValuesAcrossBothMethodsAndTheCache) {
  // Means alternate, so the cached values are refilled on most calls; 12.0
  // takes the rejection branch, 11.99 the product branch.
  SimRandom r = SeededRandom(-7, 7);
  const float means[] = {0.5f, 5.0f, 12.0f, 500.0f, 12.0f, 0.5f, 500.0f, 11.99f, 100000.0f, 1.0e-4f};
  const float expected[] = {0, 5, 14, 526, 15, 1, 537, 15, 100460, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(PoissonDeviate(r, means[i]), expected[i]) << means[i];
  // The number of uniforms consumed shows in the next value.
  EXPECT_EQ(UniformDeviate(r), 0.3534600228785817);
}

TEST(PoissonDeviate, MeanAndVarianceOverManyDraws) {
  for (float mean : {0.5f, 5.0f, 12.0f, 500.0f}) {
    SimRandom r = SeededRandom(-2024, 2024);
    const int n = 200000;
    double sum = 0.0, sum_sq = 0.0;
    for (int i = 0; i < n; ++i) {
      const double x = PoissonDeviate(r, mean);
      ASSERT_EQ(x, std::floor(x));
      ASSERT_GE(x, 0.0);
      sum += x;
      sum_sq += x * x;
    }
    const double m = sum / n;
    const double var = sum_sq / n - m * m;
    // Five standard errors of the mean and of the variance.
    EXPECT_NEAR(m, mean, 5.0 * std::sqrt(mean / n)) << mean;
    EXPECT_NEAR(var, mean, 5.0 * std::sqrt((2.0 * mean * mean + mean) / n)) << mean;
  }
}

TEST(PoissonDeviate, CandidateBeyondTheCountRangeIsRejected) {
  // A state whose next uniform rounds to 0.49999997, just below the pole of
  // the tangent: the first candidate at mean 100000 is about 5.9e9.
  SimRandom r = SeededRandom(1, 0);
  r.MultState = 1;
  r.ShiftState = 685294886;
  r.UniformScale = 1.0 / 2147483647.0;
  EXPECT_EQ(PoissonDeviate(r, 100000.0f), 100002.0f);
  EXPECT_EQ(UniformDeviate(r), 0.516043302377706);
}
