#pragma once
// Every MPI process reads its own parameter file and genotype file. What
// decides the course of the computation must be what process 0 read: a
// process that read other values takes other reductions and corrupts or
// hangs the job. Thread counts, the monitoring level and the files' names
// may differ (nodes of other sizes, node-local copies of the data).
#include <cstdint>
#include <vector>

#include "estimator_state.h"
#include "genotype_file.h"
#include "parallel_context.h"

// The parameter values compared, by their key words, in the order of
// ParameterItems.
inline constexpr const char* kParameterKeys[] = {
    "M_ESTIMATE", "I_Equilibrium", "MaximumNe", "NLOCI_T", "DataForm",
    "NumSmp",     "NGEN",          "SmplSize",  "INIT_POINT"};

// One value per key word of kParameterKeys, as the parameter file was read
// (MaximumNe before the memory check lowers it; SmplSize(0) and INIT_POINT
// after the isolation model's overrides, and I_Equilibrium, which that
// model does not use, as 0 under it). NGEN and SmplSize, lists as long
// as NumSmp, are one digest each, so that the count is the same for every
// input.
std::vector<uint64_t> ParameterItems(const Params& params);

// A digest of the stored genotypes and their layout: another value anywhere
// in the store gives another digest.
uint64_t GenotypeDigest(const GenotypeStore& store);

// With several processes: when some process read other parameter values
// (or other genotypes) than process 0, the master names the first such
// process and what it read otherwise, and every process throws RunStop{1}.
// Collective; with one process, nothing.
void CheckParametersAgree(const Params& params, ParallelContext& par, Console& console);
// Called with the "Preprocessing of genotype data..." line open.
void CheckGenotypesAgree(const GenotypeStore& store, ParallelContext& par, Console& console);
