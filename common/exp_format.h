#pragma once
#include <string>

// A real in exponent form, right-justified in a field of w: one non-zero
// digit before the point (0 for zero), d decimals, then the exponent as "E",
// its sign and two digits, or, when it needs three digits, as its sign and
// three digits without the "E" (5.0 with d = 4 is "5.0000E+00", 1e100 is
// "1.0000+100"). Rounded to nearest with halves away from zero on the exact
// binary value; a text wider than w is printed as w asterisks. Infinities and
// NaN are written as FormatFixed writes them.
std::string FormatExponent(double x, int w, int d);
