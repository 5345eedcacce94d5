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

// A packed parent byte seen as a gamete source. Its h heterozygous fields
// draw one bit each, in field order. For up to 13 steps the bit register's
// outputs are its bits 17, 16, ... (the feedback 39 reaches no higher than
// bit 5 + 12), and the state after h steps is the register shifted by h XOR
// the carry-less product of those bits with 39. So the two parent bytes of
// one offspring byte (at most 8 bits) take their bits in one step, without
// branching on the random pattern.
struct ByteGametes {
  std::array<uint8_t, 256> het_count{};
  // Gamete (4-bit pattern, bit f set: field f passes allele 2) of a byte
  // whose heterozygous fields take the bits t, the first field the highest.
  std::array<std::array<uint8_t, 16>, 256> gamete{};
  std::array<uint32_t, 256> feedback{};  // carry-less t * 39
  // Offspring byte from two gametes, at index gamete_a | gamete_b << 4.
  std::array<uint8_t, 256> child_byte{};

  ByteGametes() {
    for (int byte = 0; byte < 256; ++byte) {
      int fixed_twos = 0;
      int het_field[4];
      int h = 0;
      for (int f = 0; f < 4; ++f) {
        const int code = (byte >> (2 * f)) & 3;
        if (code == 2) fixed_twos |= 1 << f;
        if (code == 3) het_field[h++] = f;
      }
      het_count[byte] = static_cast<uint8_t>(h);
      for (int t = 0; t < (1 << h); ++t) {
        int g = fixed_twos;
        for (int k = 0; k < h; ++k) g |= ((t >> (h - 1 - k)) & 1) << het_field[k];
        gamete[byte][t] = static_cast<uint8_t>(g);
      }
      unsigned child = 0;
      for (int f = 0; f < 4; ++f) {
        const int a = 1 + (((byte & 15) >> f) & 1);
        const int b = 1 + (((byte >> 4) >> f) & 1);
        child |= static_cast<unsigned>(CodeOfAlleles(a, b)) << (2 * f);
      }
      child_byte[byte] = static_cast<uint8_t>(child);
    }
    for (uint32_t t = 0; t < 256; ++t) {
      for (int j = 0; j < 8; ++j) {
        if (t & (1u << j)) feedback[t] ^= 39u << j;
      }
    }
  }

  // The offspring byte from the bytes of its two parents: the first
  // parent's bits are drawn first, so they are the high bits of t.
  int8_t Child(int8_t byte_a, int8_t byte_b, uint32_t& seed) const {
    const uint8_t a = static_cast<uint8_t>(byte_a);
    const uint8_t b = static_cast<uint8_t>(byte_b);
    const unsigned hb = het_count[b];
    const unsigned h = het_count[a] + hb;
    const uint32_t t = (seed >> (18 - h)) & ((1u << h) - 1u);
    seed = (seed << h) ^ feedback[t];
    const unsigned ga = gamete[a][t >> hb];
    const unsigned gb = gamete[b][t & ((1u << hb) - 1u)];
    return static_cast<int8_t>(child_byte[ga | gb << 4]);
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
  // A local bit register: stores through the byte pointers could otherwise
  // alias the generator state and force it through memory.
  uint32_t seed = static_cast<uint32_t>(rng.BitSeed);
  if (!st.packed) {
    for (int32_t l = 1; l <= st.L; ++l) {
      for (int i = 0; i < kBatch; ++i) {
        AlleleAt(child[i], l, 1) = AlleleAt(pa[i], l, 1 + static_cast<int>(NextBit(seed)));
        AlleleAt(child[i], l, 2) = AlleleAt(pb[i], l, 1 + static_cast<int>(NextBit(seed)));
      }
    }
    rng.BitSeed = static_cast<int32_t>(seed);
    return;
  }
  const ByteGametes& g = Gametes();
  const int32_t full_bytes = st.L / 4;
  for (int32_t b = 0; b < full_bytes; ++b) {
    for (int i = 0; i < kBatch; ++i) child[i][b] = g.Child(pa[i][b], pb[i][b], seed);
  }
  rng.BitSeed = static_cast<int32_t>(seed);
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
