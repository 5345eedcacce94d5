#pragma once
#include "estimator_state.h"

// ln Gamma(z) for a real z > 0 by the Lanczos series with six coefficients.
double LogGammaSeries(double z);

// The shift of the log-gamma argument, from the harmonic mean of the used
// sample sizes and the last sample's generation.
double ComputeGammaShift(const Params& params);

// Fills table.LogGamma with entries 0..top for the given shift.
void BuildLogGamma(LogGammaTable& table, double gamma_shift, int32_t top);
