#pragma once
// The message of a parameter or genotype file that cannot be read as the
// program expects, shared by both readers.
#include "estimator_state.h"

// Writes the input-error message on console.master; throws RunStop{1}.
[[noreturn]] void StopOnInputError(const Params& params, Console& console);
