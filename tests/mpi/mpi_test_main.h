#pragma once
// The frame of an MPI test program: MPI started, the body run on every
// process, the failures of all processes summed and counted by the master.
#include <cstdio>
#include <functional>
#include <string>

#include "parallel_context.h"

// Returns the exit status: 0 when no process failed.
inline int RunMpiTest(const std::function<int(ParallelContext&)>& body) {
  std::string screen;
  Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
  ParallelContext par;
  par.StartMpi(1, console);
  const double total = par.AllReduceSum(body(par));
  if (par.IsMaster) std::printf("%d processes, %g failures\n", par.NProcs, total);
  par.Finalize();
  return total == 0.0 ? 0 : 1;
}
