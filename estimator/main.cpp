#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "estimator_main.h"

namespace {
// The OpenMP run time fixes how idle threads wait when it is loaded, from
// the environment. Spinning threads take the cores that another run, or
// another process of an MPI job, on the same machine needs, and cost a run
// alone almost nothing when they sleep instead: so a run whose environment
// does not choose starts itself afresh with the threads sleeping.
//
// This happens before any library is set up (a pre-initialisation function
// of the program): later, a run time asked to place its threads
// (OMP_PROC_BIND, OMP_PLACES, GOMP_CPU_AFFINITY) has already bound this
// thread to the first place, and the program started afresh would keep that
// one place for all its threads. The C library is not set up yet either, so
// the environment is read and extended from the array the loader passes.

bool IsSet(char** envp, const char* name) {
  const std::size_t n = std::strlen(name);
  for (char** e = envp; *e != nullptr; ++e) {
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return true;
  }
  return false;
}

char kSleeping[] = "OMP_WAIT_POLICY=passive";
constexpr std::size_t kMaxEnvironment = 4096;
char* restarted_environment[kMaxEnvironment + 2];

void ChooseSleepingThreads(int, char** argv, char** envp) {
  if (argv == nullptr || envp == nullptr) return;
  if (IsSet(envp, "OMP_WAIT_POLICY") || IsSet(envp, "GOMP_SPINCOUNT")) return;
  std::size_t n = 0;
  for (; envp[n] != nullptr; ++n) {
    if (n == kMaxEnvironment) return;  // left with the run time's own waiting
    restarted_environment[n] = envp[n];
  }
  restarted_environment[n] = kSleeping;
  restarted_environment[n + 1] = nullptr;
  // The running file itself, through the system: never a path from the
  // environment or the command line, and still this program when its file
  // has since been deleted or replaced. On failure the run carries on with
  // the run time's own waiting.
  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (self < 0) return;
  fexecve(self, argv, restarted_environment);
  close(self);
}

__attribute__((section(".preinit_array"), used)) void (*const choose_sleeping_threads)(
    int, char**, char**) = ChooseSleepingThreads;
}  // namespace

int main(int argc, char** argv) { return EstimatorMain(argc, argv); }
