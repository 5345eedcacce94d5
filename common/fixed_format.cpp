/*
 * Builds the programs' fixed-width text fields. Reals are rounded by printing the exact binary
 * value with extra digits and then rounding that decimal string by hand. Integers and texts are
 * padded with blanks, and a value that does not fit becomes asterisks. FixedText and the strip
 * helpers turn fields back into text to embed.
 */
#include "fixed_format.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {
std::string Stars(int w) { return std::string(w > 0 ? w : 0, '*'); }

// Decimal digits of |x| rounded to d decimals, halves away from zero:
// returns the integer part and the fraction digits as text.
void RoundedDigits(double ax, int d, std::string& int_part, std::string& frac_part) {
  // The C library prints the exact binary value; 40 extra digits leave room
  // for every run of nines that a double can show before its rounding digit.
  const int extra = 40;
  std::vector<char> buf(static_cast<size_t>(d + extra) + 400);
  std::snprintf(buf.data(), buf.size(), "%.*f", d + extra, ax);
  std::string s(buf.data());
  const size_t point = s.find('.');
  std::string digits = s.substr(0, point) + s.substr(point + 1, d);
  // Only the first digit after the d kept decides, so a half goes up in magnitude. For 0.125 with
  // d = 2, the kept digits are "012" and the next is '5', giving "013": int_part "0", frac_part
  // "13".
  const bool up = s[point + 1 + d] >= '5';
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      digits[i] += 1;
    } else {
      // A carry through all nines adds a digit. For 9.996 with d = 2, "999" becomes "000" and then
      // "1000", so int_part is "10".
      digits.insert(digits.begin(), '1');
    }
  }
  int_part = digits.substr(0, digits.size() - d);
  frac_part = digits.substr(digits.size() - d);
}
}  // namespace

std::string FormatFixed(double x, int w, int d) {
  if (std::isnan(x) || std::isinf(x)) {
    std::string t = std::isnan(x) ? "NaN" : (x < 0 ? "-Infinity" : "Infinity");
    // Shorter names are tried when the full one is too wide. With w = 3, infinity prints "Inf";
    // with w = 2 it prints stars.
    if (static_cast<int>(t.size()) > w) t = std::isnan(x) ? "NaN" : (x < 0 ? "-Inf" : "Inf");
    return static_cast<int>(t.size()) > w ? Stars(w) : RightJustify(t, w);
  }
  std::string int_part, frac_part;
  RoundedDigits(std::fabs(x), d, int_part, frac_part);
  const bool negative = x < 0;
  std::string body = int_part + "." + frac_part;
  if (negative) body = "-" + body;
  // For 0.5 with w = 4 and d = 3, "0.500" needs 5 characters, so ".500" is printed instead.
  if (static_cast<int>(body.size()) > w && int_part == "0") {
    body = (negative ? "-." : ".") + frac_part;
  }
  if (static_cast<int>(body.size()) > w) return Stars(w);
  return std::string(w - body.size(), ' ') + body;
}

std::string FixedText(double x, int w, int d) { return StripLeading(FormatFixed(x, w, d)); }

std::string FormatInt(int64_t n, int w) {
  const std::string t = std::to_string(n);
  if (static_cast<int>(t.size()) > w) return Stars(w);
  return std::string(w - t.size(), ' ') + t;
}

std::string RightJustify(const std::string& text, int w) {
  if (static_cast<int>(text.size()) >= w) return text.substr(0, w);
  return std::string(w - text.size(), ' ') + text;
}

std::string LeftJustify(const std::string& text, int w) {
  if (static_cast<int>(text.size()) >= w) return text.substr(0, w);
  return text + std::string(w - text.size(), ' ');
}

std::string StripLeading(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string StripBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}
