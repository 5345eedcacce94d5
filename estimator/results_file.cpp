/*
 * Writes the run's report into the results file, in this order: the banner, the settings in
 * effect, the likelihood estimates with their 95% limits, the profile tables, the moment
 * estimates, the allele frequencies if asked for, and the start and finish times. WriteResults
 * calls the helpers in that fixed order on the single Channel of the OutputFile, and only then
 * closes it. After that, the master's console names the file. The ProfileRecord supplies the
 * estimates, the limit steps and the profile; 2Ne values are halved on output to give Ne.
 */
#include "results_file.h"

#include <cmath>

#include "banner.h"
#include "fixed_format.h"
#include "int_text.h"
#include "record_output.h"

namespace {
constexpr size_t kFreqFlushLength = 99799;  // buffer written out beyond this
// Example: 2000 items give lines of 999, 999 and 2 items, and only the first line carries the
// label.
constexpr int kItemsPerLine = 999;

// The label and " value" per item, at most kItemsPerLine items per line.
void WriteItemLine(Channel& out, const std::string& label, const std::vector<int32_t>& values,
                   int first, int last) {
  std::string line = label;
  int on_line = 0;
  for (int i = first; i <= last; ++i) {
    if (on_line == kItemsPerLine) {
      out.Record(line);
      line.clear();
      on_line = 0;
    }
    line += " " + IntToText(values[static_cast<size_t>(i)]);
    ++on_line;
  }
  // The last line is always written, so a label with no items (first above last) still appears
  // alone.
  out.Record(line);
}

void WriteSettings(Channel& out, const Params& params, const AlleleTables& tables,
                   int32_t NProcs) {
  out.Record(std::string(18, ' ') + "Output from the program");
  out.EmptyLine();
  out.EmptyLine();
  out.Record(std::string(32, '-'));
  out.Record("Parameters effective in analysis");
  out.Record(std::string(32, '-'));
  out.Record(std::string("Model : ") +
             (params.Model == 0 ? "Estimating Ne only, a single isolated population"
                                : "Estimating Ne and m jointly, assuming an infinite source"));
  // Only Model 1 adds the equilibrium, source sample size and INIT_POINT lines.
  if (params.Model == 1) out.Record("Equilibrium : " + IntToText(params.I_Equilibrium));
  out.Record("MaximumNe : " + IntToText(params.MaxNe));
  out.Record("Monitor : " + IntToText(params.Monitor));
  out.Record("openMP Threads/(MPI process) : " + IntToText(params.NumThread));
  out.Record("MPI Processes : " + IntToText(NProcs));
  out.Record("#Loci : " + IntToText(params.NLOCI_T));
  out.Record("DataFile : " + params.DataFileName);
  out.Record("ParaFile : " + params.ParFileName);
  out.Record("DataForm : " + IntToText(params.DataForm));
  out.Record("#Temporal Samples : " + IntToText(params.NumSmp));
  // These lists run from index 1. SmplSize[0], the source sample, is shown only under Model 1.
  WriteItemLine(out, "#Generations :", params.NGen, 1, params.NumSmp);
  WriteItemLine(out, "Sample Size(Focal) :", params.SmplSize, 1, params.NumSmp);
  out.EmptyLine();
  out.Record("Genotype data");
  out.Record("  Number polymorphic loci = " + IntToText(tables.NumPolyLoci));
  out.Record("  Number monomorphic loci = " + IntToText(tables.NumMonoLoci));
  if (params.Model == 1) {
    out.Record("Sample Size(Source) : " + IntToText(params.SmplSize[0]));
    out.Record("INIT_POINT : " + IntToText(params.INIT_POINT));
  }
}

// One confidence limit: the recorded step, or the bound text when the side
// ended at the bound (">" for the upper, "<" for the lower bound).
std::string LimitField(const ProfileRecord& rec, int side, int p, double scale, int decimals) {
  const int k = rec.KEnd(side, p);
  // A KEnd of 0 means no limit was found on that side, so the bound is shown instead. Side 1 shows
  // the upper bound Bnd(2, p).
  if (k != 0) return FormatFixed(rec.Prof(k, 1, p) / scale, 15, decimals);
  const double bound = side == 1 ? rec.Bnd(2, p) : rec.Bnd(1, p);
  // Example: an upper 2Ne bound of 2000 prints as '>' followed by 1000.00 in a field of 12, all
  // right-justified in 15.
  return RightJustify((side == 1 ? ">" : "<") + FixedText(bound / scale, 12, decimals), 15);
}

void WriteEstimates(Channel& out, const ProfileRecord& rec, int32_t Model) {
  out.EmptyLine();
  out.Record(std::string(16, '*') + " Likelihood estimates " + std::string(16, '*'));
  out.Record("PARAMETER" + RightJustify("POINT_EST", 15) + RightJustify("+95%CI", 15) +
             RightJustify("-95%CI", 15));
  // Ne is the recorded 2Ne divided by 2 with two decimals; m is printed unscaled with four
  // decimals.
  out.Record(RightJustify("Ne", 9) + FormatFixed(rec.Prof(0, 1, 1) / 2.0, 15, 2) +
             LimitField(rec, 1, 1, 2.0, 2) + LimitField(rec, 2, 1, 2.0, 2));
  if (Model == 1) {
    out.Record(RightJustify("m", 9) + FormatFixed(rec.Prof(0, 1, 2), 15, 4) +
               LimitField(rec, 1, 2, 1.0, 4) + LimitField(rec, 2, 2, 1.0, 4));
  }
}

void WriteProfile(Channel& out, const ProfileRecord& rec, int p, const std::string& title,
                  const std::string& name, double scale, int decimals) {
  out.EmptyLine();
  out.Record(title);
  out.Record(RightJustify(name, 16) + RightJustify("Log(L)", 16));
  // Negative steps hold the lower side, so going from -StepLimit upward prints parameter values in
  // increasing order.
  for (int k = -rec.StepLimit(); k <= rec.StepLimit(); ++k) {
    // Steps never reached hold 0 and are skipped; the negated test also skips NaN.
    if (!(std::fabs(rec.Prof(k, 1, p)) > 1e-50)) continue;
    // The objective at the estimate minus the objective at the step: 0 at the estimate, and
    // -2.0000 at a limit whose objective is BestObj + 2.
    out.Record(FormatFixed(rec.Prof(k, 1, p) / scale, 16, decimals) +
               FormatFixed(rec.Prof(0, 2, p) - rec.Prof(k, 2, p), 16, 4));
  }
}

void WriteMoments(Channel& out, float NeMom, float MMom, int32_t Model) {
  out.EmptyLine();
  out.Record(std::string(16, '*') + " Moment estimates " + std::string(16, '*'));
  out.EmptyLine();
  out.Record("PARAMETER" + RightJustify("POINT_EST", 12));
  out.Record(RightJustify("Ne", 9) + FormatFixed(NeMom, 12, 2));
  // The records without a value are written as empty lines.
  if (Model == 1) {
    out.Record(RightJustify("m", 9) + FormatFixed(MMom, 12, 4));
  } else {
    out.EmptyLine();
  }
  // A negative estimate is printed as it stands, followed by this note.
  if (NeMom < 0.0f) {
    out.Record(std::string(1, kNewLine) + "  Ne < 0 indicates an infinitely large estimate of Ne");
  }
  if (Model == 1 && MMom < 0.0f) {
    // The Ne note begins with its own line break. Without that note, this empty line keeps a blank
    // line before the m note.
    if (NeMom >= 0.0f) out.EmptyLine();
    out.Record("  m < 0 indicates NO valid m estimate");
  }
}

void WriteFrequencies(Channel& out, const Params& params, const AlleleTables& tables,
                      const std::vector<int32_t>& locus_slots) {
  out.EmptyLine();
  out.EmptyLine();
  out.EmptyLine();
  out.Record(std::string(26, '*'));
  out.Record("Allele frequency estimates");
  out.Record(std::string(26, '*'));
  out.Record("#Polymorphic loci = " + IntToText(tables.NumLociUsed) + "  #Monomorphic loci = " +
             IntToText(params.NLOCI_T - tables.NumLociUsed));
  out.Record(std::string(params.Model == 1
                             ? "Col 1, 2, 3, 3+i are locus index, allele, freq in source sample and "
                             : "Col 1, 2, 2+i are locus index, allele, freq ") +
             "in focal sample i (i=1-" + IntToText(params.NumSmp) + ")");
  // The texts of 0.0000 to 1.0000 in steps of 0.0001, indexed by a frequency in ten-thousandths.
  std::vector<std::string> freq_txt(10001);
  for (int k = 0; k <= 10000; ++k) freq_txt[k] = " " + FormatFixed(k * 0.0001, 6, 4);

  // Lines gather in a buffer written out between loci once it is long; it
  // grows as far as one locus needs.
  std::string buffer;
  const int first = params.FirstUsed();
  // z is the first allele slot of locus u; each locus takes locus_slots[u] consecutive slots.
  int z = 1;
  for (int u = 1; u <= tables.NumPolyLoci; ++u) {
    const int slots = locus_slots[static_cast<size_t>(u)];
    std::vector<int32_t> total(static_cast<size_t>(params.NumSmp + 1), 0);
    for (int s = first; s <= params.NumSmp; ++s) {
      // The per-sample total over the locus's slots is the denominator of every frequency below.
      for (int i = z; i < z + slots; ++i) total[s] += tables.AlleleCountUsed(i, s);
    }
    for (int i = z; i < z + slots; ++i) {
      if (!buffer.empty()) buffer += kNewLine;
      buffer += IntToText(u) + " " + IntToText(tables.AlleleCode[static_cast<size_t>(i)]);
      for (int s = first; s <= params.NumSmp; ++s) {
        // A sample with no copies at this locus gets kNoFrequency rather than a division by zero.
        if (total[s] == 0) {
          buffer += kNoFrequency;
          continue;
        }
        // In ten-thousandths, formed in single precision before it is rounded:
        // the printed frequency depends on it.
        const float f = (static_cast<float>(tables.AlleleCountUsed(i, s)) * 10000.0f) /
                        static_cast<float>(total[s]);
        // Example: 3 of 7 copies give 30000 / 7 = 4285.714, which rounds to index 4286 and prints
        // " 0.4286".
        buffer += freq_txt[static_cast<size_t>(std::lround(f))];
      }
    }
    z += slots;
    if (buffer.size() > kFreqFlushLength) {
      out.Record(buffer);
      buffer.clear();
    }
  }
  // Writes whatever the last loci left in the buffer.
  if (!buffer.empty()) out.Record(buffer);
}
}  // namespace

void WriteResults(OutputFile& file, const ProfileRecord& rec, float NeMom, float MMom,
                  const Params& params, const AlleleTables& tables,
                  const std::vector<int32_t>& locus_slots, int32_t NProcs, Console& console,
                  LocalDateTime (*clock)()) {
  // Banner and report go into one file, which replaces an earlier results
  // file only once it is complete.
  Channel& out = file.Out();
  WriteBanner(out);
  WriteSettings(out, params, tables, NProcs);
  WriteEstimates(out, rec, params.Model);
  WriteProfile(out, rec, 1, "Relative profile log-likelihood as a function of Ne", "Ne", 2.0, 2);
  if (params.Model == 1) {
    WriteProfile(out, rec, 2, "Relative profile log-likelihood as a function of  m", "m", 1.0,
                 4);
  }
  WriteMoments(out, NeMom, MMom, params.Model);
  if (params.WriteFreqs == 1) WriteFrequencies(out, params, tables, locus_slots);
  out.EmptyLine();
  out.EmptyLine();
  out.EmptyLine();
  // The start line uses the times stamped in Params; the finish time comes from the clock passed
  // in.
  out.Record(RunTimeLine(false, params.StartDate, params.StartTime));
  std::string finish_date, finish_time;
  StampDateTime(clock(), finish_date, finish_time);
  out.Record(RunTimeLine(true, finish_date, finish_time));
  file.Close();

  console.master.EmptyLine();
  console.master.Record("Run finished!" + std::string(1, kNewLine) + "Output to file: " +
                        params.ResultsFileName);
}
