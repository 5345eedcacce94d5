/*
 * Gives uniform single-precision deviates by combining two multiplicative congruential streams and
 * shuffling the result through a 32-entry table. All state lives in the Ran2State passed in;
 * setting Ran2Idum to a non-positive value reseeds it.
 */
#include "ran2.h"

#include <algorithm>

namespace {
constexpr int32_t kIm1 = 2147483563, kIa1 = 40014, kIq1 = 53668, kIr1 = 12211;
constexpr int32_t kIm2 = 2147483399, kIa2 = 40692, kIq2 = 52774, kIr2 = 3791;
constexpr int32_t kImm1 = kIm1 - 1;
constexpr int32_t kNtab = 32;
constexpr int32_t kNdiv = 1 + kImm1 / kNtab;  // 67108862
constexpr float kAm = 4.656613428188905e-10f;
constexpr float kRnmx = 0.99999988079071044921875f;

// Schrage's method: a * x mod m without overflow in 32 bits.
int32_t Advance(int32_t x, int32_t a, int32_t q, int32_t r, int32_t m) {
  const int32_t k = x / q;
  x = a * (x - k * q) - k * r;
  if (x < 0) x += m;
  return x;
}
}  // namespace

float Ran2(Ran2State& s) {
  if (s.Ran2Idum <= 0) {
    // A zero seed becomes 1, so the stream cannot stick at zero. Forty steps run, and the first
    // eight are discarded before the table fills.
    s.Ran2Idum = std::max(-s.Ran2Idum, 1);
    s.Ran2Idum2 = s.Ran2Idum;
    for (int j = kNtab + 7; j >= 0; --j) {
      s.Ran2Idum = Advance(s.Ran2Idum, kIa1, kIq1, kIr1, kIm1);
      if (j < kNtab) s.Ran2Iv[j + 1] = s.Ran2Idum;
    }
    s.Ran2Iy = s.Ran2Iv[1];
  }
  s.Ran2Idum = Advance(s.Ran2Idum, kIa1, kIq1, kIr1, kIm1);
  s.Ran2Idum2 = Advance(s.Ran2Idum2, kIa2, kIq2, kIr2, kIm2);
  // Ran2Iy is below kImm1, so dividing by kNdiv picks a slot from 1 to 32.
  const int32_t j = 1 + s.Ran2Iy / kNdiv;
  s.Ran2Iy = s.Ran2Iv[j] - s.Ran2Idum2;
  s.Ran2Iv[j] = s.Ran2Idum;
  if (s.Ran2Iy < 1) s.Ran2Iy += kImm1;
  return std::min(static_cast<float>(s.Ran2Iy) * kAm, kRnmx);
}
