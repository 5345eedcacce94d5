#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exp_format.h"

// Expected texts computed once with python3's decimal module from the exact
// binary value of each double, rounding halves away from zero.
TEST(FormatExponent, TableOfValues) {
  const struct { double x; int w, d; const char* text; } cases[] = {
      {5.0, 11, 4, " 5.0000E+00"},
      {1e+100, 11, 4, " 1.0000+100"},
      {1e-100, 11, 4, " 1.0000-100"},
      {0.0, 11, 4, " 0.0000E+00"},
      {-0.0, 11, 4, " 0.0000E+00"},
      {-123.456, 11, 4, "-1.2346E+02"},
      // Exact halves go away from zero, not to even.
      {0.125, 7, 1, "1.3E-01"},
      {-0.125, 8, 1, "-1.3E-01"},
      {0.625, 7, 1, "6.3E-01"},
      {2.5, 6, 0, "3.E+00"},
      {-9.5, 7, 0, "-1.E+01"},
      // Decimal texts that are not halves in binary.
      {9.99995, 11, 4, " 1.0000E+01"},
      {9.99994999, 11, 4, " 9.9999E+00"},
      {1.00005, 11, 4, " 1.0001E+00"},
      // Three-digit exponents, also reached by a carry.
      {5e-324, 11, 4, " 4.9407-324"},
      {1.7976931348623157e+308, 11, 4, " 1.7977+308"},
      {9.99995e+99, 11, 4, " 1.0000+100"},
      {-1e+100, 11, 4, "-1.0000+100"},
      {-1e+100, 10, 4, "**********"},
      {123456.0, 10, 4, "1.2346E+05"},
      {123456.0, 9, 4, "*********"},
      // The likelihood line's layout.
      {-1234.56789012345, 18, 10, " -1.2345678901E+03"},
      {3.0000000005e-07, 18, 10, "  3.0000000005E-07"},
      {0.1, 18, 10, "  1.0000000000E-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatExponent(c.x, c.w, c.d), c.text) << c.x << " w=" << c.w << " d=" << c.d;
  }
}

TEST(FormatExponent, NonFiniteValuesFillTheFieldLikeFixedFields) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FormatExponent(inf, 11, 4), "   Infinity");
  EXPECT_EQ(FormatExponent(-inf, 11, 4), "  -Infinity");
  EXPECT_EQ(FormatExponent(std::nan(""), 11, 4), "        NaN");
}
