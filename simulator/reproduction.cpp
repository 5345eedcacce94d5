#include "reproduction.h"

#include <array>

#include "int_text.h"
#include "wall_clock.h"

namespace {
constexpr float kMutationRate = 1.0e-4f;
constexpr float kLeastMean = 1e-5f;
constexpr int kBatch = 10;

// The allele (1 or 2) that a two-allele genotype passes on; only a
// heterozygote draws a bit.
inline int PassedAllele(int code, SimRandom& rng) { return code == 3 ? 1 + RandomBit(rng) : code; }

// The allele number that a parent passes on: copy 1 + bit.
inline int8_t PassedGene(const int8_t* parent, int32_t l, SimRandom& rng) {
  return AlleleAt(parent, l, 1 + RandomBit(rng));
}

// A packed parent byte seen as a gamete source: the fields that pass allele
// 2 without a draw, and the heterozygous fields in field order.
struct ByteGametes {
  std::array<uint8_t, 256> fixed_twos{};
  std::array<uint8_t, 256> het_count{};
  std::array<std::array<uint8_t, 4>, 256> het_field{};
  // Offspring byte from two gametes, each a 4-bit pattern (bit f set: the
  // field's allele is 2), at index gamete_a | gamete_b << 4.
  std::array<uint8_t, 256> child_byte{};

  ByteGametes() {
    for (int byte = 0; byte < 256; ++byte) {
      for (int f = 0; f < 4; ++f) {
        const int code = (byte >> (2 * f)) & 3;
        if (code == 2) fixed_twos[byte] |= static_cast<uint8_t>(1 << f);
        if (code == 3) het_field[byte][het_count[byte]++] = static_cast<uint8_t>(f);
      }
      const int ga = byte & 15;
      const int gb = byte >> 4;
      unsigned child = 0;
      for (int f = 0; f < 4; ++f) {
        const int a = 1 + ((ga >> f) & 1);
        const int b = 1 + ((gb >> f) & 1);
        child |= static_cast<unsigned>(CodeOfAlleles(a, b)) << (2 * f);
      }
      child_byte[byte] = static_cast<uint8_t>(child);
    }
  }

  // The gamete of a parent byte; bits in field order.
  unsigned Gamete(int8_t parent_byte, SimRandom& rng) const {
    const uint8_t byte = static_cast<uint8_t>(parent_byte);
    unsigned gamete = fixed_twos[byte];
    for (int h = 0; h < het_count[byte]; ++h) {
      gamete |= static_cast<unsigned>(RandomBit(rng)) << het_field[byte][h];
    }
    return gamete;
  }
};

const ByteGametes& Gametes() {
  static const ByteGametes table;
  return table;
}

// Ten offspring from the ten parent pairs: locus by locus in the allele
// form; whole bytes of four loci and then the loci of the partial byte in
// the packed form.
void MakeBatch(GenotypeStores& st, SimRandom& rng, int parity, int32_t first,
               const std::array<int32_t, 2 * kBatch>& pairs) {
  const int from = 1 - parity;
  std::array<const int8_t*, kBatch> pa, pb;
  std::array<int8_t*, kBatch> child;
  for (int i = 0; i < kBatch; ++i) {
    pa[i] = st.Pop(pairs[2 * i], from);
    pb[i] = st.Pop(pairs[2 * i + 1], from);
    child[i] = st.Pop(first + i, parity);
  }
  if (!st.packed) {
    for (int32_t l = 1; l <= st.L; ++l) {
      for (int i = 0; i < kBatch; ++i) {
        AlleleAt(child[i], l, 1) = PassedGene(pa[i], l, rng);
        AlleleAt(child[i], l, 2) = PassedGene(pb[i], l, rng);
      }
    }
    return;
  }
  const ByteGametes& g = Gametes();
  const int32_t full_bytes = st.L / 4;
  for (int32_t b = 0; b < full_bytes; ++b) {
    for (int i = 0; i < kBatch; ++i) {
      const unsigned ga = g.Gamete(pa[i][b], rng);
      const unsigned gb = g.Gamete(pb[i][b], rng);
      child[i][b] = static_cast<int8_t>(g.child_byte[ga | gb << 4]);
    }
  }
  for (int32_t l = 4 * full_bytes + 1; l <= st.L; ++l) {
    for (int i = 0; i < kBatch; ++i) {
      const int a = PassedAllele(PackedCode(pa[i], l), rng);
      const int b = PassedAllele(PackedCode(pb[i], l), rng);
      SetPackedCode(child[i], l, CodeOfAlleles(a, b));
    }
  }
}
}  // namespace

void MakeOffspring(const GenotypeStores& st, SimRandom& rng, const int8_t* parent_a,
                   const int8_t* parent_b, int8_t* child) {
  for (int32_t l = 1; l <= st.L; ++l) {
    if (st.packed) {
      const int a = PassedAllele(PackedCode(parent_a, l), rng);
      const int b = PassedAllele(PackedCode(parent_b, l), rng);
      SetPackedCode(child, l, CodeOfAlleles(a, b));
    } else {
      AlleleAt(child, l, 1) = PassedGene(parent_a, l, rng);
      AlleleAt(child, l, 2) = PassedGene(parent_b, l, rng);
    }
  }
}

void Reproduce(const SimSettings& settings, GenotypeStores& st, SimRandom& rng, int parity,
               SimConsole& console) {
  Channel& out = console.screen;
  const int32_t t0 = WallSeconds();
  const int32_t Ne = st.Ne;
  int32_t d = 0;
  if (settings.Model == 1) {
    const float x = static_cast<float>(Ne) * settings.MigRate;
    if (x >= kLeastMean) d = PoissonCount(rng, x);
    // A generation has room for Ne individuals: a larger count makes all of
    // them migrants.
    if (d > Ne) d = Ne;
    if (d >= 1) DrawSourceGenotypes(st, rng, st.Pop(1, parity), d);
  }

  int32_t t = 0;
  const int32_t E = Ne - (Ne - d) % kBatch;
  std::array<int32_t, 2 * kBatch> pairs;
  for (int32_t s = d + 1; s <= E - 9; s += kBatch) {
    t += kBatch;
    if (t % 500 == 0) out.Partial("\r  Indiv=" + IntToText(t));
    for (int32_t& parent : pairs) parent = RandomIndex(rng, Ne);
    MakeBatch(st, rng, parity, s, pairs);
  }
  if (t >= 500) {
    out.Record("\r  Done for indiv 1 to " + IntToText(Ne) +
               ", TimeTaken(S) = " + IntToText(WallSeconds() - t0));
  }

  const int from = 1 - parity;
  for (int32_t j = E + 1; j <= Ne; ++j) {
    const int32_t a = RandomIndex(rng, Ne);
    const int32_t b = RandomIndex(rng, Ne);
    MakeOffspring(st, rng, st.Pop(a, from), st.Pop(b, from), st.Pop(j, parity));
  }
}

void Mutate(GenotypeStores& st, SimRandom& rng, int parity) {
  const float x = (static_cast<float>(st.Ne) * kMutationRate) * 2.0f;
  for (int32_t l = 1; l <= st.L; ++l) {
    const int32_t n = PoissonCount(rng, x);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t g = RandomIndex(rng, 2 * st.Ne);
      const int a = RandomIndex(rng, st.K);
      int8_t* row = st.Pop((g + 1) / 2, parity);
      if (!st.packed) {
        AlleleAt(row, l, g % 2 == 1 ? 1 : 2) = static_cast<int8_t>(a);
        continue;
      }
      // The copy plays no part: a homozygote hit by the other allele turns
      // heterozygous, a heterozygote turns homozygous for the new allele.
      const int J = PackedCode(row, l);
      if (J != a) SetPackedCode(row, l, J == 3 ? a : 3);
    }
  }
}
