#pragma once
#include "estimator_state.h"

// Moment estimates of Ne and (migration model) m from the change of allele
// frequencies between consecutive focal samples, over the slots 1..NumUnits
// as the input left them (before complement and merging). NeMom = -1 stands
// for an infinitely large estimate or no usable pair; MMom = -10 for no
// usable pair, another negative value for no valid estimate, 0 under the
// isolation model.
void MomentEstimate(const Params& params, const AlleleTables& tables, int32_t NumUnits,
                    float& NeMom, float& MMom);

// The moment-estimate step: heading, MomentEstimate, the estimates at
// Monitor 1 and above, and the notes on negative estimates (console.master).
void MomentEstimateStep(const Params& params, const AlleleTables& tables,
                        const UnitTables& units, Console& console, float& NeMom, float& MMom);
