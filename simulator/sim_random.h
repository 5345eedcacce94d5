#pragma once
// The simulator's random numbers: a uniform stream (Park-Miller combined
// with a 13/17/5 xorshift), a separate random-bit stream (18-bit shift
// register, x^18 + x^5 + x^2 + x + 1) and Poisson deviates drawn from the
// uniform stream. A run is reproduced exactly from its seed, so the
// arithmetic below is fixed to the bit.
#include <cmath>
#include <cstdint>

struct SimRandom {
  int32_t IDUM = 0;          // 0 or negative: the next draw seeds from |IDUM|
  int32_t MultState = -1;    // multiplicative part, 0..2147483646 once seeded
  int32_t ShiftState = -1;   // xorshift part, used as a bit pattern
  double UniformScale = 0.0;
  int32_t BitSeed = 0;       // register of RandomBit; its 18 low bits matter
  float LastMean = -1.0f;    // mean of the previous PoissonDeviate call
  float PoissonG = 0.0f;
  float PoissonSq = 0.0f;
  float PoissonLogMean = 0.0f;
};

// The generators as the settings leave them: IDUM 0 or negative, BitSeed
// its magnitude.
inline SimRandom SeededRandom(int32_t idum, int32_t bit_seed) {
  SimRandom r;
  r.IDUM = idum;
  r.BitSeed = bit_seed;
  return r;
}

// A uniform value in (0, 1]; the callers say whether they round it to
// single precision.
inline double UniformDeviate(SimRandom& r) {
  if (r.IDUM <= 0 || r.MultState < 0) {
    const uint32_t idum = static_cast<uint32_t>(r.IDUM);
    const uint32_t s = r.IDUM < 0 ? 0u - idum : idum;
    r.UniformScale = 1.0 / 2147483647.0;
    r.MultState = static_cast<int32_t>((s ^ 888889999u) | 1u);
    r.ShiftState = static_cast<int32_t>(s ^ 777755555u);
    r.IDUM = static_cast<int32_t>(s + 1u);
  }
  uint32_t x = static_cast<uint32_t>(r.ShiftState);
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  r.ShiftState = static_cast<int32_t>(x);
  const int32_t k = r.MultState / 127773;
  r.MultState = 16807 * (r.MultState - 127773 * k) - 2836 * k;
  if (r.MultState < 0) r.MultState += 2147483647;
  const uint32_t m = ((x ^ static_cast<uint32_t>(r.MultState)) & 2147483647u) | 1u;
  return static_cast<double>(m) * r.UniformScale;
}

// A uniform value rounded to single precision.
inline float UniformFloat(SimRandom& r) { return static_cast<float>(UniformDeviate(r)); }

// A whole number from 1 to n; a uniform of exactly 1.0 still gives n.
inline int32_t RandomIndex(SimRandom& r, int32_t n) {
  const double u = UniformDeviate(r);
  const double k = std::floor(u * static_cast<double>(n) + 1.0);
  const int32_t index = static_cast<int32_t>(k);
  return index < n ? index : n;
}

// One step of the bit register: returns the bit (bit 17 of the register)
// and shifts, feeding back 19 when the bit is 1. Branch-free, since the bit
// is as likely 0 as 1.
inline uint32_t NextBit(uint32_t& seed) {
  const uint32_t bit = (seed >> 17) & 1u;
  seed = ((seed ^ (19u & (0u - bit))) << 1) | bit;
  return bit;
}

// 0 or 1; never touches the uniform stream.
inline int RandomBit(SimRandom& r) {
  uint32_t seed = static_cast<uint32_t>(r.BitSeed);
  const uint32_t bit = NextBit(seed);
  r.BitSeed = static_cast<int32_t>(seed);
  return static_cast<int>(bit);
}

// ln Gamma(x) for x > 0 by the Lanczos series.
double GammaLn(double x);

// A Poisson count of the given mean (above 0 and far below 2^31), as a
// single-precision whole number: products of uniforms below mean 12, else
// rejection from a Lorentzian.
float PoissonDeviate(SimRandom& r, float mean);

// A count that the callers use: the deviate rounded to the nearest integer.
inline int32_t PoissonCount(SimRandom& r, float mean) {
  return static_cast<int32_t>(std::lround(PoissonDeviate(r, mean)));
}
