#include "class_schedule.h"

#include <algorithm>

namespace {
// Whole classes run side by side (each thread building its class's matrix
// alone, into a matrix of its own) up to this 2N, when the process has at
// least kSideClassesPerThread classes per thread; above it, or with fewer
// classes, the threads share each class in turn. Side by side needs no
// barrier per class and keeps each thread's batches full, while its
// matrices (one per thread) stay small.
constexpr int32_t kSideBySideTwoN = 4000;
constexpr int32_t kSideClassesPerThread = 3;

// The cost of a class before any class has been timed, in units of one
// matrix row: its 2N + 1 rows and, for each unit of its window,
// kUnitRowsPerGeneration rows per generation of the pass.
constexpr double kUnitRowsPerGeneration = 0.5;
}  // namespace

ClassSchedule::ClassSchedule(const UnitTables& units, int32_t num_class, int32_t last_gen)
    : LastGen_(last_gen) {
  Units_.assign(static_cast<size_t>(num_class) + 1, {});
  Lo_.assign(static_cast<size_t>(units.NumUnits) + 1, 0);
  Hi_.assign(static_cast<size_t>(units.NumUnits) + 1, -1);
  for (int32_t u = 1; u <= units.NumUnits; ++u) {
    const int32_t lo = std::max(units.ClassWin(u, 1), 0);
    const int32_t hi = std::min(units.ClassWin(u, 2), num_class);
    Lo_[static_cast<size_t>(u)] = lo;
    Hi_[static_cast<size_t>(u)] = hi;
    for (int32_t k = lo; k <= hi; ++k) Units_[static_cast<size_t>(k)].push_back(u);
  }
  for (int32_t k = 0; k <= num_class; ++k) {
    if (!Units_[static_cast<size_t>(k)].empty()) Active_.push_back(k);
  }
  Seconds_.assign(static_cast<size_t>(num_class) + 1, 0.0);
}

double ClassSchedule::Cost(int32_t two_n, int32_t k) const {
  if (Timed_) return Seconds_[static_cast<size_t>(k)];
  const double units = static_cast<double>(Units_[static_cast<size_t>(k)].size());
  return (two_n + 1.0) + units * kUnitRowsPerGeneration * LastGen_;
}

std::vector<int32_t> ClassSchedule::CostliestFirst(std::vector<int32_t> classes, int32_t two_n,
                                                   std::vector<double>& cost) const {
  cost.assign(Units_.size(), 0.0);
  for (int32_t k : classes) cost[static_cast<size_t>(k)] = Cost(two_n, k);
  std::stable_sort(classes.begin(), classes.end(), [&](int32_t a, int32_t b) {
    return cost[static_cast<size_t>(a)] > cost[static_cast<size_t>(b)];
  });
  return classes;
}

std::vector<int32_t> ClassSchedule::ClassesOfRank(int32_t two_n, int32_t rank,
                                                  int32_t procs) const {
  // The costliest classes first, each to the process with the least cost
  // so far (the lowest rank among equals).
  std::vector<double> cost, load(static_cast<size_t>(procs), 0.0);
  std::vector<int32_t> mine;
  for (int32_t k : CostliestFirst(Active_, two_n, cost)) {
    const size_t r = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    load[r] += cost[static_cast<size_t>(k)];
    if (static_cast<int32_t>(r) == rank) mine.push_back(k);
  }
  std::sort(mine.begin(), mine.end());
  return mine;
}

ClassSchedule::Mode ClassSchedule::ChooseMode(int32_t threads, int32_t two_n, size_t mine) {
  if (threads < 2) return Mode::kOneThread;
  if (two_n <= kSideBySideTwoN &&
      mine >= static_cast<size_t>(kSideClassesPerThread) * static_cast<size_t>(threads)) {
    return Mode::kSideBySide;
  }
  return Mode::kShared;
}

void ClassSchedule::RecordSeconds(const double* seconds) {
  bool timed = true;
  for (int32_t k : Active_) {
    const double t = seconds[k];
    Seconds_[static_cast<size_t>(k)] = t;
    timed = timed && t > 0.0;
  }
  Timed_ = timed;
}
