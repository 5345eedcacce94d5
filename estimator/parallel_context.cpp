/*
 * Puts MPI behind one object so the estimator runs either alone or across processes. StartMpi must
 * come first, because every other call checks started_ and acts as the serial identity when MPI
 * was not started. The collective calls use MPI_COMM_WORLD, so every process must enter them in
 * the same order. The stop barrier instead uses a duplicate communicator, stored as a Fortran
 * handle and freed in Finalize before MPI_Finalize.
 */
#include "parallel_context.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "run_stop.h"

void ParallelContext::StartMpi(int32_t use_mpi, Console& console) {
  MyRank = 0;
  NProcs = 1;
  if (use_mpi != 1) {
    IsMaster = true;
    return;
  }
  if (MPI_Init(nullptr, nullptr) != MPI_SUCCESS) {
    console.all.Record("Error starting MPI program. Terminating.");
    throw RunStop{1};
  }
  started_ = true;
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  MyRank = rank;
  NProcs = size;
  IsMaster = (MyRank == 0);
  MPI_Comm stop = MPI_COMM_NULL;
  // With a duplicate, AllStopped's barrier can never be matched with a collective still pending on
  // MPI_COMM_WORLD.
  MPI_Comm_dup(MPI_COMM_WORLD, &stop);
  stop_comm_ = MPI_Comm_c2f(stop);
}

void ParallelContext::Barrier() {
  if (started_) MPI_Barrier(MPI_COMM_WORLD);
}

double ParallelContext::AllReduceSum(double value) {
  if (!started_) return value;
  double sum = 0.0;
  MPI_Allreduce(&value, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return sum;
}

void ParallelContext::AllReduceSum(std::vector<double>& values) {
  if (!started_) return;
  // In pieces that an int counts.
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t first = 0; first < values.size(); first += kPiece) {
    // The last piece is the remainder: 2^31 + 5 entries go as 2^30, 2^30 and 5.
    const int count = static_cast<int>(std::min(kPiece, values.size() - first));
    MPI_Allreduce(MPI_IN_PLACE, values.data() + first, count, MPI_DOUBLE, MPI_SUM,
                  MPI_COMM_WORLD);
  }
}

int32_t ParallelContext::AllReduceMin(int32_t value) {
  if (!started_) return value;
  int32_t least = value;
  MPI_Allreduce(&value, &least, 1, MPI_INT32_T, MPI_MIN, MPI_COMM_WORLD);
  return least;
}

double ParallelContext::FromMaster(double value) {
  if (started_) MPI_Bcast(&value, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  return value;
}

Disagreement ParallelContext::FirstDisagreement(const std::vector<uint64_t>& items) {
  if (!started_ || NProcs < 2) return {};
  // The broadcast overwrites this copy with the master's values, keeping items for the comparison.
  // Every process must pass the same size.
  std::vector<uint64_t> master = items;
  MPI_Bcast(master.data(), static_cast<int>(master.size()), MPI_UINT64_T, 0, MPI_COMM_WORLD);
  const auto at = std::mismatch(items.begin(), items.end(), master.begin()).first;
  // The lowest rank that differs, with its item: a process that agrees
  // offers NProcs, above every rank.
  struct {
    int rank;
    int item;
  } mine{NProcs, -1}, least{NProcs, -1};
  if (at != items.end()) mine = {MyRank, static_cast<int>(at - items.begin())};
  // MPI_MINLOC keeps the smallest rank together with its item. If ranks 2 and 3 differ at items 7
  // and 4, every process gets {2, 7}.
  MPI_Allreduce(&mine, &least, 1, MPI_2INT, MPI_MINLOC, MPI_COMM_WORLD);
  // Every process offered NProcs, so all of them agree.
  if (least.rank >= NProcs) return {};
  return {least.rank, least.item};
}

bool ParallelContext::AllStopped(double seconds) {
  if (!started_ || NProcs < 2) return true;
  // A barrier that can be given up: the others reach it only when they
  // stop too. Polled, since a blocking wait could not be bounded.
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Ibarrier(MPI_Comm_f2c(stop_comm_), &request);
  // The deadline uses the steady clock, so wall-clock changes cannot stretch or cut it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int done = 0;
  for (;;) {
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done != 0 || std::chrono::steady_clock::now() >= end) break;
    // Sleeps 10 ms between tests rather than spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done != 0;
}

void ParallelContext::Abort(int status) {
  if (started_) MPI_Abort(MPI_COMM_WORLD, status);
  // This line runs without MPI, or if MPI_Abort returns. It ends the process without destructors
  // or atexit handlers.
  std::_Exit(status);  // after MPI_Abort not reached
}

void ParallelContext::Finalize() {
  if (!started_) return;
  int initialized = 0;
  MPI_Initialized(&initialized);
  if (initialized) {
    MPI_Comm stop = MPI_Comm_f2c(stop_comm_);
    MPI_Comm_free(&stop);
    MPI_Finalize();
  }
  // Resetting the flag makes later calls act serially and makes a second Finalize do nothing.
  started_ = false;
}
