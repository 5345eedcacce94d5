#include "allele_units.h"

#include <cmath>
#include <string>
#include <vector>

#include "sort_index.h"

namespace {
// Signatures closer than this count as the same count row.
constexpr double kSigTolerance = 1e-17;

int32_t SlotsOfUsedLoci(const AlleleTables& tables) {
  int32_t n = 0;
  for (int32_t u = 1; u <= tables.NumLociUsed; ++u) n += tables.LocusAlleles[u];
  return n;
}

// The weights of a k-allele locus add up to k - 1; a two-allele locus is
// followed through its first allele only.
void AssignWeights(const AlleleTables& tables, std::vector<double>& weight) {
  int32_t slot = 0;
  for (int32_t u = 1; u <= tables.NumLociUsed; ++u) {
    const int32_t k = tables.LocusAlleles[u];
    for (int32_t i = 1; i <= k; ++i) {
      ++slot;
      if (k == 2) {
        weight[slot] = i == 1 ? 1.0 : -1.0;
      } else {
        weight[slot] = 1.0 - 1.0 / k;
      }
    }
  }
}

// The copy counts of slots 1..n over the used samples, each slot in its
// minor-allele form: a slot carried by more than half of the gene copies of
// the first used sample is turned into its complement in every used sample.
IndexTable<int32_t> MinorAlleleCounts(const Params& params, const AlleleTables& tables,
                                      int32_t n) {
  const int first = params.FirstUsed();
  IndexTable<int32_t> counts(1, n, first, params.NumSmp);
  for (int32_t k = 1; k <= n; ++k) {
    const float count = static_cast<float>(tables.AlleleCount(k, first));
    const float half = 0.5f * static_cast<float>(tables.GeneCount(k, first));
    const bool complement = count > half;
    for (int s = first; s <= params.NumSmp; ++s) {
      counts(k, s) = complement ? tables.GeneCount(k, s) - tables.AlleleCount(k, s)
                                : tables.AlleleCount(k, s);
    }
  }
  return counts;
}

// Four random coefficients per used sample, drawn column by column from a
// freshly started stream, so that every run and every process agree.
IndexTable<double> DrawSigCoefficients(const Params& params, Ran2State& rng) {
  IndexTable<double> coef(1, 4, params.FirstUsed(), params.NumSmp);  // (column, sample)
  rng.Ran2Idum = -1;
  for (int c = 1; c <= 4; ++c) {
    for (int s = params.FirstUsed(); s <= params.NumSmp; ++s) coef(c, s) = Ran2(rng);
  }
  return coef;
}

// One number per slot from its count row with random coefficients: equal
// rows give bit-identical signatures, different rows almost never meet.
// Slots of negative weight get -1 so that they sort first.
std::vector<double> Signatures(const Params& params, const IndexTable<int32_t>& counts,
                               const IndexTable<int32_t>& genes, int32_t n,
                               const std::vector<double>& weight, const IndexTable<double>& coef) {
  const int first = params.FirstUsed();

  int32_t individuals = 0;
  for (int s = 0; s <= params.NumSmp; ++s) individuals += params.SmplSize[s];
  const double scale = 0.5 / static_cast<double>(individuals);

  std::vector<double> sig(static_cast<size_t>(n) + 1, 0.0);
  for (int32_t k = 1; k <= n; ++k) {
    if (weight[k] < 0) {
      sig[k] = -1.0;
      continue;
    }
    double total = 0.0;
    for (int s = first; s <= params.NumSmp; ++s) {
      const double place = static_cast<double>(s) + 0.5;
      const double t1 = ((place / (coef(3, s) + 0.1)) * scale) * counts(k, s) * coef(1, s);
      const double t2 = ((place / (coef(4, s) + 0.1)) * scale) * genes(k, s) * coef(2, s);
      total = (total + t1) + t2;
    }
    sig[k] = total;
  }
  return sig;
}

// Walks the sorted order; each slot within the tolerance of the current
// group's head gives its weight to the head and is dropped.
void MergeDuplicates(int32_t n, const std::vector<double>& sig, const std::vector<int32_t>& order,
                     std::vector<double>& weight) {
  int32_t p = 1;
  while (p <= n && weight[order[p]] < 0) ++p;
  if (p > n) return;
  int32_t head = order[p];
  for (int32_t q = p + 1; q <= n; ++q) {
    const int32_t j = order[q];
    if (std::fabs(sig[j] - sig[head]) < kSigTolerance) {
      weight[head] += weight[j];
      weight[j] = -1.0;
    } else {
      head = j;
    }
  }
}

// Keeps the slots of weight 0 or more, in slot order; returns their list.
std::vector<int32_t> CompactUnits(int32_t n, std::vector<double>& weight) {
  std::vector<int32_t> kept(1, 0);
  for (int32_t k = 1; k <= n; ++k) {
    if (weight[k] < 0) continue;
    kept.push_back(k);
    weight[kept.size() - 1] = weight[k];
  }
  for (int32_t k = static_cast<int32_t>(kept.size()); k <= n; ++k) weight[k] = -1.0;
  return kept;
}

IndexTable<int32_t> KeptRows(const IndexTable<int32_t>& old, const std::vector<int32_t>& kept,
                             int first, int last) {
  const int32_t units = static_cast<int32_t>(kept.size()) - 1;
  IndexTable<int32_t> table(1, units, first, last);
  for (int32_t j = 1; j <= units; ++j) {
    for (int s = first; s <= last; ++s) table(j, s) = old(kept[j], s);
  }
  return table;
}
}  // namespace

void PrepareUnits(const AlleleTables& tables, UnitTables& units) {
  units.UnitWeight.assign(static_cast<size_t>(tables.TotAlleles) + 1, 0.0);
  units.ClassWin = IndexTable<int32_t>(1, tables.TotAlleles, 1, 2);
  units.NumUnits = SlotsOfUsedLoci(tables);
}

void BuildAlleleUnits(const Params& params, const AlleleTables& tables, UnitTables& units,
                      Ran2State& rng, Console& console) {
  console.master.EmptyLine();
  console.master.Record(std::string(34, '-'));
  console.master.Record(" Analysis by likelihood estimator");
  console.master.Record(std::string(34, '-'));
  console.master.EmptyLine();
  console.master.Partial("Finding duplicated loci...");

  std::vector<double>& weight = units.UnitWeight;
  const int32_t n = SlotsOfUsedLoci(tables);
  if (weight.size() < static_cast<size_t>(n) + 1) weight.resize(static_cast<size_t>(n) + 1, 0.0);
  AssignWeights(tables, weight);
  units.NumUnits = n;
  const IndexTable<double> coef = DrawSigCoefficients(params, rng);
  const IndexTable<int32_t> counts = MinorAlleleCounts(params, tables, n);
  const std::vector<double> sig = Signatures(params, counts, tables.GeneCount, n, weight, coef);
  std::vector<int32_t> order;
  Indexx(n, sig, order, console.all);
  MergeDuplicates(n, sig, order, weight);
  const std::vector<int32_t> kept = CompactUnits(n, weight);
  units.NumUnits = static_cast<int32_t>(kept.size()) - 1;

  const int first = params.FirstUsed();
  units.AlleleCount = KeptRows(counts, kept, first, params.NumSmp);
  units.GeneCount = KeptRows(tables.GeneCount, kept, first, params.NumSmp);

  console.master.Record(" Done.");
}
