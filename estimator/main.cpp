#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "estimator_main.h"

namespace {
// The OpenMP run time fixes how idle threads wait when it is loaded, from
// the environment. Spinning threads take the cores that another run, or
// another process of an MPI job, on the same machine needs, and cost a run
// alone almost nothing when they sleep instead: so a run whose environment
// does not choose starts itself afresh with the threads sleeping. The
// program's own file is run, found through the system, never through the
// environment or the command line.
void ChooseSleepingThreads(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) {
    return;
  }
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  if (setenv("OMP_WAIT_POLICY", "passive", 0) != 0) return;
  execv(self, argv);
  // Not started afresh: carry on with the run time's own waiting.
  unsetenv("OMP_WAIT_POLICY");
}
}  // namespace

int main(int argc, char** argv) {
  ChooseSleepingThreads(argv);
  return EstimatorMain(argc, argv);
}
