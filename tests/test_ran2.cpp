#include <gtest/gtest.h>

#include <cmath>

#include "ran2.h"

// The first ten deviates after Ran2Idum = -1, with the shuffled output behind
// each, from a separate script of the combined generator with its shuffle
// table (single-precision scaling emulated there).
TEST(Ran2, FirstDeviatesAfterRestart) {
  const struct { float value; int32_t iy; } expected[] = {
      {0.28538092970848083f, 612850790},  {0.25335821509361267f, 544082547},
      {0.09346853196620941f, 200722134},  {0.608496904373169f, 1306737071},
      {0.9034203290939331f, 1940080159},  {0.1958732157945633f, 420634462},
      {0.4629535973072052f, 994185124},   {0.9390214085578918f, 2016532872},
      {0.12721575796604156f, 273193743},  {0.4159311354160309f, 893205208},
  };
  Ran2State state;
  state.Ran2Idum = -1;
  for (const auto& e : expected) {
    EXPECT_EQ(Ran2(state), e.value);
    EXPECT_EQ(state.Ran2Iy, e.iy);
  }
}

TEST(Ran2, RestartRepeatsTheStream) {
  Ran2State a, b;
  a.Ran2Idum = -1;
  for (int i = 0; i < 57; ++i) Ran2(a);
  a.Ran2Idum = -1;
  b.Ran2Idum = -1;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Ran2(a), Ran2(b));
}

TEST(Ran2, ScaleIsOneUlpAboveTheNearestReciprocal) {
  EXPECT_EQ(static_cast<double>(4.656613428188905e-10f), 4.656613428188905e-10);
  const float nearest = static_cast<float>(1.0 / 2147483563.0);
  EXPECT_EQ(static_cast<double>(nearest), 4.656612873077393e-10);
  EXPECT_EQ(std::nextafter(nearest, 1.0f), 4.656613428188905e-10f);
}

// A started state built so that the next shuffled output is 2147483561: its
// scaled value rounds to 1 in single precision and is capped.
TEST(Ran2, CappedBelowOne) {
  Ran2State state;
  state.Ran2Idum = 1;
  state.Ran2Idum2 = 1;  // advances to 40692
  state.Ran2Iy = 0;     // selects table entry 1
  state.Ran2Iv[1] = 40691;
  EXPECT_EQ(Ran2(state), 0.99999988079071044921875f);
  EXPECT_EQ(state.Ran2Iy, 2147483561);
  EXPECT_LT(Ran2(state), 1.0f);
}

// The smallest output: a shuffled value of 1 gives the scale itself.
TEST(Ran2, SmallestDeviateIsTheScale) {
  Ran2State state;
  state.Ran2Idum = 1;
  state.Ran2Idum2 = 1;
  state.Ran2Iy = 0;
  state.Ran2Iv[1] = 40693;
  EXPECT_EQ(Ran2(state), 4.656613428188905e-10f);
}
