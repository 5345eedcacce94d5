#pragma once
#include <array>
#include <cstdint>
#include <functional>

// A parameter pair: x[0] is 2Ne (gene copies, a real number), x[1] is m.
using ParamPair = std::array<double, 2>;

// The objective that the optimisers minimise, called as FUNC(x, n, 2N) with
// n = 2 and 2N = x[0] rounded (halves away from zero). Under the isolation
// model it sets x[1] to 0 in the caller's pair. Values above 1e99 mark an
// invalid pair.
using Objective = std::function<double(ParamPair& x, int n, int32_t two_n)>;
