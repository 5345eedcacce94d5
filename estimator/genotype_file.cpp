#include "genotype_file.h"

#include <algorithm>
#include <string>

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

int16_t CheckedAllele(int32_t v, int32_t l, int32_t j, Console& console) {
  const std::string problem = AlleleProblem(v, l, j);
  if (!problem.empty()) StopOnGenotype(console, problem);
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
    const ReadStatus status = reader.ReadText(token);
    if (!ReadOk(status)) StopOnInputError(p, console);
    // An empty value leaves the locus missing; a token given, even an empty
    // quoted one, must split.
    if (status == ReadStatus::Null || !problem.empty()) continue;
    if (token.size() > 9) token.resize(9);
    const size_t first = token.find_first_not_of(' ');
    const size_t last = token.find_last_not_of(' ');
    const std::string t = first == std::string::npos ? std::string()
                                                     : token.substr(first, last - first + 1);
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
  const ReadStatus status = reader.ReadText(digits);
  if (!ReadOk(status)) StopOnInputError(p, console);
  const size_t held = static_cast<size_t>(p.NLOCI_T) + 1;
  if (digits.size() > held) digits.resize(held);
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
  for (int32_t l = 1; l <= p.NLOCI_T; ++l) {
    for (int a = 1; a <= 2; ++a) {
      int32_t v = 0;
      const ReadStatus status = reader.ReadInt(v);
      if (!ReadOk(status)) StopOnInputError(p, console);
      if (status == ReadStatus::Value) RowAllele(row, l, a) = CheckedAllele(v, l, j, console);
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
      if (!ReadOk(reader.ReadText(label))) StopOnInputError(p, console);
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
  const int32_t ntot = store.NumRows;
  const int S = p.NumSmp;
  const int first_used = p.FirstUsed();
  std::vector<int32_t> code_count(static_cast<size_t>(L) + 1, 0);
  std::vector<int16_t> code_list;
  code_list.reserve(kMaxDistinctValues + 1);
  std::vector<int8_t> code_index(kMaxAlleleValue + 1, 0);

  // Pass 1: distinct values per locus, in order of first appearance.
  t.NumLociUsed = 0;
  for (int32_t l = 1; l <= L; ++l) {
    code_list.clear();
    for (int32_t j = 1; j <= ntot; ++j) {
      for (int a = 1; a <= 2; ++a) {
        const int16_t v = store(a, l, j);
        if (v < 1 || code_index[v] != 0) continue;
        if (static_cast<int32_t>(code_list.size()) == kMaxDistinctValues) {
          StopOnGenotype(console, "Locus " + IntToText(l) + " has more than 127 distinct " +
                                      "allele values (individual " + IntToText(j) + ").");
        }
        code_index[v] = 1;
        code_list.push_back(v);
      }
    }
    code_count[l] = static_cast<int32_t>(code_list.size());
    for (int16_t v : code_list) code_index[v] = 0;
    if (code_count[l] >= 2) ++t.NumLociUsed;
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
  t.AlleleCount = IndexTable<int32_t>(1, T, 0, S, 0);
  t.GeneCount = IndexTable<int32_t>(1, T, 0, S, 0);
  t.AlleleCode.assign(static_cast<size_t>(T) + 1, 0);
  t.AlleleCountUsed = IndexTable<int32_t>(1, T, first_used, S, 0);

  // Pass 2: copies of each slot's allele in each sample.
  int32_t o = 0;
  for (int32_t l = 1; l <= L; ++l) {
    if (code_count[l] < 2) continue;
    code_list.clear();
    for (int32_t j = 1; j <= ntot && static_cast<int32_t>(code_list.size()) < code_count[l]; ++j) {
      for (int a = 1; a <= 2; ++a) {
        const int16_t v = store(a, l, j);
        if (v < 1 || code_index[v] != 0) continue;
        code_list.push_back(v);
        code_index[v] = static_cast<int8_t>(code_list.size());
      }
    }
    for (int32_t i = 1; i <= code_count[l]; ++i) t.AlleleCode[o + i] = code_list[i - 1];
    for (int s = p.SmplSize[0] < 1 ? 1 : 0; s <= S; ++s) {
      for (int32_t i = 1; i <= code_count[l]; ++i) t.AlleleCount(o + i, s) = 0;
      int32_t first = 0, last = 0;
      SampleRows(p, s, first, last);
      for (int32_t j = first; j <= last; ++j) {
        for (int a = 1; a <= 2; ++a) {
          const int16_t v = store(a, l, j);
          if (v >= 1) t.AlleleCount(o + code_index[v], s) += 1;
        }
      }
    }
    for (int16_t v : code_list) code_index[v] = 0;
    o += code_count[l];
  }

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
  auto remove_slot = [&](int32_t z, int col_lo) {
    for (int s = col_lo; s <= S; ++s) {
      for (int32_t r = z + 1; r <= T; ++r) {
        t.AlleleCount(r - 1, s) = t.AlleleCount(r, s);
        t.GeneCount(r - 1, s) = t.GeneCount(r, s);
      }
    }
  };
  int32_t pool_slot = 0;
  int32_t z = T + 1;
  for (int32_t u = t.NumPolyLoci; u >= 1; --u) {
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
        remove_slot(z, first_used);
        --t.LocusAlleles[u];
        if (pool_slot > 0) --pool_slot;
      } else if (p.Model == 1 && focal_absent) {
        ++src_only_count;
        if (pool_slot == 0) {
          pool_slot = z;
        } else {
          t.AlleleCount(pool_slot, 0) += t.AlleleCount(z, 0);
          if (src_only_count == 1) {
            for (int s = 0; s <= S; ++s) t.GeneCount(pool_slot, s) += t.GeneCount(z, s);
          }
          remove_slot(z, 0);
          --t.LocusAlleles[u];
          --pool_slot;
        }
      }
    }
    if (t.LocusAlleles[u] == 0) {
      for (int32_t v = u + 1; v <= t.NumPolyLoci; ++v) t.LocusAlleles[v - 1] = t.LocusAlleles[v];
      --t.NumLociUsed;
    }
  }
}

void ReadGenotypeFile(const Params& params, AlleleTables& tables, Console& console) {
  GenotypeStore store;
  ReadGenotypes(params, store, console);
  BuildAlleleTables(params, store, tables, console);
}
