#pragma once
// The forward computation of one allele unit over the copy number 0..2N:
// the first sample's binomial weight on the prior, then one transition per
// generation through the banded matrix, weighting in each later sample at
// its generation. Every step works on a band around the current mode.
#include <cstdint>
#include <vector>

#include "estimator_state.h"
#include "log_gamma.h"
#include "record_output.h"
#include "transition_matrix.h"

// When the pass meets the focal samples: Gens lists, in ascending order, the
// generations (0 to LastGen) at which samples s >= 2 are taken, counted from
// the first sample, and Samples[g] the samples of Gens[g], in ascending s;
// the pass runs LastGen generations. Only generations with samples are held,
// so that a late last sample costs no room. Samples sharing a generation
// are combined, one after the other; a sample at a negative generation is
// never met.
struct SampleSchedule {
  int32_t LastGen = 0;
  std::vector<int32_t> Gens;
  std::vector<std::vector<int32_t>> Samples;

  // The samples taken at generation t, empty when none.
  const std::vector<int32_t>& At(int32_t t) const;
  // The first generation from 1 on with a sample; LastGen + 1 when none.
  int32_t FirstLater() const;
};

// LastGen is the larger of NGen(NumSmp) and every later sample's generation
// (NGen(NumSmp) itself for increasing generations), and at least 0.
SampleSchedule MakeSampleSchedule(const Params& params);

// One thread's forward values: Lanes holds the columns of the computations
// that the unit loop runs side by side (values after an emission and after
// a transition for each), ForwardLength(2N) values each, copy numbers 0..2N
// and up to the end of the last tile; the loop sizes it. MultiplyAdds
// counts the transition terms summed, for the benchmarks.
struct ForwardWork {
  std::vector<double> Lanes;
  int64_t MultiplyAdds = 0;
};

// The length each column needs for 2N.
inline size_t ForwardLength(int32_t two_n) {
  return static_cast<size_t>(two_n / kTileRows + 1) * kTileRows;
}

// What one pass of the unit loop reads; shared and read-only during it.
struct ForwardInputs {
  int32_t TwoN;
  double M;   // only its sign matters: m > 0 adds the class's share
  int32_t K;  // source class, 0 when m <= 0
  int32_t Model;
  const std::vector<double>& Prior;     // copy numbers 0..2N
  const TransitionMatrix& Matrix;
  const UnitTables& Units;              // AlleleCount, GeneCount by (unit, sample)
  const IndexTable<double>& SampLogC;   // (unit, focal sample)
  const std::vector<double>& LogInt;    // [i] = LogGamma(i) - LogGamma(i - 1)
  const LogGammaTable& Lg;
  const IndexTable<double>* SrcDist;    // (unit, class); read when m > 0
  const SampleSchedule& Schedule;
  int32_t NumThread;
  bool Verbose;
  int32_t WorkEstimate;
  // When set (m > 0 only): the loop writes the class's share of unit j,
  // SrcDist(j, K) times its likelihood, to entry ShareSlot[j] + K of the
  // output instead of adding it to entry j; a skipped unit writes nothing.
  const int64_t* ShareSlot = nullptr;
};

// The likelihood of `unit` into lik; false when the first sample leaves no
// value above 1.1e-200 and the unit is skipped. Sizes work.Lanes for two
// columns when it is shorter.
bool UnitForward(const ForwardInputs& in, int32_t unit, ForwardWork& work, double& lik);

// How one pass of the unit loop groups its units. Units whose first sample
// and samples at generation 0 agree in every count share every step up to
// the first later sample: one chain of computations serves them all. The
// chains, ordered by the start state of their first scan, run in batches
// of neighbours side by side, so that each matrix tile is read once for
// the whole batch. Every unit's values come out as its own pass gives them.
struct UnitLoopPlan {
  std::vector<int32_t> Units;       // the units, chain after chain
  std::vector<int32_t> ChainStart;  // chain c: Units[ChainStart[c]] .. before ChainStart[c + 1]
  std::vector<int32_t> BatchStart;  // batch b: chains BatchStart[b] .. before BatchStart[b + 1]
  std::vector<int32_t> BatchOrder;  // the batches in the order they are handed out
  int32_t SplitGen = 0;  // the first generation >= 1 with a sample; LastGen + 1 when none
  int32_t PerBatch = 0;  // chains per batch, the last batch perhaps fewer
  int32_t Columns = 0;   // the columns of ForwardWork::Lanes a batch uses
};

// The plan for `units` (this process's share, in list order).
void PlanUnitLoop(const ForwardInputs& in, const std::vector<int32_t>& units, UnitLoopPlan& plan);

// One thread's part of the pass: an orphaned worksharing loop over the
// batches (dynamic schedule, one batch at a time), to be called by every
// thread of an enclosing parallel region with one plan built for all of
// them, or by one thread alone. The loop ends with its barrier, so UnitLik
// is complete on return. Uses and sizes work[thread]; thread 0 writes the
// progress lines on `master`, naming the units in list order.
void UnitLoopShare(const ForwardInputs& in, const std::vector<int32_t>& units,
                   const UnitLoopPlan& plan, std::vector<double>& UnitLik,
                   std::vector<ForwardWork>& work, Channel& master);

// The whole pass of a plan in the calling thread alone, with `work`, inside
// a parallel region or outside one; no worksharing. Writes the progress
// lines on `master` when `progress` (the caller's thread 0), as thread 0 of
// UnitLoopShare does.
void UnitLoopAlone(const ForwardInputs& in, const std::vector<int32_t>& units,
                   const UnitLoopPlan& plan, std::vector<double>& UnitLik, ForwardWork& work,
                   bool progress, Channel& master);

// One class's pass over `units` (this process's share): sets UnitLik[j]
// (m <= 0) or adds SrcDist(j, K) times the likelihood (m > 0); skipped
// units keep their entry. Runs on NumThread threads with work[t] for
// thread t: the plan, then UnitLoopShare in a parallel region of its own,
// so it is called from outside any parallel region.
void FuncUnitLoop(const ForwardInputs& in, const std::vector<int32_t>& units,
                  std::vector<double>& UnitLik, std::vector<ForwardWork>& work, Channel& master);

// The kernels of the transition sums: 0 the widest this processor runs,
// 1 AVX-512, 2 AVX2, 3 plain C++. All give the same sums to the bit; the
// tests run each. False, and no change, when the processor lacks it. Not
// to be called while a pass runs.
bool SelectTransitionKernel(int kernel);
