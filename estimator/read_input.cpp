#include "read_input.h"

#include "genotype_file.h"
#include "parameter_file.h"

void ReadInput(Params& params, const ParallelContext& par, AlleleTables& tables,
               Console& console) {
  ReadParameterFile(params, par, console);
  ReadGenotypeFile(params, tables, console);
}
