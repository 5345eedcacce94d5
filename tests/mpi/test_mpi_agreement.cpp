// Run under an MPI launcher with any number of processes. The processes
// compare their values with the master's: the first process that differs
// and its first differing value are found on every process, and the input
// checks stop every process together, the master naming that process.
// Exit status 0 when all holds on every process.
#include <cstdio>
#include <string>
#include <vector>

#include "estimator_fixture.h"
#include "input_agreement.h"
#include "mpi_test_main.h"

namespace {
int Expect(ParallelContext& par, bool holds, const std::string& what) {
  if (holds) return 0;
  std::printf("rank %d of %d: %s\n", par.MyRank, par.NProcs, what.c_str());
  return 1;
}

// `differ_at[r]` is the item that rank r changes, or -1.
int CompareItems(ParallelContext& par, const std::vector<int>& differ_at, int32_t rank,
                 int32_t item) {
  std::vector<uint64_t> items = {11, 12, 13, 14, 15, 16};
  const int mine = par.MyRank < static_cast<int>(differ_at.size()) ? differ_at[par.MyRank] : -1;
  if (mine >= 0) items[static_cast<size_t>(mine)] += 1000;
  const Disagreement d = par.FirstDisagreement(items);
  return Expect(par, d.rank == rank && d.item == item,
                "expected process " + std::to_string(rank) + " item " + std::to_string(item) +
                    ", got " + std::to_string(d.rank) + " item " + std::to_string(d.item));
}

// The last process reads another MaximumNe, then other genotypes.
int CheckStops(ParallelContext& par) {
  const bool last = par.MyRank == par.NProcs - 1 && par.NProcs > 1;
  const std::string who = "MPI process " + std::to_string(par.NProcs - 1) + " of " +
                          std::to_string(par.NProcs);
  Params p;
  p.Model = 1;
  p.MaxNe = last ? 150 : 1000;
  p.NumThread = par.MyRank + 1;  // free to differ
  p.NumSmp = 2;
  p.NGen = {0, 0, 4};
  p.SmplSize = {3, 3, 3};
  GenotypeStore store;
  store.Begin(5, 9);
  for (int j = 0; j < 9; ++j) store.AddRow()[3] = static_cast<int16_t>(last && j == 8 ? 2 : 1);

  int failures = 0;
  const CapturedRun params = CaptureRun([&](Console& c) { CheckParametersAgree(p, par, c); });
  const CapturedRun genotypes = CaptureRun([&](Console& c) { CheckGenotypesAgree(store, par, c); });
  if (par.NProcs == 1) {
    return Expect(par, params.status == -1 && genotypes.status == -1, "one process stopped");
  }
  const std::string params_text = "\r\n" + who + " read another MaximumNe than process 0!\r\n" +
                                  "Program stops!\r\n";
  const std::string genotypes_text =
      "\r\n\r\n" + who + " read other genotype data than process 0!\r\nProgram stops!\r\n";
  failures += Expect(par, params.status == 1 && genotypes.status == 1, "not stopped");
  failures += Expect(par, params.all.empty() && genotypes.all.empty(), "written by every process");
  // The channel a process other than the master writes to is disabled in
  // the program; here it shows what the process would have written.
  if (par.IsMaster) {
    failures += Expect(par, params.master == params_text, "parameters: " + params.master);
    failures += Expect(par, genotypes.master == genotypes_text, "genotypes: " + genotypes.master);
  }
  return failures;
}

int AllCases(ParallelContext& par) {
  const int32_t n = par.NProcs;
  int failures = 0;
  // Nobody differs; the last process differs (at item 3); process 1 at item
  // 5 and the last at item 0: the lowest rank is named, not the lowest item.
  failures += CompareItems(par, {}, -1, -1);
  std::vector<int> last_differs(static_cast<size_t>(n), -1);
  last_differs.back() = 3;
  failures += n > 1 ? CompareItems(par, last_differs, n - 1, 3) : 0;
  if (n > 2) {
    std::vector<int> two_differ(static_cast<size_t>(n), -1);
    two_differ[1] = 5;
    two_differ.back() = 0;
    failures += CompareItems(par, two_differ, 1, 5);
  }
  return failures + CheckStops(par);
}
}  // namespace

int main() { return RunMpiTest(AllCases); }
