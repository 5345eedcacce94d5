#include "int_text.h"

std::string IntToText(int32_t n) {
  // A wider integer holds the magnitude of the most negative value.
  int64_t m = n < 0 ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  char digits[12];
  int len = 0;
  while (m >= 10) {
    digits[len++] = static_cast<char>('0' + m % 10);
    m /= 10;
  }
  digits[len++] = static_cast<char>('0' + m);
  std::string text;
  text.reserve(len + 1);
  if (n < 0) text.push_back('-');
  while (len > 0) text.push_back(digits[--len]);
  return text;
}
