#pragma once
// The temporal samples, the source sample and the genotyping-error model.
#include "population.h"
#include "sim_random.h"
#include "sim_settings.h"

// Fills the rows of sample 1 or 2 with individuals made like offspring of
// slot `parity` (the latest generation), which itself stays untouched.
void TakeSample(const SimSettings& settings, GenotypeStores& stores, SimRandom& rng,
                int sample_number, int parity);

// Fills the source rows from the source frequencies (migration model).
void TakeSourceSample(const SimSettings& settings, GenotypeStores& stores, SimRandom& rng);

// Allelic dropout, false alleles and missing data, in this order, over all
// sampled rows; a pass whose rate is at most 1e-5 draws nothing.
void AddGenotypingErrors(const SimSettings& settings, GenotypeStores& stores, SimRandom& rng);
