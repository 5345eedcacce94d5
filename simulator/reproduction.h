#pragma once
// One generation: migrants from the source, Wright-Fisher offspring of
// random parents (selfing possible), then K-allele mutation.
#include "error_stop.h"
#include "population.h"
#include "sim_random.h"
#include "sim_settings.h"

// Writes generation g into slot `parity` (g % 2) from the other slot.
void Reproduce(const SimSettings& settings, GenotypeStores& stores, SimRandom& rng, int parity,
               SimConsole& console);

// Mutates slot `parity` in place: per locus a Poisson number of gene copies
// take an allele drawn uniformly from all K.
void Mutate(GenotypeStores& stores, SimRandom& rng, int parity);

// Makes one individual into `child` from two parent rows, one gene from
// each, locus by locus (the first parent's gene before the second's). The
// single offspring of a generation and every sampled individual are made so.
void MakeOffspring(const GenotypeStores& stores, SimRandom& rng, const int8_t* parent_a,
                   const int8_t* parent_b, int8_t* child);
