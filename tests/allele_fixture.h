#pragma once
// Allele tables written locus by locus, as the genotype reader leaves them
// after its removal pass, for the tests of the steps that read them.
#include <cstdint>
#include <vector>

#include "estimator_state.h"

// A kept locus: its gene counts and one allele-count row per slot, both over
// the samples first..NumSmp of the fixture.
struct FixtureLocus {
  std::vector<int32_t> genes;
  std::vector<std::vector<int32_t>> slots;
};

// Tables (1:TotAlleles, 0:num_smp). Cells that no locus fills (columns below
// `first`, and `stale_rows` rows after the kept slots) hold junk (7 and 9),
// as do the stale locus entry after the kept ones.
inline AlleleTables TablesFromLoci(int32_t num_smp, int first,
                                   const std::vector<FixtureLocus>& loci,
                                   int32_t stale_rows = 0) {
  AlleleTables t;
  int32_t slots = 0;
  for (const FixtureLocus& l : loci) slots += static_cast<int32_t>(l.slots.size());
  t.NumLociUsed = static_cast<int32_t>(loci.size());
  t.NumPolyLoci = t.NumLociUsed + 1;
  t.TotAlleles = slots + stale_rows;
  t.LocusAlleles = {0};
  t.AlleleCount = IndexTable<int32_t>(1, t.TotAlleles, 0, num_smp, 7);
  t.GeneCount = IndexTable<int32_t>(1, t.TotAlleles, 0, num_smp, 9);
  int32_t k = 0;
  for (const FixtureLocus& l : loci) {
    t.LocusAlleles.push_back(static_cast<int32_t>(l.slots.size()));
    for (const auto& row : l.slots) {
      ++k;
      for (int s = first; s <= num_smp; ++s) {
        t.AlleleCount(k, s) = row[s - first];
        t.GeneCount(k, s) = l.genes[s - first];
      }
    }
  }
  t.LocusAlleles.push_back(3);
  return t;
}
