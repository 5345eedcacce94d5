#include "exp_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fixed_format.h"

namespace {
// Enough digits to print every double's exact decimal expansion (at most 767
// significant digits), so that the rounding digit and everything after it
// are exact and a half is recognised as a half.
constexpr int kExactDigits = 800;
}  // namespace

std::string FormatExponent(double x, int w, int d) {
  if (!std::isfinite(x)) return FormatFixed(x, w, d);
  if (d < 0) d = 0;
  const int precision = std::max(kExactDigits, d + 1);
  std::vector<char> buf(static_cast<size_t>(precision) + 16);
  std::snprintf(buf.data(), buf.size(), "%.*e", precision, std::fabs(x));
  const std::string s(buf.data());
  const size_t e_pos = s.find('e');
  // Significant digits of the exact value, without the point.
  const std::string exact = s.substr(0, 1) + s.substr(2, e_pos - 2);
  int exponent = std::atoi(s.c_str() + e_pos + 1);

  std::string digits = exact.substr(0, static_cast<size_t>(d) + 1);
  if (exact[static_cast<size_t>(d) + 1] >= '5') {
    int i = d;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      digits[i] += 1;
    } else {
      // 9.99..95 and above become 1.00..0 of the next power of ten.
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
  if (x == 0.0) exponent = 0;

  std::string body = x < 0 ? "-" : "";
  body += digits.substr(0, 1) + "." + digits.substr(1);
  const int magnitude = std::abs(exponent);
  if (magnitude > 999) return std::string(w > 0 ? w : 0, '*');
  char tail[8];
  if (magnitude <= 99) {
    std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
  } else {
    std::snprintf(tail, sizeof tail, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
  }
  body += tail;
  if (static_cast<int>(body.size()) > w) return std::string(w > 0 ? w : 0, '*');
  return RightJustify(body, w);
}
