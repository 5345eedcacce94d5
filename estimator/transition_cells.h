#pragma once
// The size of the transition matrix before it is built: the estimated
// number of its non-zero entries, by which the memory check tests a 2Ne and
// the likelihood engine sizes the matrix's storage.
#include <cstdint>

#include "log_gamma.h"

// Estimated non-zero entries of the one-generation transition matrix for Y
// gene copies (m read only when Model is 1); -1 when too many for an
// integer. Reads lg at indices up to Y when Y is at most 10^6; above, the
// band comes from a closed form and no entry is read.
int32_t TransCellEstimate(int32_t Y, int32_t Model, double m, const LogGammaTable& lg);

// The same estimate with the log-gamma values evaluated by the table's rule
// for the given shift, so that no table is needed.
int32_t TransCellEstimate(int32_t Y, int32_t Model, double m, double gamma_shift);

// Y rows times the band of source states (around the centre, for Y above
// 500) whose log-probability lies within 2 LogProbCut of the centre's, as
// the estimate counts it before its scaling and model factor.
double TransBandCells(int32_t Y, double gamma_shift);
