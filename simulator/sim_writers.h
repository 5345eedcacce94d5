#pragma once
// The two files the estimator reads: the genotype file (OutName.dat, two
// allele numbers per locus) and its parameter file (OutName.par). Both are
// opened before the simulation; each writer fills its own and finishes it,
// and the two take their final names together, so that they always come
// from one run.
#include "population.h"
#include "record_output.h"
#include "sim_settings.h"

// File unit named in the reports of failed opens, writes and closes.
inline constexpr int kSimOutputUnit = 10;

// One line per sampled individual: sample 1 ("S1_k"), sample 2 ("S2_k"),
// then the source sample ("S0_k") when there is one. A line of any length
// is written in chunks, never held whole.
void WriteGenotypeFile(const SimSettings& settings, const GenotypeStores& stores,
                       OutputFile& file);

// Thirteen records: two focal samples at generations 0 and NumGen, coding
// 2, the equilibrium option 1, and the settings passed through.
void WriteEstimatorParams(const SimSettings& settings, OutputFile& file);
