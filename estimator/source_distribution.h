#pragma once
// The source-frequency classes of the migration model: for every allele unit
// the probability of each class j / NumClass given the source sample, cut to
// a window around the most probable class and normalised over it.
#include <cstdint>

#include "estimator_state.h"
#include "log_gamma.h"

// Builds SrcDist and ClassWin for the current NumClass from the unit count
// tables. dist.SrcDist must be allocated for units 1..NumUnits and classes
// 0..NumClass (zero-filled), and LogGamma must reach NumClass and every gene
// count (else it throws std::logic_error, an internal error). ClassWin is
// allocated when it has fewer rows than there are units.
// Returns the error flag: 0 when built, 1 when some unit's window holds a
// total of at most 1e-30 (or NaN).
int SrcFreqDist(const Params& params, UnitTables& units, const LogGammaTable& log_gamma,
                SourceDistribution& dist);

// The build step: attempts with NumClass, 2 NumClass, ... until SrcFreqDist
// succeeds, with its screen line on console.master. Extends LogGamma to the
// attempt's NumClass. Stops the run (RunStop{1}) when a later attempt cannot
// be allocated or NumClass would leave the 32-bit range.
void BuildSourceDistribution(const Params& params, UnitTables& units, LogGammaTable& log_gamma,
                             SourceDistribution& dist, Console& console);

// The pieces of the build step, exposed for the tests.
// Allocates SrcDist zero-filled for units 1..num_units and classes
// 0..NumClass, and extends LogGamma to NumClass. When that fails, the first
// attempt ends the run as an untested memory failure; a later one writes its
// message and stops the run.
void AllocateAttempt(int32_t num_units, bool first_attempt, LogGammaTable& log_gamma,
                     SourceDistribution& dist, Console& console);
// Doubles NumClass; writes the message and stops the run when the doubled
// value would not fit in 32 bits.
void DoubleNumClass(SourceDistribution& dist, Console& console);
