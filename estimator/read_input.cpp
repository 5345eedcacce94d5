#include "read_input.h"

#include "genotype_file.h"
#include "memory_check.h"
#include "parameter_file.h"

void ReadInput(Params& params, const ParallelContext& par, AlleleTables& tables,
               LogGammaTable& log_gamma, Console& console) {
  ReadParameterFile(params, par, console);
  ReadGenotypeFile(params, tables, console);
  InitialiseLikelihood(params, tables, log_gamma, console);
}
