#pragma once
// Small simulated worlds for the simulator's tests: settings with the given
// layout and a population drawn by Initialize.
#include <vector>

#include "population.h"

inline SimSettings WorldSettings(int32_t K, int32_t L, int32_t Ne, int32_t model = 0) {
  SimSettings s;
  s.Model = model;
  s.NumAllele = K;
  s.NumLoci = L;
  s.Ne = Ne;
  s.NumIndiv[0] = model == 1 ? 3 : 0;
  s.NumIndiv[1] = 4;
  s.NumIndiv[2] = 5;
  s.IDUM = -17;
  s.BitSeed = 17;
  return s;
}

// Generation 0 in slot 0 and a copy of it in slot 1, from random source
// frequencies; the screen lines are discarded.
inline void InitWorld(const SimSettings& s, GenotypeStores& st, SimRandom& rng) {
  SimConsole quiet{Channel(), [] {}};
  rng = SeededRandom(s.IDUM, s.BitSeed);
  Initialize(s, st, rng, quiet);
  for (int32_t i = 1; i <= st.Ne; ++i) {
    for (size_t b = 0; b < st.row_bytes; ++b) st.Pop(i, 1)[b] = st.Pop(i, 0)[b];
  }
}

// Settings, stores and generators of one small world, generation 0 drawn.
struct SimWorld {
  SimSettings s;
  GenotypeStores st;
  SimRandom rng;
  SimWorld(int32_t K, int32_t L, int32_t Ne, int32_t model = 0)
      : s(WorldSettings(K, L, Ne, model)) {
    InitWorld(s, st, rng);
  }
};

inline std::vector<int8_t> Bytes(const TestedBuffer<int8_t>& buffer) {
  return std::vector<int8_t>(buffer.data(), buffer.data() + buffer.size());
}

inline bool SameState(const SimRandom& a, const SimRandom& b) {
  return a.IDUM == b.IDUM && a.MultState == b.MultState && a.ShiftState == b.ShiftState &&
         a.BitSeed == b.BitSeed;
}
