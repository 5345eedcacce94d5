/*
 * Checks IntToText against a table that includes zero, negatives, powers of ten and both 32-bit
 * limits.
 */
#include <gtest/gtest.h>

#include "int_text.h"

TEST(IntToText, TableOfValues) {
  const struct { int32_t n; const char* text; } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {-5, "-5"}, {99, "99"}, {100, "100"},
      {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntToText(c.n), c.text) << c.n;
}
