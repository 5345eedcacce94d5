#pragma once
#include <cstdint>
#include <vector>

#include "estimator_state.h"

// The first process whose values part from the master's, and the index of
// its first value that differs; rank -1 when every process agrees.
struct Disagreement {
  int32_t rank = -1;
  int32_t item = -1;
};

// MPI start-up, rank, process count, the barrier, the reductions, the
// broadcast, the stop and the shutdown, in one place; without MPI every
// call is the serial identity.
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
  // The smallest value over all processes.
  int32_t AllReduceMin(int32_t value);
  // The master's value, on every process.
  double FromMaster(double value);
  // Compares every process's `items` with the master's, in one broadcast
  // and one reduction; every process passes as many items and gets the
  // lowest rank that differs. Without other processes, none.
  Disagreement FirstDisagreement(const std::vector<uint64_t>& items);

  // At a stop that reached the top of the program: true when every process
  // of the job stops too, within `seconds`; false when this one stopped
  // alone and the others go on, or wait for it in a reduction. Without
  // other processes, true. Meets the others on a communicator of its own,
  // never on the one whose reductions they may be waiting in.
  bool AllStopped(double seconds);
  // Ends every process of the job with `status`.
  [[noreturn]] void Abort(int status);
  // Shuts MPI down when it was started.
  void Finalize();

 private:
  bool started_ = false;
  // The communicator of the stop, by its Fortran handle, which keeps the
  // MPI header out of this one.
  int stop_comm_ = 0;
};
