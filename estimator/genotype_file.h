#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "estimator_state.h"

// Both alleles of every locus of every individual, 16-bit values, the
// source sample first in storage (rows 1..Ntot); 0 or below is missing.
struct GenotypeStore {
  int32_t NumLoci = 0;
  int32_t NumRows = 0;
  std::vector<int16_t> Geno;

  // True when `rows` rows of `loci` loci can be held at all: their number
  // of values fits a vector.
  static bool Fits(int32_t loci, int32_t rows) {
    const uint64_t values = 2 * static_cast<uint64_t>(loci) * static_cast<uint64_t>(rows);
    return loci >= 0 && rows >= 0 && values <= std::vector<int16_t>().max_size();
  }
  // An empty store of rows of `loci` loci, with room set aside for
  // `room_rows` rows.
  void Begin(int32_t loci, int32_t room_rows) {
    NumLoci = loci;
    NumRows = 0;
    Geno.clear();
    Geno.reserve(RowValues() * static_cast<size_t>(room_rows));
  }
  // Appends row NumRows + 1, all missing, and returns its first value.
  int16_t* AddRow() {
    Geno.resize(Geno.size() + RowValues(), 0);
    ++NumRows;
    return Geno.data() + Geno.size() - RowValues();
  }
  // Moves the last `count` rows before the others, each block keeping its
  // order.
  void MoveLastRowsFirst(int32_t count) {
    std::rotate(Geno.begin(), Geno.end() - static_cast<std::ptrdiff_t>(RowValues() * count),
                Geno.end());
  }
  size_t RowValues() const { return 2 * static_cast<size_t>(NumLoci); }

  int16_t& operator()(int a, int32_t l, int32_t j) {
    return Geno[(static_cast<size_t>(j - 1) * static_cast<size_t>(NumLoci) +
                 static_cast<size_t>(l - 1)) * 2 + static_cast<size_t>(a - 1)];
  }
  int16_t operator()(int a, int32_t l, int32_t j) const {
    return const_cast<GenotypeStore&>(*this)(a, l, j);
  }
  // Row j: alleles 1 and 2 of locus 1, then of locus 2, and so on.
  int16_t* Row(int32_t j) {
    return Geno.data() + static_cast<size_t>(j - 1) * static_cast<size_t>(NumLoci) * 2;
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

// The whole genotype step: reading, then passes 1 to 4; stops the run when
// no locus is left to estimate from. `after_reading`, when given, sees the
// store once every record is in it, before the passes.
using GenotypeHook = std::function<void(const GenotypeStore&)>;
void ReadGenotypeFile(const Params& params, AlleleTables& tables, Console& console,
                      const GenotypeHook& after_reading = {});
