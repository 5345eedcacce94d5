#include "genotype_file.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "failure_report.h"
#include "free_format.h"
#include "input_error.h"
#include "input_file.h"
#include "int_text.h"
#include "run_stop.h"

namespace {
constexpr int32_t kMaxAlleleValue = 9999;
constexpr int32_t kMaxDistinctValues = 127;

// A genotype message written by every process; the two line ends complete
// a counter line left open.
[[noreturn]] void StopOnGenotype(Console& console, const std::string& text) {
  console.all.Partial(kRecordEnd);
  console.all.Partial(kRecordEnd);
  console.all.Record(text);
  throw RunStop{1};
}

// The message for an allele value the store cannot take, or "" when it can.
std::string AlleleProblem(int32_t v, int32_t l, int32_t j) {
  if (v <= kMaxAlleleValue && v >= INT16_MIN) return std::string();
  return "Allele value " + IntToText(v) + " at locus " + IntToText(l) + " of individual " +
         IntToText(j) + (v > kMaxAlleleValue ? " is above 9999." : " is below -32768.");
}

[[noreturn, gnu::cold, gnu::noinline]] void StopOnAllele(int32_t v, int32_t l, int32_t j,
                                                         Console& console) {
  StopOnGenotype(console, AlleleProblem(v, l, j));
}

inline int16_t CheckedAllele(int32_t v, int32_t l, int32_t j, Console& console) {
  if (v > kMaxAlleleValue || v < INT16_MIN) [[unlikely]] StopOnAllele(v, l, j, console);
  return static_cast<int16_t>(v);
}

// Value of allele a (1 or 2) of locus l in a row of the store.
int16_t& RowAllele(int16_t* row, int32_t l, int a) {
  return row[2 * static_cast<size_t>(l - 1) + static_cast<size_t>(a - 1)];
}

// Tokens are split as they are read, so no table as long as the loci is
// needed; a token that fails stops the run only once the whole record is
// read, so that a read failure later in it stops first, and the first locus
// whose token fails gives the message.
void ReadCoding0(FreeFormatReader& reader, const Params& p, int16_t* row, int32_t j,
                 Console& console) {
  std::string token, problem;
  for (int32_t l = 1; l <= p.NLOCI_T; ++l) {
    token.clear();
    // Only a token's first 9 characters are split.
    const ReadStatus status = reader.ReadTextPrefix(token, 9);
    if (!ReadOk(status)) StopOnInputError(p, console);
    // An empty value leaves the locus missing; a token given, even an empty
    // quoted one, must split.
    if (status == ReadStatus::Null || !problem.empty()) continue;
    const size_t first = token.find_first_not_of(' ');
    const size_t last = token.find_last_not_of(' ');
    const std::string_view t = first == std::string::npos
                                   ? std::string_view()
                                   : std::string_view(token).substr(first, last - first + 1);
    const size_t h = t.size() / 2;
    int32_t a1 = 0, a2 = 0;
    if (h == 0 || !ReadIntFromText(t.substr(0, h), a1) || !ReadIntFromText(t.substr(h, h), a2)) {
      problem = "Error reading genotype at locus " + IntToText(l) + " of individual " +
                IntToText(j) + ".";
      continue;
    }
    problem = AlleleProblem(a1, l, j);
    if (problem.empty()) problem = AlleleProblem(a2, l, j);
    if (!problem.empty()) continue;
    RowAllele(row, l, 1) = static_cast<int16_t>(a1);
    RowAllele(row, l, 2) = static_cast<int16_t>(a2);
  }
  if (!problem.empty()) StopOnGenotype(console, problem);
}

void ReadCoding1(FreeFormatReader& reader, const Params& p, int16_t* row, int32_t j,
                 Console& console) {
  std::string digits;
  // One character more than the loci tells a string that is too long.
  const ReadStatus status = reader.ReadTextPrefix(digits, static_cast<size_t>(p.NLOCI_T) + 1);
  if (!ReadOk(status)) StopOnInputError(p, console);
  const size_t end = digits.find_last_not_of(' ');
  const size_t n = end == std::string::npos ? 0 : end + 1;
  if (n != static_cast<size_t>(p.NLOCI_T)) {
    const std::string found = n < static_cast<size_t>(p.NLOCI_T)
                                  ? IntToText(static_cast<int32_t>(n)) + "!"
                                  : ">= " + IntToText(p.NLOCI_T + 1) + "!";
    StopOnGenotype(console, "Error reading genotype data of individual " + IntToText(j) + "." +
                                kNewLine + "The number of genotypes should be " +
                                IntToText(p.NLOCI_T) + ", but is found to be " + found);
  }
  for (int32_t l = 1; l <= p.NLOCI_T; ++l) {
    int16_t a1 = 0, a2 = 0;
    switch (digits[static_cast<size_t>(l - 1)]) {
      case '0': a1 = 2; a2 = 2; break;
      case '1': a1 = 1; a2 = 2; break;
      case '2': a1 = 1; a2 = 1; break;
      default: break;
    }
    RowAllele(row, l, 1) = a1;
    RowAllele(row, l, 2) = a2;
  }
}

void ReadCoding2(FreeFormatReader& reader, const Params& p, int16_t* row, int32_t j,
                 Console& console) {
  // The row holds allele 1 and allele 2 of locus 1, then of locus 2, ...:
  // the order of the values in the record.
  const int64_t n = int64_t{2} * p.NLOCI_T;
  for (int64_t i = 0; i < n; ++i) {
    int32_t v = 0;
    const ReadStatus status = reader.ReadInt(v);
    if (status == ReadStatus::Value) [[likely]] {
      row[i] = CheckedAllele(v, static_cast<int32_t>(i / 2 + 1), j, console);
    } else if (status != ReadStatus::Null) {
      StopOnInputError(p, console);
    }
  }
}

// Sample s's range of storage rows.
void SampleRows(const Params& p, int s, int32_t& first, int32_t& last) {
  first = StorageOffset(p, s) + 1;
  last = first + p.SmplSize[s] - 1;
}
}  // namespace

int32_t StorageOffset(const Params& p, int s) {
  if (s == 0) return 0;
  int32_t offset = 0;
  for (int t = 0; t < s; ++t) offset += p.SmplSize[t];
  return offset;
}

void ReadGenotypes(const Params& p, GenotypeStore& store, Console& console) {
  int32_t ntot = 0;
  for (int s = 0; s <= p.NumSmp; ++s) ntot += p.SmplSize[s];

  InputFile file(p.DataFileName, kGenotypeFileUnit);
  FreeFormatReader reader(file.Stream());
  // Rows are added as records are read, so that sample sizes the file does
  // not back cost no memory. Without repeat counts a locus of a record takes
  // at least one byte of the file; room for that many rows is set aside at
  // once, which is the whole store for any usual file.
  const int64_t bytes = file.SizeBytes();
  const int64_t backed_rows = bytes < 0 ? 0 : bytes / p.NLOCI_T;
  store.Begin(p.NLOCI_T, static_cast<int32_t>(std::min<int64_t>(ntot, backed_rows)));

  int32_t k = 0;
  std::string label;
  for (int step = 1; step <= p.NumSmp + 1; ++step) {
    const int s = step <= p.NumSmp ? step : 0;  // the source sample comes last in the file
    const int32_t offset = StorageOffset(p, s);
    for (int32_t i = 1; i <= p.SmplSize[s]; ++i) {
      const int32_t j = offset + i;
      ++k;
      if (k % 100 == 0) console.master.Partial("\r  Indiv:" + IntToText(k));
      reader.BeginRecord();
      // The label is passed over, however long.
      if (!ReadOk(reader.ReadTextPrefix(label, 0))) StopOnInputError(p, console);
      int16_t* row = store.AddRow();  // file order: source rows move first below
      switch (p.DataForm) {
        case 0: ReadCoding0(reader, p, row, j, console); break;
        case 1: ReadCoding1(reader, p, row, j, console); break;
        default: ReadCoding2(reader, p, row, j, console); break;
      }
    }
  }
  store.MoveLastRowsFirst(p.SmplSize[0]);
  console.master.Record("\r  Done for indiv = 1 to " + IntToText(k));
  console.master.EmptyLine();
  console.master.Partial("Preprocessing of genotype data...");
}

void BuildAlleleTables(const Params& p, const GenotypeStore& store, AlleleTables& t,
                       Console& console) {
  const int32_t L = p.NLOCI_T;
  const int S = p.NumSmp;
  const int first_used = p.FirstUsed();

  // Passes 1 and 2 in one walk: the values of a locus in order of first
  // appearance (storage order, allele 1 before allele 2) are the slots'
  // values, and each allele is counted in its sample as it is met. A block
  // of loci is walked together, row by row, so that the store is read in
  // its own order; each locus of the block has its own code index. The
  // counts of the polymorphic loci wait in `counts` until their number is
  // known.
  constexpr int kBlock = 16;
  constexpr int32_t kRowsAhead = 8;
  const size_t cols = static_cast<size_t>(S) + 1;
  const size_t index_size = kMaxAlleleValue + 1;
  std::vector<int8_t> code_index(kBlock * index_size, 0);
  std::vector<int16_t> code_list(kBlock * kMaxDistinctValues);
  // Per locus of the block: (allele index 1..found, sample 0..S), row 0 unused.
  std::vector<int32_t> block_counts[kBlock];
  std::vector<int32_t> code_count(static_cast<size_t>(L) + 1, 0);
  std::vector<int32_t> codes(1, 0);  // AlleleCode of the slots found so far
  std::vector<int32_t> counts;       // AlleleCount of those slots, row after row
  int32_t found[kBlock];
  int32_t too_many_at[kBlock];   // row of a locus's 128th distinct value, or 0

  t.NumLociUsed = 0;
  for (int32_t l0 = 1; l0 <= L; l0 += kBlock) {
    const int nb = static_cast<int>(std::min<int32_t>(kBlock, L - l0 + 1));
    for (int b = 0; b < nb; ++b) {
      found[b] = too_many_at[b] = 0;
      block_counts[b].assign(cols, 0);
    }
    for (int s = 0; s <= S; ++s) {
      int32_t first = 0, last = 0;
      SampleRows(p, s, first, last);
      for (int32_t j = first; j <= last; ++j) {
        const int16_t* g = store.Row(j) + 2 * static_cast<size_t>(l0 - 1);
        // Rows lie far apart: ask for a later row's block early, so that
        // its fetch overlaps the work on this one.
        if (j + kRowsAhead <= store.NumRows) {
          const int16_t* ahead = store.Row(j + kRowsAhead) + 2 * static_cast<size_t>(l0 - 1);
          __builtin_prefetch(ahead);
          __builtin_prefetch(ahead + 2 * nb - 1);
        }
        for (int b = 0; b < nb; ++b) {
          int8_t* index = &code_index[b * index_size];
          int32_t* count = block_counts[b].data() + s;
          for (int a = 0; a < 2; ++a) {
            const int16_t v = g[2 * b + a];
            if (v < 1) continue;
            int i = index[v];
            if (i == 0) [[unlikely]] {
              if (found[b] == kMaxDistinctValues) {
                if (too_many_at[b] == 0) too_many_at[b] = j;
                continue;
              }
              code_list[b * kMaxDistinctValues + found[b]] = v;
              i = ++found[b];
              index[v] = static_cast<int8_t>(i);
              block_counts[b].resize((static_cast<size_t>(i) + 1) * cols, 0);
              count = block_counts[b].data() + s;
            }
            count[static_cast<size_t>(i) * cols] += 1;
          }
        }
      }
    }
    for (int b = 0; b < nb; ++b) {
      if (too_many_at[b] != 0) {
        StopOnGenotype(console, "Locus " + IntToText(l0 + b) + " has more than 127 distinct " +
                                    "allele values (individual " + IntToText(too_many_at[b]) +
                                    ").");
      }
    }
    if (l0 == 1) {
      // Room for loci like the first block's, so that the tables are not
      // copied as they grow (they grow as usual when later loci hold more).
      size_t slots = 0;
      for (int b = 0; b < nb; ++b) slots += static_cast<size_t>(found[b]);
      const size_t expected = slots * (static_cast<size_t>(L) / static_cast<size_t>(nb) + 1);
      (void)TestedAllocation([&] {
        codes.reserve(expected + 1);
        counts.reserve(expected * cols);
      });
    }
    for (int b = 0; b < nb; ++b) {
      const int16_t* list = &code_list[b * kMaxDistinctValues];
      code_count[l0 + b] = found[b];
      if (found[b] >= 2) {
        ++t.NumLociUsed;
        codes.insert(codes.end(), list, list + found[b]);
        counts.insert(counts.end(), block_counts[b].begin() + static_cast<ptrdiff_t>(cols),
                      block_counts[b].end());
      }
      for (int i = 0; i < found[b]; ++i) code_index[b * index_size + list[i]] = 0;
    }
  }

  t.LocusAlleles.assign(static_cast<size_t>(t.NumLociUsed) + 1, 0);
  t.TotAlleles = 0;
  {
    int32_t u = 0;
    for (int32_t l = 1; l <= L; ++l) {
      if (code_count[l] < 2) continue;
      t.LocusAlleles[++u] = code_count[l];
      t.TotAlleles += code_count[l];
    }
  }
  t.NumPolyLoci = t.NumLociUsed;
  t.LocusSlotsRead = t.LocusAlleles;
  t.NumMonoLoci = L - t.NumPolyLoci;
  const int32_t T = t.TotAlleles;
  t.AlleleCount = IndexTable<int32_t>(1, T, 0, S, std::move(counts));
  t.GeneCount = IndexTable<int32_t>(1, T, 0, S, 0);
  t.AlleleCode = std::move(codes);
  t.AlleleCountUsed = IndexTable<int32_t>(1, T, first_used, S, 0);

  // Pass 3: non-missing gene copies of each slot's locus, and the copy of
  // the counts kept for the report.
  for (int s = first_used; s <= S; ++s) {
    int32_t slot = 0;
    for (int32_t u = 1; u <= t.NumPolyLoci; ++u) {
      int32_t n = 0;
      for (int32_t i = 1; i <= t.LocusAlleles[u]; ++i) n += t.AlleleCount(slot + i, s);
      for (int32_t i = 1; i <= t.LocusAlleles[u]; ++i) t.GeneCount(slot + i, s) = n;
      slot += t.LocusAlleles[u];
    }
  }
  for (int32_t z = 1; z <= T; ++z) {
    for (int s = first_used; s <= S; ++s) t.AlleleCountUsed(z, s) = t.AlleleCount(z, s);
  }

  RemoveAndPoolSlots(p, t);
  console.master.Record(" Done.");
}

void RemoveAndPoolSlots(const Params& p, AlleleTables& t) {
  const int S = p.NumSmp;
  const int first_used = p.FirstUsed();
  const int32_t T = t.TotAlleles;
  const int32_t N = t.NumPolyLoci;
  // The slots are visited from the last down, and a removal closes up only
  // the rows above the removed slot, which have been visited already: so
  // every slot is judged on its rows as read, and the tables can be closed
  // up once at the end instead of at every removal. Closing up row by row
  // leaves above the kept rows one copy, per removal, of the last row as it
  // stood at the first removal (the last locus entry likewise); those
  // copies are written too, so that the tables end exactly as the row by
  // row moves leave them. Both kinds of removal close up the used columns.
  std::vector<char> removed(static_cast<size_t>(T) + 1, 0);
  std::vector<int32_t> last_allele(static_cast<size_t>(S) + 1, 0);
  std::vector<int32_t> last_gene(static_cast<size_t>(S) + 1, 0);
  int32_t removals = 0;
  auto remove_slot = [&](int32_t z) {
    if (removals++ == 0) {
      for (int s = first_used; s <= S; ++s) {
        last_allele[s] = t.AlleleCount(T, s);
        last_gene[s] = t.GeneCount(T, s);
      }
    }
    removed[z] = 1;
  };
  std::vector<char> locus_removed(static_cast<size_t>(N) + 1, 0);
  int32_t locus_removals = 0;
  int32_t last_locus_entry = 0;

  int32_t pool_slot = 0;  // the pooled slot's row; 0 while there is none
  int32_t z = T + 1;
  for (int32_t u = N; u >= 1; --u) {
    int32_t src_only_count = 0;
    const int32_t slots = t.LocusAlleles[u];
    for (int32_t rep = 0; rep < slots; ++rep) {
      --z;
      bool absent = true, fixed = true, focal_absent = true;
      for (int s = first_used; s <= S; ++s) {
        absent = absent && t.AlleleCount(z, s) == 0;
        fixed = fixed && t.AlleleCount(z, s) == t.GeneCount(z, s);
      }
      for (int s = 1; s <= S; ++s) focal_absent = focal_absent && t.AlleleCount(z, s) == 0;
      if (absent || fixed) {
        remove_slot(z);
        --t.LocusAlleles[u];
      } else if (p.Model == 1 && focal_absent) {
        ++src_only_count;
        if (pool_slot == 0) {
          pool_slot = z;
        } else {
          t.AlleleCount(pool_slot, 0) += t.AlleleCount(z, 0);
          if (src_only_count == 1) {
            for (int s = 0; s <= S; ++s) t.GeneCount(pool_slot, s) += t.GeneCount(z, s);
          }
          remove_slot(z);
          --t.LocusAlleles[u];
        }
      }
    }
    if (t.LocusAlleles[u] == 0) {
      if (locus_removals++ == 0) last_locus_entry = t.LocusAlleles[N];
      locus_removed[u] = 1;
      --t.NumLociUsed;
    }
  }

  if (removals > 0) {
    int32_t k = 0;
    for (int32_t r = 1; r <= T; ++r) {
      if (removed[r]) continue;
      if (++k == r) continue;
      for (int s = first_used; s <= S; ++s) {
        t.AlleleCount(k, s) = t.AlleleCount(r, s);
        t.GeneCount(k, s) = t.GeneCount(r, s);
      }
    }
    for (int32_t r = k + 1; r <= T; ++r) {
      for (int s = first_used; s <= S; ++s) {
        t.AlleleCount(r, s) = last_allele[s];
        t.GeneCount(r, s) = last_gene[s];
      }
    }
  }
  if (locus_removals > 0) {
    int32_t k = 0;
    for (int32_t u = 1; u <= N; ++u) {
      if (!locus_removed[u]) t.LocusAlleles[++k] = t.LocusAlleles[u];
    }
    for (int32_t u = k + 1; u <= N; ++u) t.LocusAlleles[u] = last_locus_entry;
  }
}

void ReadGenotypeFile(const Params& params, AlleleTables& tables, Console& console,
                      const GenotypeHook& after_reading) {
  GenotypeStore store;
  ReadGenotypes(params, store, console);
  if (after_reading) after_reading(store);
  BuildAlleleTables(params, store, tables, console);
  // Without a polymorphic locus the likelihood is flat in Ne and m: any
  // estimate would be the search's starting point, not information.
  if (tables.NumLociUsed == 0) {
    console.master.EmptyLine();
    console.master.Record("No locus of the genotype file, " + params.DataFileName +
                          ", is polymorphic: there is nothing to estimate!");
    console.master.Record("Program stops!");
    throw RunStop{1};
  }
}
