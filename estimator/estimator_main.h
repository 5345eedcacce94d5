#pragma once
#include <string>
#include <vector>

#include "estimator_state.h"
#include "parallel_context.h"

// The estimator program from start to end; returns the exit status.
int EstimatorMain(int argc, char** argv);

// Command-line arguments 1 to 3: parameter-file name, use MPI 1/0, write
// allele frequencies 1/0. May write the help text (throws RunStop{0}) or an
// error message (throws RunStop{1}).
void ReadCommandLine(const std::vector<std::string>& args, Params& params, Console& console);

// The analysis sequence after a successful start-up.
void RunAnalysis(Params& params, ParallelContext& par, Console& console);
