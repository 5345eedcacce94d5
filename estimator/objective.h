#pragma once
#include <array>
#include <cstdint>
#include <functional>

// A parameter pair: x[0] is 2Ne (gene copies, a real number), x[1] is m.
using ParamPair = std::array<double, 2>;

// The objective that the optimisers minimise, called as FUNC(x, n, 2N) with
// n = 2 and 2N = x[0] rounded (halves away from zero). Under the isolation
// model it sets x[1] to 0 in the caller's pair. Values above
// kInvalidThreshold mark an invalid pair.
using Objective = std::function<double(ParamPair& x, int n, int32_t two_n)>;

// The objective of a pair out of bounds, and a process's value when some
// unit's likelihood vanished there.
inline constexpr double kInvalidObjective = 1e100;
// Callers count a value above this as an invalid pair. It lies below
// kInvalidObjective, so that a vanished likelihood on one process stays
// invalid after the sum over processes.
inline constexpr double kInvalidThreshold = 1e99;
