#pragma once
#include <cstddef>
#include <cstdint>

#include "estimator_state.h"
#include "zeroed_memory.h"

// Both alleles of every locus of every individual, 16-bit values, the
// source sample first in storage (rows 1..Ntot); 0 or below is missing.
struct GenotypeStore {
  int32_t NumLoci = 0;
  int32_t NumRows = 0;
  ZeroedArray<int16_t> Geno;

  // Cleared to missing.
  void Reset(int32_t loci, int32_t rows) {
    NumLoci = loci;
    NumRows = rows;
    Geno.reset();
    Geno = MakeZeroed<int16_t>(static_cast<size_t>(loci) * static_cast<size_t>(rows) * 2);
  }
  int16_t& operator()(int a, int32_t l, int32_t j) {
    return Geno[(static_cast<size_t>(j - 1) * static_cast<size_t>(NumLoci) +
                 static_cast<size_t>(l - 1)) * 2 + static_cast<size_t>(a - 1)];
  }
  int16_t operator()(int a, int32_t l, int32_t j) const {
    return const_cast<GenotypeStore&>(*this)(a, l, j);
  }
  // Row j: alleles 1 and 2 of locus 1, then of locus 2, and so on.
  int16_t* Row(int32_t j) {
    return Geno.get() + static_cast<size_t>(j - 1) * static_cast<size_t>(NumLoci) * 2;
  }
  const int16_t* Row(int32_t j) const { return const_cast<GenotypeStore&>(*this).Row(j); }
};

// The storage row of the first individual of sample s, less one.
int32_t StorageOffset(const Params& params, int s);

// Reads the genotype file named by the parameter file into the store, in
// the coding of DataForm, with the master's progress counter.
void ReadGenotypes(const Params& params, GenotypeStore& store, Console& console);

// Passes 1 to 4: distinct values, allele counts, gene counts, removal of
// absent and fixed slots and pooling of source-only alleles.
void BuildAlleleTables(const Params& params, const GenotypeStore& store, AlleleTables& tables,
                       Console& console);

// Pass 4 alone, on tables as passes 1 to 3 leave them.
void RemoveAndPoolSlots(const Params& params, AlleleTables& tables);

// The whole genotype step: reading, then passes 1 to 4.
void ReadGenotypeFile(const Params& params, AlleleTables& tables, Console& console);
