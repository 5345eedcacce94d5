// Run under an MPI launcher with any number of processes. Every process
// evaluates the same pairs with the engine on all processes and with an
// engine of its own (one process) on the master's inputs: the objectives
// must be equal to the bit under every model, also where the processes'
// unit weights differ (every process takes the master's value). The memory
// check must leave every process with the smallest process's MaximumNe.
// Exit status 0 when all holds on every process.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "likelihood_engine.h"
#include "memory_check.h"
#include "mpi_test_main.h"

namespace {
// Units of n gene copies per sample with counts spread over 0..n/2.
std::vector<FocalRow> Units(int count, int32_t n) {
  std::vector<FocalRow> rows;
  for (int u = 0; u < count; ++u) {
    const int32_t x = (u * 37 + 5) % (n / 2 + 1);
    rows.push_back({{x, n}, {std::min(x + u % 3, n), n}, {std::max(x - 1, 0), n}});
  }
  return rows;
}

int Compare(ParallelContext& par, int32_t model, int32_t equilibrium, int units,
            int32_t threads) {
  EngineFixture f(model, {0, 3, 6}, Units(units, 60), 400);
  f.params.NumThread = threads;
  f.params.I_Equilibrium = equilibrium;
  f.source.FourNm = 4.0;
  if (model != 0) {
    std::vector<int32_t> lo;
    std::vector<std::vector<double>> dist;
    for (int u = 1; u <= units; ++u) {
      lo.push_back((u * 3) % 7);
      dist.push_back(u % 2 ? std::vector<double>{0.2, 0.5, 0.3} : std::vector<double>{0.6, 0.4});
    }
    f.SetClasses(10, lo, dist);
  }
  // The other processes weigh their units otherwise: a process that formed
  // the objective itself would part from the master.
  UnitTables weighed = f.units;
  for (double& w : weighed.UnitWeight) w *= 1.0 + 0.5 * par.MyRank;
  LikelihoodEngine all(f.params, f.alleles, weighed, f.source, f.lg, par, f.console);
  LikelihoodEngine one(f.params, f.alleles, f.units, f.source, f.lg, f.par, f.console);
  const ParamPair pairs[] = {{300.4, 0.05}, {121.0, 0.2}, {300.4, 0.05}, {1.5, 0.1},
                             {400.0, 0.0},  {57.0, 0.0}};
  int failures = 0;
  for (const ParamPair& p : pairs) {
    ParamPair a = p, b = p;
    const int32_t two_n = static_cast<int32_t>(std::round(p[0]));
    const double va = all.FUNC(a, 2, two_n);
    const double vb = one.FUNC(b, 2, two_n);
    if (!(va == vb)) {
      std::printf("rank %d model %d equilibrium %d units %d threads %d pair (%g, %g): "
                  "%.17g vs %.17g\n",
                  par.MyRank, model, equilibrium, units, threads, p[0], p[1], va, vb);
      ++failures;
    }
  }
  return failures;
}

// MaximumNe 100,000 under isolation with an allocation limit (in doubles)
// for each process: every process must end with the MaximumNe of a check
// alone with the smallest limit, wait as it does, and the master show its
// message.
int CompareMemory(ParallelContext& par, const std::vector<int64_t>& limit_of_rank) {
  auto check = [](ParallelContext& context, int64_t limit, Params& p, std::string& screen,
                  int& waits) {
    p.NumSmp = 2;
    p.SmplSize = {0, 50, 50};
    p.NGen = {0, 0, 10};
    p.MaxNe = 100000;
    p.TwoMaxNe = 200000;
    Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
    const MemoryProbe probe{[limit](int64_t count) { return count <= limit; },
                            [&waits](int32_t) { ++waits; }};
    MemoryCheck(p, ComputeGammaShift(p), probe, context, console);
  };
  const int64_t mine = limit_of_rank[static_cast<size_t>(par.MyRank)];
  const int64_t least = *std::min_element(limit_of_rank.begin(), limit_of_rank.end());
  Params together, alone;
  std::string screen, alone_screen;
  int waits = 0, alone_waits = 0;
  check(par, mine, together, screen, waits);
  ParallelContext single;
  check(single, least, alone, alone_screen, alone_waits);
  const bool ok = together.TwoMaxNe == alone.TwoMaxNe && together.MaxNe == alone.MaxNe &&
                  waits == alone_waits && (!par.IsMaster || screen == alone_screen);
  if (!ok) {
    std::printf("rank %d memory limit %lld: MaximumNe %d against %d alone, %d waits against %d\n",
                par.MyRank, static_cast<long long>(mine), together.MaxNe, alone.MaxNe, waits,
                alone_waits);
  }
  return ok ? 0 : 1;
}

int AllCases(ParallelContext& par) {
  int failures = 0;
  // One unit leaves later processes without units (isolation) or classes
  // (migration); 300 units spread over more classes than processes.
  for (int32_t model : {0, 1}) {
    for (int32_t equilibrium = 0; equilibrium <= model; ++equilibrium) {
      for (int units : {300, 7, 1}) {
        for (int32_t threads : {1, 2}) {
          failures += Compare(par, model, equilibrium, units, threads);
        }
      }
    }
  }
  // Allocation limits of the master and the others, then of the last
  // process: enough everywhere; too little on the last process only; too
  // little on the master and less on the last process.
  constexpr int64_t kAmple = std::numeric_limits<int64_t>::max();
  const struct { int64_t first, last; } limits[] = {
      {kAmple, kAmple}, {kAmple, 20000001}, {60000001, 20000001}};
  for (const auto& limit : limits) {
    std::vector<int64_t> of_rank(static_cast<size_t>(par.NProcs), limit.first);
    of_rank.back() = limit.last;
    failures += CompareMemory(par, of_rank);
  }
  return failures;
}
}  // namespace

int main() { return RunMpiTest(AllCases); }
