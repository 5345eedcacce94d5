#pragma once
#include <cstdint>
#include <vector>

#include "record_output.h"

// Stack entries of the index quicksort: enough for about 2^25 keys.
inline constexpr int32_t kIndexxStack = 50;

// Sets SortIndex(1..n) to a permutation of 1..n under which the keys
// SortKey(1..n) never decrease (entry 0 of both vectors is unused). An input
// already in order keeps the identity. Quicksort with median-of-three
// partitioning and straight insertion for short runs; ties keep no
// particular order, but the order is the same on every run. When the stack
// would need more than `stack_limit` entries, writes the stop message on
// `all` and throws RunStop{1}.
void Indexx(int32_t n, const std::vector<double>& SortKey, std::vector<int32_t>& SortIndex,
            Channel& all, int32_t stack_limit = kIndexxStack);
