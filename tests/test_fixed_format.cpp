#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixed_format.h"

namespace {

struct RealCase {
  double x;
  int w, d;
  const char* text;
};

// Expected texts were worked out on the exact binary values with Python's
// decimal module (ROUND_HALF_UP rounds halves away from zero), e.g. 2.675 is
// 2.67499999999999982... and 0.125 is an exact tie.
TEST(FormatFixed, HandWorkedValues) {
  const RealCase cases[] = {
      {0.125, 6, 2, "  0.13"},    // exact tie, away from zero
      {0.375, 5, 2, " 0.38"},
      {-0.125, 6, 2, " -0.13"},
      {0.0625, 6, 3, " 0.063"},
      {2.5, 4, 0, "  3."},        // no decimals: the point stays
      {3.5, 3, 0, " 4."},
      {-2.5, 4, 0, " -3."},
      {1.5, 3, 0, " 2."},
      {2.675, 6, 2, "  2.67"},    // just below the tie in binary
      {0.49999999999999994, 3, 0, " 0."},  // the double below 0.5: 0.4999...9444
      {0.12499999999999999, 6, 2, "  0.12"},
      {2.5000000000000004, 4, 0, "  3."},
      {1.005, 6, 2, "  1.00"},
      {0.045, 6, 2, "  0.04"},
      {9.995, 6, 2, "  9.99"},
      {9.9951, 6, 2, " 10.00"},   // rounds into the next power of ten
      {99.996, 6, 2, "100.00"},
      {99.996, 5, 2, "*****"},    // ... and then no longer fits
      {12345.6, 6, 2, "******"},
      {1e10, 16, 6, "****************"},
      {0.5, 5, 3, "0.500"},       // room for the leading zero
      {0.5, 4, 3, ".500"},        // no room: the zero goes
      {-0.5, 5, 3, "-.500"},
      {-0.5, 4, 3, "****"},
      {0.0, 6, 2, "  0.00"},
      {-0.001, 6, 2, " -0.00"},   // a negative value keeps its sign
      {1e-5, 8, 4, "  0.0000"},
      {123.456, 12, 4, "    123.4560"},
      {1.0, 6, 4, "1.0000"},
      {5000 * 0.0001, 6, 4, "0.5000"},
      {3333 * 0.0001, 6, 4, "0.3333"},
      {-1234567.891, 16, 6, " -1234567.891000"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(FormatFixed(c.x, c.w, c.d), c.text) << c.x << " F" << c.w << "." << c.d;
  }
}

TEST(FormatFixed, NotFinite) {
  EXPECT_EQ(FormatFixed(NAN, 6, 2), "   NaN");
  EXPECT_EQ(FormatFixed(INFINITY, 12, 2), "    Infinity");
  EXPECT_EQ(FormatFixed(-INFINITY, 5, 2), " -Inf");
  EXPECT_EQ(FormatFixed(INFINITY, 2, 2), "**");
}

TEST(FixedText, StripsLeadingBlanksOnly) {
  EXPECT_EQ(FixedText(123.456, 12, 4), "123.4560");
  EXPECT_EQ(FixedText(-0.125, 12, 2), "-0.13");
  EXPECT_EQ(FixedText(1e12, 12, 2), "************");
  EXPECT_EQ(FixedText(0.5, 8, 4), "0.5000");
}

TEST(FormatInt, RightJustifiedOrStars) {
  const struct { int64_t n; int w; const char* text; } cases[] = {
      {42, 5, "   42"}, {-7, 3, " -7"}, {0, 1, "0"}, {123456, 5, "*****"},
      {-10, 2, "**"}, {2147483648LL, 10, "2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatInt(c.n, c.w), c.text) << c.n;
}

TEST(Justify, PadsOrKeepsTheLeftmostCharacters) {
  EXPECT_EQ(RightJustify("ab", 5), "   ab");
  EXPECT_EQ(RightJustify("abcdef", 3), "abc");
  EXPECT_EQ(RightJustify("", 2), "  ");
  EXPECT_EQ(LeftJustify("ab", 4), "ab  ");
  EXPECT_EQ(LeftJustify("abcdef", 3), "abc");
  EXPECT_EQ(StripLeading("  a b "), "a b ");
  EXPECT_EQ(StripBlanks("  a b  "), "a b");
  EXPECT_EQ(StripBlanks("   "), "");
}

}  // namespace
