#include "read_input.h"

#include <algorithm>
#include <climits>

#include "genotype_file.h"
#include "input_agreement.h"
#include "parameter_file.h"

namespace {
// The largest gene count of any slot row in a used sample.
int32_t MaxGenes(const Params& params, const AlleleTables& tables) {
  int32_t max_genes = INT32_MIN;
  for (int32_t k = 1; k <= tables.TotAlleles; ++k) {
    for (int s = params.FirstUsed(); s <= params.NumSmp; ++s) {
      max_genes = std::max(max_genes, tables.GeneCount(k, s));
    }
  }
  return max_genes;
}
}  // namespace

void ReadInput(Params& params, ParallelContext& par, AlleleTables& tables,
               LogGammaTable& log_gamma, Console& console) {
  ReadParameterFile(params, par, console);
  // The processes' input must agree before any reduction whose size or
  // course follows it; the parameters before the genotypes are read, so
  // that another NLOCI_T is named as such and not as a failed read. With
  // one process both checks return at once.
  CheckParametersAgree(params, par, console);
  ReadGenotypeFile(params, tables, console, [&](const GenotypeStore& store) {
    CheckGenotypesAgree(store, par, console);
  });
  InitialiseLikelihood(params, tables, log_gamma, par, console);
}

void InitialiseLikelihood(Params& params, const AlleleTables& tables, LogGammaTable& lg,
                          ParallelContext& par, Console& console) {
  InitialiseLikelihood(params, tables, lg, par, console, SystemMemoryProbe());
}

void InitialiseLikelihood(Params& params, const AlleleTables& tables, LogGammaTable& lg,
                          ParallelContext& par, Console& console, const MemoryProbe& probe) {
  console.master.EmptyLine();
  console.master.Record("Initialising variables...");
  lg = LogGammaTable();  // the likelihood constants at their values, no entries
  const double gamma_shift = ComputeGammaShift(params);
  MemoryCheck(params, gamma_shift, probe, par, console);
  // Built after the check, so that a TwoMaxNe too large for memory never
  // sizes it. The table reaches every gene count and TwoMaxNe, and also the
  // starting class count, whose logarithms the source-frequency step reads.
  const int32_t top = std::max({MaxGenes(params, tables), params.TwoMaxNe, kInitialNumClass});
  BuildLogGamma(lg, gamma_shift, top);
  console.master.EmptyLine();
  console.master.Record("Initialising variables finished.");
}
