#pragma once
#include <cstdint>

// State of the estimator's only uniform generator: L'Ecuyer's combined
// multiplicative generator with a Bays-Durham shuffle. Ran2Idum <= 0 means
// that the generator has not started.
struct Ran2State {
  int32_t Ran2Idum = 0;
  int32_t Ran2Idum2 = 123456789;
  int32_t Ran2Iy = 0;
  int32_t Ran2Iv[33] = {};  // entries 1..32
};

// One single-precision deviate in [4.656613428188905e-10, 0.99999988].
float Ran2(Ran2State& state);
