#pragma once
// The genotype stores of the simulated world and the initial population.
//
// Two layouts: when every locus has two alleles a row holds 2-bit genotype
// codes, four loci to a byte (locus l in bits 2*((l-1)%4) and the next of
// byte (l-1)/4; 0 missing, 1 for 1/1, 2 for 2/2, 3 for 1/2); with three or
// more alleles a row holds two allele numbers per locus (copy 1, copy 2;
// 0 missing). Copy 1 is the gene from the first parent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "error_stop.h"
#include "sim_random.h"
#include "sim_settings.h"
#include "tested_buffer.h"

struct GenotypeStores {
  int32_t K = 0;           // alleles per locus
  int32_t L = 0;           // loci
  int32_t Ne = 0;
  int32_t S = 0;           // sampled individuals: source, sample 1, sample 2
  bool packed = false;     // K == 2: 2-bit codes
  size_t row_bytes = 0;    // bytes of one individual
  // Requests of the tested stores above this many bytes fail.
  size_t memory_limit = SIZE_MAX;

  // Two alleles: cumulative genotype frequencies p^2 and p^2 + q^2 of each
  // locus; more alleles: the allele frequencies. Allele a of locus l at
  // (l - 1) * K + a - 1.
  TestedBuffer<float> SourceFreq;
  // Individuals 1..Ne of the two generation slots 0 and 1; generation g
  // stands in slot g % 2.
  TestedBuffer<int8_t> PopGenotype;
  // Rows 1..S: source sample, sample 1, sample 2.
  TestedBuffer<int8_t> SmpGenotype;

  const float* Freq(int32_t l) const { return SourceFreq.data() + static_cast<size_t>(l - 1) * K; }
  int8_t* Pop(int32_t i, int slot) {
    return PopGenotype.data() +
           (static_cast<size_t>(slot) * Ne + static_cast<size_t>(i - 1)) * row_bytes;
  }
  int8_t* Smp(int32_t r) { return SmpGenotype.data() + static_cast<size_t>(r - 1) * row_bytes; }
  const int8_t* Smp(int32_t r) const {
    return SmpGenotype.data() + static_cast<size_t>(r - 1) * row_bytes;
  }
};

// Sizes and layout of the stores from the settings; allocates nothing.
void LayOutStores(const SimSettings& settings, GenotypeStores& stores);

inline int PackedCode(const int8_t* row, int32_t l) {
  const int32_t i = l - 1;
  return (static_cast<uint8_t>(row[i >> 2]) >> (2 * (i & 3))) & 3;
}
inline void SetPackedCode(int8_t* row, int32_t l, int code) {
  const int32_t i = l - 1;
  const int shift = 2 * (i & 3);
  const unsigned byte = static_cast<uint8_t>(row[i >> 2]);
  row[i >> 2] = static_cast<int8_t>((byte & ~(3u << shift)) | (static_cast<unsigned>(code) << shift));
}
// Copy 1 or 2 of locus l in the allele form.
inline int8_t& AlleleAt(int8_t* row, int32_t l, int copy) { return row[2 * (l - 1) + copy - 1]; }
inline int8_t AlleleAt(const int8_t* row, int32_t l, int copy) { return row[2 * (l - 1) + copy - 1]; }

// The code of a two-allele genotype from its two alleles (1 or 2).
inline int CodeOfAlleles(int a, int b) { return a == b ? a : 3; }

// Cumulative allele frequencies of locus l in cum[1..K], the last set to
// 1.1 so that every uniform selects an allele.
void BuildCumFreq(const GenotypeStores& stores, int32_t l, std::vector<float>& cum);

// The first allele a with cum[a] >= u.
inline int AlleleDraw(const std::vector<float>& cum, float u) {
  int a = 1;
  while (!(cum[a] >= u)) ++a;
  return a;
}

// Code 1, 2 or 3 from the cumulative genotype frequencies of a locus.
inline int GenotypeDraw(const float* freq, float u) {
  if (u <= freq[0]) return 1;
  if (u <= freq[1]) return 2;
  return 3;
}

// Draws `count` consecutive rows from the source frequencies: locus by
// locus, then row, then copy.
void DrawSourceGenotypes(GenotypeStores& stores, SimRandom& rng, int8_t* first_row, int32_t count);

// Sets the source frequencies, allocates the stores and draws generation 0
// into slot 0; a failed store request stops through ErrorStop.
void Initialize(const SimSettings& settings, GenotypeStores& stores, SimRandom& rng,
                SimConsole& console);
