#pragma once
#include "estimator_state.h"
#include "log_gamma.h"
#include "parallel_context.h"

// The input step of every process: the parameter file, the genotype file
// and its allele tables, then the likelihood constants, the log-gamma table
// and the memory check.
void ReadInput(Params& params, const ParallelContext& par, AlleleTables& tables,
               LogGammaTable& log_gamma, Console& console);
