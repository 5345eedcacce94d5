#pragma once
// How the likelihood engine runs the source-frequency classes under
// migration with m > 0: which classes have units and which units each has,
// what each class costs, how the classes are divided among the processes
// and how a process runs its own.
#include <cstdint>
#include <vector>

#include "estimator_state.h"

class ClassSchedule {
 public:
  // How a process runs its classes: on one thread; the classes in turn,
  // the whole team on each; whole classes side by side, one per thread.
  enum class Mode { kNone, kOneThread, kShared, kSideBySide };

  ClassSchedule() = default;
  // Classes 0..num_class; a unit's window is its ClassWin clipped to them.
  // last_gen, the generations of a pass, weighs the units in the cost of a
  // class before the classes are timed.
  ClassSchedule(const UnitTables& units, int32_t num_class, int32_t last_gen);

  // The classes with units, ascending.
  const std::vector<int32_t>& Active() const { return Active_; }
  // The units whose window holds class k, ascending.
  const std::vector<int32_t>& UnitsOf(int32_t k) const { return Units_[static_cast<size_t>(k)]; }
  // Unit u's window of classes, WindowLo(u)..WindowHi(u) (empty when Hi < Lo).
  int32_t WindowLo(int32_t u) const { return Lo_[static_cast<size_t>(u)]; }
  int32_t WindowHi(int32_t u) const { return Hi_[static_cast<size_t>(u)]; }

  // The cost of class k at 2N: once every class with units has been timed,
  // its thread-seconds in the last timed evaluation; before, an estimate in
  // matrix rows (its 2N + 1 rows and, per unit, half a row a generation).
  double Cost(int32_t two_n, int32_t k) const;
  // `classes` ordered by falling cost (ties keep their order), with each
  // one's cost at cost[k].
  std::vector<int32_t> CostliestFirst(std::vector<int32_t> classes, int32_t two_n,
                                      std::vector<double>& cost) const;
  // The classes that process `rank` of `procs` computes at 2N, ascending:
  // every process computes the same division from the same costs.
  std::vector<int32_t> ClassesOfRank(int32_t two_n, int32_t rank, int32_t procs) const;
  // The mode for `mine` classes of a process with `threads` threads at 2N.
  static Mode ChooseMode(int32_t threads, int32_t two_n, size_t mine);

  // The thread-seconds of each class, seconds[k] for k = 0..num_class, in
  // one unit whatever the mode: a class run by the whole team counts its
  // wall time once per thread. The classes count as timed once every class
  // with units has a time above 0.
  void RecordSeconds(const double* seconds);
  bool Timed() const { return Timed_; }

 private:
  std::vector<std::vector<int32_t>> Units_;  // classes 0..num_class
  std::vector<int32_t> Lo_, Hi_;             // units 1..NumUnits
  std::vector<int32_t> Active_;
  std::vector<double> Seconds_;
  int32_t LastGen_ = 0;
  bool Timed_ = false;
};
