#pragma once
#include "estimator_state.h"
#include "parallel_context.h"

// The input step of every process: the parameter file, the genotype file
// and its allele tables, then the likelihood constants.
void ReadInput(Params& params, const ParallelContext& par, AlleleTables& tables,
               Console& console);
