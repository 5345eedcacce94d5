#pragma once
#include "estimator_state.h"
#include "log_gamma.h"
#include "memory_check.h"
#include "parallel_context.h"

// The input step of every process: the parameter file, the genotype file
// and its allele tables, then the likelihood constants, the log-gamma table
// and the memory check.
void ReadInput(Params& params, ParallelContext& par, AlleleTables& tables,
               LogGammaTable& log_gamma, Console& console);

// The last stage of ReadInput: the likelihood constants, the memory check
// and then the log-gamma table (up to the largest gene count, TwoMaxNe as
// the check leaves it and the starting class count).
void InitialiseLikelihood(Params& params, const AlleleTables& tables, LogGammaTable& lg,
                          ParallelContext& par, Console& console);
void InitialiseLikelihood(Params& params, const AlleleTables& tables, LogGammaTable& lg,
                          ParallelContext& par, Console& console, const MemoryProbe& probe);
