#include "source_distribution.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "failure_report.h"
#include "int_text.h"
#include "run_stop.h"

namespace {
// A class's probability and its logarithm.
struct ClassValue {
  double p;
  double lp;
};

// ln i for a whole number i >= 1, as the likelihood takes it.
double LnWhole(const LogGammaTable& lg, int32_t i) { return lg[i] - lg[i - 1]; }

// One unit's source sample and the two facts about its focal samples that
// decide the end classes.
struct UnitCounts {
  int32_t x = 0, n = 0;
  bool present = false;  // the allele occurs in some focal sample
  bool unfixed = false;  // some focal sample holds another allele
  double base = 0.0;
};

ClassValue Evaluate(const UnitCounts& c, const LogGammaTable& lg, int32_t k, int32_t j) {
  if (j == 0) return (c.x == 0 && !c.present) ? ClassValue{1.0, 0.0} : ClassValue{0.0, -1e300};
  if (j == k) return (c.x == c.n && !c.unfixed) ? ClassValue{1.0, 0.0} : ClassValue{0.0, -1e300};
  const double lp = c.base + static_cast<double>(c.x) * LnWhole(lg, j) +
                    static_cast<double>(c.n - c.x) * LnWhole(lg, k - j);
  return {lp > -100.0 ? std::exp(lp) : 0.0, lp};
}

void EnsureClassWin(UnitTables& units) {
  if (!units.ClassWin.Empty() && units.ClassWin.RowLo() <= 1 &&
      units.ClassWin.RowHi() >= units.NumUnits && units.ClassWin.ColLo() <= 1 &&
      units.ClassWin.ColHi() >= 2) {
    return;
  }
  units.ClassWin = IndexTable<int32_t>(1, units.NumUnits, 1, 2, 0);
}

// The classes and every source gene count must lie within the log-gamma
// table: a shorter table would be read past its end. The callers make it
// long enough, so this stays a check in every build and reports an
// internal error.
void RequireTableReaches(const LogGammaTable& lg, int32_t index, const char* what) {
  if (index > lg.LogGammaTop) {
    throw std::logic_error(std::string("log-gamma table shorter than the ") + what);
  }
}

// The empty line ends the open progress line; the record is the message.
[[noreturn]] void StopBuild(Console& console, const std::string& first_line) {
  console.master.EmptyLine();
  console.master.Record(first_line + kNewLine + "Program stops!");
  throw RunStop{1};
}
}  // namespace

int SrcFreqDist(const Params& params, UnitTables& units, const LogGammaTable& log_gamma,
                SourceDistribution& dist) {
  const int32_t num_units = units.NumUnits;
  if (num_units < 1) return 0;
  EnsureClassWin(units);
  const int32_t k = dist.NumClass;
  RequireTableReaches(log_gamma, k, "class count");
  const IndexTable<int32_t>& count = units.AlleleCount;
  const IndexTable<int32_t>& genes = units.GeneCount;
  IndexTable<int32_t>& win = units.ClassWin;
  IndexTable<double>& src = dist.SrcDist;
  const int32_t class_lim[2] = {0, k};
  const double ln_k = LnWhole(log_gamma, k);

  for (int32_t u = 1; u <= num_units; ++u) {
    UnitCounts c;
    c.x = count(u, 0);
    c.n = genes(u, 0);
    RequireTableReaches(log_gamma, c.n, "source gene count");
    for (int s = 1; s <= params.NumSmp; ++s) {
      if (count(u, s) > 0) c.present = true;
      if (count(u, s) < genes(u, s)) c.unfixed = true;
    }
    c.base = log_gamma[c.n] - static_cast<double>(c.n) * ln_k - log_gamma[c.x] -
             log_gamma[c.n - c.x];
    int32_t start = 1;
    if (c.n != 0) {
      start = static_cast<int32_t>(
          std::round(static_cast<double>(c.x) * static_cast<double>(k) / static_cast<double>(c.n)));
      if (start < 1) start = 1;
      if (start > k - 1) start = k - 1;
    }

    double max_p = -1.0, cut = 0.0;
    int32_t arg_max = start;
    for (int pass = 0; pass < 2; ++pass) {
      const int step = pass == 0 ? -1 : 1;
      int32_t end = class_lim[pass];
      for (int32_t j = pass == 0 ? start : start + 1; step * (class_lim[pass] - j) >= 0; j += step) {
        const ClassValue v = Evaluate(c, log_gamma, k, j);
        src(u, j) = v.p;
        if (v.p > max_p) {
          max_p = v.p;
          cut = v.lp + log_gamma.LogProbCut;
          arg_max = j;
        } else if (v.lp < cut) {
          end = j;
          break;
        }
      }
      win(u, pass + 1) = end;
    }
    // Pass 1 cut its end against the maximum known then; pass 2 may have
    // raised it, so the lower end is found again.
    for (int32_t j = arg_max; j >= 0; --j) {
      if (src(u, j) < max_p * log_gamma.ProbCut) {
        win(u, 1) = j;
        break;
      }
    }
  }

  for (int32_t u = 1; u <= num_units; ++u) {
    double sum = 0.0;
    for (int32_t j = win(u, 1); j <= win(u, 2); ++j) sum += src(u, j);
    if (!(sum > 1e-30)) return 1;
    const double scale = 1.0 / sum;
    for (int32_t j = win(u, 1); j <= win(u, 2); ++j) src(u, j) *= scale;
  }
  return 0;
}

void AllocateAttempt(int32_t num_units, bool first_attempt, LogGammaTable& log_gamma,
                     SourceDistribution& dist, Console& console) {
  dist.SrcDist.Clear();
  const bool allocated = TestedAllocation([&] {
    dist.SrcDist = IndexTable<double>(1, num_units, 0, dist.NumClass, 0.0);
    log_gamma.EnsureTop(dist.NumClass);
  });
  if (allocated) return;
  dist.SrcDist.Clear();
  if (first_attempt) ReportMemoryFailure();
  StopBuild(console, "Not enough memory for the source pop allele frequency distribution with " +
                         IntToText(dist.NumClass) + " classes!");
}

void DoubleNumClass(SourceDistribution& dist, Console& console) {
  if (dist.NumClass > std::numeric_limits<int32_t>::max() / 2) {
    StopBuild(console, "The source pop allele frequency distribution needs more than " +
                           IntToText(dist.NumClass) + " classes!");
  }
  dist.NumClass *= 2;
}

void BuildSourceDistribution(const Params& params, UnitTables& units, LogGammaTable& log_gamma,
                             SourceDistribution& dist, Console& console) {
  console.master.Partial("Generate source pop allele frequency distribution...");
  for (bool first = true;; first = false) {
    AllocateAttempt(units.NumUnits, first, log_gamma, dist, console);
    if (SrcFreqDist(params, units, log_gamma, dist) == 0) break;
    dist.SrcDist.Clear();
    DoubleNumClass(dist, console);
  }
  console.master.Record(" Done.");
}
