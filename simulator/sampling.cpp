/*
 * Builds the sampled rows and then degrades them. TakeSample makes each row of sample 1 or 2 as
 * the offspring of two parents drawn with replacement from one population slot. The error passes
 * then visit rows 1 to S in turn. Every step draws from the shared random streams, so changing the
 * order or count of draws changes all later values of a seeded run.
 */
#include "sampling.h"

#include "reproduction.h"

namespace {
// A rate at or below this skips its whole pass, so no random numbers are drawn for it.
constexpr float kLeastRate = 1e-5f;

// u <= rate, u unrounded against the rate widened.
inline bool Hit(SimRandom& rng, float rate) {
  // The uniform lies in (0, 1], so rate 0 never hits and rate 1 always does.
  return UniformDeviate(rng) <= static_cast<double>(rate);
}

// Calls visit(row, l) for every genotype, row by row and locus by locus.
template <class Visit>
void EachGenotype(GenotypeStores& st, Visit visit) {
  for (int32_t r = 1; r <= st.S; ++r) {
    int8_t* row = st.Smp(r);
    for (int32_t l = 1; l <= st.L; ++l) visit(row, l);
  }
}

void AddDropout(GenotypeStores& st, SimRandom& rng, float rate) {
  EachGenotype(st, [&](int8_t* row, int32_t l) {
    if (st.packed) {
      // Only the heterozygous code 3 can drop out, becoming code 1 or 2, and the uniform is drawn
      // only at such genotypes.
      if (PackedCode(row, l) == 3 && Hit(rng, rate)) SetPackedCode(row, l, 1 + RandomBit(rng));
      return;
    }
    int8_t& c1 = AlleleAt(row, l, 1);
    int8_t& c2 = AlleleAt(row, l, 2);
    // Unequal copies count as heterozygous, and the uniform is drawn only when they differ, so the
    // number of draws depends on the data.
    if (c1 != c2 && Hit(rng, rate)) {
      const int8_t kept = AlleleAt(row, l, 1 + RandomBit(rng));
      c1 = kept;
      c2 = kept;
    }
  });
}

void AddFalseAlleles(GenotypeStores& st, SimRandom& rng, float rate) {
  const double widened = static_cast<double>(rate);
  EachGenotype(st, [&](int8_t* row, int32_t l) {
    if (!st.packed) {
      for (int copy = 1; copy <= 2; ++copy) {
        if (Hit(rng, rate)) AlleleAt(row, l, copy) = static_cast<int8_t>(RandomIndex(rng, st.K));
      }
      return;
    }
    // Both uniforms are drawn at every genotype; here the test is strict.
    const double u1 = UniformDeviate(rng);
    const double u2 = UniformDeviate(rng);
    const int code = PackedCode(row, l);
    // Code 3 is read as alleles 1 and 2, while codes 0 to 2 stand for both copies of that number.
    // For example, code 1 with u2 hit and bit 1 becomes alleles (1, 2) before re-encoding.
    int a = code == 3 ? 1 : code;
    int b = code == 3 ? 2 : code;
    if (u1 < widened) a = 1 + RandomBit(rng);
    if (u2 < widened) b = 1 + RandomBit(rng);
    const int changed = CodeOfAlleles(a, b);
    if (changed != code) SetPackedCode(row, l, changed);
  });
}

void AddMissing(GenotypeStores& st, SimRandom& rng, float rate) {
  EachGenotype(st, [&](int8_t* row, int32_t l) {
    // One uniform is drawn per genotype, even one already missing.
    if (!Hit(rng, rate)) return;
    if (st.packed) {
      SetPackedCode(row, l, 0);
    } else {
      AlleleAt(row, l, 1) = 0;
      AlleleAt(row, l, 2) = 0;
    }
  });
}
}  // namespace

void TakeSample(const SimSettings& settings, GenotypeStores& st, SimRandom& rng,
                int sample_number, int parity) {
  // Source rows come first, then sample 1, then sample 2. With NumIndiv {5, 10, 20}, sample 1
  // fills rows 6 to 15 and sample 2 fills rows 16 to 35.
  const int32_t first = settings.NumIndiv[0] + (sample_number == 2 ? settings.NumIndiv[1] : 0) + 1;
  const int32_t last = first + settings.NumIndiv[sample_number] - 1;
  for (int32_t r = first; r <= last; ++r) {
    // The two parents are drawn independently, so a can equal b.
    const int32_t a = RandomIndex(rng, st.Ne);
    const int32_t b = RandomIndex(rng, st.Ne);
    MakeOffspring(st, rng, st.Pop(a, parity), st.Pop(b, parity), st.Smp(r));
  }
}

void TakeSourceSample(const SimSettings& settings, GenotypeStores& st, SimRandom& rng) {
  if (settings.NumIndiv[0] >= 1) DrawSourceGenotypes(st, rng, st.Smp(1), settings.NumIndiv[0]);
}

void AddGenotypingErrors(const SimSettings& settings, GenotypeStores& st, SimRandom& rng) {
  if (settings.DropRate > kLeastRate) AddDropout(st, rng, settings.DropRate);
  if (settings.FalseRate > kLeastRate) AddFalseAlleles(st, rng, settings.FalseRate);
  // Runs last, so the zeros it writes are never altered by dropout or false alleles.
  if (settings.MisRate > kLeastRate) AddMissing(st, rng, settings.MisRate);
}
