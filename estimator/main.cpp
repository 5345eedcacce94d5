#include <cstdlib>

#include "estimator_main.h"

namespace {
// Idle OpenMP threads sleep unless the environment chooses how they wait.
// Spinning threads take the cores that another run, or another process of
// an MPI job, on the same machine needs, and a run alone loses almost
// nothing when they sleep instead.
//
// The GNU run time is linked into the program and reads the environment in
// a constructor of default priority; this one, of a higher priority, runs
// before it and after the C library is set up. Nothing is started again, so
// a start through the dynamic loader or under valgrind, and the placement
// of the threads, stay as they are. (The LLVM run time reads the
// environment at the first parallel region, later still.)
__attribute__((constructor(101))) void ChooseSleepingThreads() {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  setenv("OMP_WAIT_POLICY", "passive", 0);
}
}  // namespace

int main(int argc, char** argv) { return EstimatorMain(argc, argv); }
