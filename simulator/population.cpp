/*
 * Sets up the simulated world: LayOutStores fixes the sizes and row layout, SetSourceFreq fills
 * each locus's source frequencies, and Initialize then allocates the population and sample stores
 * and draws generation 0 into slot 0. Two-allele loci keep cumulative genotype frequencies and are
 * drawn as packed 2-bit codes with GenotypeDraw. Loci with more alleles keep allele frequencies,
 * which BuildCumFreq turns into a cumulative array for AlleleDraw. DrawSourceGenotypes draws later
 * rows from the same frequencies, so SetSourceFreq must run before any draw.
 */
#include "population.h"

#include <string>

#include "int_text.h"

namespace {
// Source frequencies of every locus, in single precision; draws only under
// random frequencies (two uniforms per locus for two alleles, K for more).
void SetSourceFreq(const SimSettings& settings, GenotypeStores& st, SimRandom& rng) {
  const int32_t K = st.K;
  std::vector<float> x(K);
  for (int32_t l = 1; l <= st.L; ++l) {
    float* f = st.SourceFreq.data() + static_cast<size_t>(l - 1) * K;
    if (settings.FreqDist == 0) {
      // A flat Dirichlet draw: normalised logarithms of uniforms.
      float sum = 0.0f;
      for (int32_t a = 0; a < K; ++a) {
        // Each logarithm is negative, so dividing by their negative sum gives positive fractions
        // that add to 1.
        x[a] = std::log(UniformFloat(rng));
        // With two alleles the sum is not needed, since x[0] + x[1] is formed directly below.
        if (K > 2) sum += x[a];
      }
      if (K == 2) {
        const float r = 1.0f / (x[0] + x[1]);
        const float p = x[0] * r;
        const float q = x[1] * r;
        // The cumulative genotype frequencies are p^2 (1/1) and p^2 + q^2 (2/2), and the rest,
        // 2pq, is the heterozygote. For p = 0.5 they are 0.25 and 0.5, the same values as the
        // fixed case below.
        f[0] = p * p;
        f[1] = p * p + q * q;
      } else {
        const float r = 1.0f / sum;
        for (int32_t a = 0; a < K; ++a) f[a] = x[a] * r;
      }
    } else if (K == 2) {
      f[0] = 0.25f;
      f[1] = 0.5f;
    } else {
      for (int32_t a = 0; a < K; ++a) f[a] = 1.0f / static_cast<float>(K);
    }
  }
}

void InitialAlleles(GenotypeStores& st, SimRandom& rng, Channel& out) {
  std::vector<float> cum;
  for (int32_t l = 1; l <= st.L; ++l) {
    // The leading carriage return overwrites the progress line in place, once every 100 loci.
    if (l % 100 == 0) out.Partial("\r  Locus=" + IntToText(l));
    BuildCumFreq(st, l, cum);
    for (int32_t i = 1; i <= st.Ne; ++i) {
      int8_t* row = st.Pop(i, 0);
      AlleleAt(row, l, 1) = static_cast<int8_t>(AlleleDraw(cum, UniformFloat(rng)));
      AlleleAt(row, l, 2) = static_cast<int8_t>(AlleleDraw(cum, UniformFloat(rng)));
    }
  }
  if (st.L >= 100) out.Record("\r  Done for locus 1 to " + IntToText(st.L));
}

// Codes are drawn locus by locus for the four loci of a byte and packed once
// per individual; the spare fields of the last byte hold code 0.
void InitialCodes(GenotypeStores& st, SimRandom& rng, Channel& out) {
  // The number of bytes is L/4 rounded up; for L = 10 it is 3, and the last byte holds loci 9 and
  // 10.
  const int32_t bytes = (st.L - 1) / 4 + 1;
  std::vector<int8_t> BlockCodes(static_cast<size_t>(4) * st.Ne);
  for (int32_t b = 1; b <= bytes; ++b) {
    if (b % 100 == 0) out.Partial("\r  Locus=" + IntToText(4 * b));
    const int32_t first = 4 * b - 3;
    const int32_t last = 4 * b < st.L ? 4 * b : st.L;
    for (int32_t l = first; l <= last; ++l) {
      const float* freq = st.Freq(l);
      int8_t* codes = BlockCodes.data() + (l - first);
      // Codes are strided by 4, so each individual's codes for the block's loci stand together,
      // with locus first + pos at offset pos.
      for (int32_t i = 0; i < st.Ne; ++i) codes[4 * i] = static_cast<int8_t>(GenotypeDraw(freq, UniformFloat(rng)));
    }
    for (int32_t i = 1; i <= st.Ne; ++i) {
      unsigned byte = 0;
      for (int32_t pos = 0; pos <= last - first; ++pos) {
        // Only the block's own loci are ORed in, so a partial last byte keeps 0 in its spare
        // fields.
        byte |= static_cast<unsigned>(BlockCodes[4 * static_cast<size_t>(i - 1) + pos]) << (2 * pos);
      }
      // The whole byte is assigned and nothing is read from the store, so its earlier contents do
      // not matter.
      st.Pop(i, 0)[b - 1] = static_cast<int8_t>(byte);
    }
  }
  if (bytes >= 100) out.Record("\r  Done for locus 1 to " + IntToText(st.L));
}
}  // namespace

void LayOutStores(const SimSettings& settings, GenotypeStores& stores) {
  stores.K = settings.NumAllele;
  stores.L = settings.NumLoci;
  stores.Ne = settings.Ne;
  stores.S = settings.SampleTotal();
  stores.packed = settings.NumAllele == 2;
  const size_t loci = static_cast<size_t>(settings.NumLoci);
  // For L = 10 a row is 3 bytes when packed and 20 bytes otherwise.
  stores.row_bytes = stores.packed ? (loci - 1) / 4 + 1 : 2 * loci;
}

void BuildCumFreq(const GenotypeStores& stores, int32_t l, std::vector<float>& cum) {
  const float* f = stores.Freq(l);
  // Index 0 is unused; cum[a] covers alleles 1..a.
  cum.resize(static_cast<size_t>(stores.K) + 1);
  cum[1] = f[0];
  for (int32_t a = 2; a <= stores.K; ++a) cum[a] = cum[a - 1] + f[a - 1];
  cum[stores.K] = 1.1f;
}

void DrawSourceGenotypes(GenotypeStores& st, SimRandom& rng, int8_t* first_row, int32_t count) {
  std::vector<float> cum;
  for (int32_t l = 1; l <= st.L; ++l) {
    if (st.packed) {
      const float* freq = st.Freq(l);
      for (int32_t i = 0; i < count; ++i) {
        // Packed loci draw a code straight from the cumulative genotype frequencies; no cumulative
        // allele array is built.
        SetPackedCode(first_row + i * st.row_bytes, l, GenotypeDraw(freq, UniformFloat(rng)));
      }
      continue;
    }
    BuildCumFreq(st, l, cum);
    for (int32_t i = 0; i < count; ++i) {
      int8_t* row = first_row + i * st.row_bytes;
      AlleleAt(row, l, 1) = static_cast<int8_t>(AlleleDraw(cum, UniformFloat(rng)));
      AlleleAt(row, l, 2) = static_cast<int8_t>(AlleleDraw(cum, UniformFloat(rng)));
    }
  }
}

void Initialize(const SimSettings& settings, GenotypeStores& st, SimRandom& rng,
                SimConsole& console) {
  Channel& out = console.screen;
  LayOutStores(settings, st);
  const size_t alleles = static_cast<size_t>(st.K) * static_cast<size_t>(st.L);
  if (!st.SourceFreq.Allocate(alleles, st.memory_limit)) {
    ErrorStop("The total number of  alleles = " + std::to_string(alleles) + ". Out of memory!",
              "Initialize", console);
  }
  out.Record("  Uniform allele frequency of locus 1 to " + IntToText(st.L) + "...");
  SetSourceFreq(settings, st, rng);

  // This total is only used for the message: S sample rows plus Ne rows for each of the two
  // generation slots.
  const size_t individuals = static_cast<size_t>(st.S) + 2 * static_cast<size_t>(st.Ne);
  // Because of the short-circuit, the sample store is not requested when the population store
  // fails.
  const bool stored =
      st.PopGenotype.Allocate(st.row_bytes * 2 * static_cast<size_t>(st.Ne), st.memory_limit) &&
      st.SmpGenotype.Allocate(st.row_bytes * static_cast<size_t>(st.S), st.memory_limit);
  if (!stored) {
    ErrorStop("Too large Ne/SampleSize or/and too many loci. Out of memory!\n" +
                  std::to_string(st.row_bytes) + "*" + std::to_string(individuals) +
                  " bytes are required!",
              "Initialize", console);
  }
  out.Record("  Initial genotypes at " + IntToText(st.L) + " loci of " + IntToText(st.Ne) +
             " individuals...");
  if (st.packed) {
    InitialCodes(st, rng, out);
  } else {
    InitialAlleles(st, rng, out);
  }
}
