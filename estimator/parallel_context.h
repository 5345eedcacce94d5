#pragma once
#include <cstdint>
#include <vector>

#include "estimator_state.h"

// MPI start-up, rank, process count, the barrier, the all-reduces and the
// shutdown, in one place; without MPI every call is the serial identity.
class ParallelContext {
 public:
  int32_t MyRank = 0;
  int32_t NProcs = 1;
  bool IsMaster = true;

  // Starts MPI when use_mpi is 1. A failed start writes its message on
  // `all` and throws RunStop.
  void StartMpi(int32_t use_mpi, Console& console);

  bool Started() const { return started_; }
  void Barrier();
  // The sum over all processes of one double.
  double AllReduceSum(double value);
  // Every entry replaced by its sum over all processes, on every process.
  void AllReduceSum(std::vector<double>& values);
  // Shuts MPI down when it was started.
  void Finalize();

 private:
  bool started_ = false;
};
