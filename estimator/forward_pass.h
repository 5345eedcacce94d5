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

// When the pass meets the focal samples: AtGen[t] lists the samples s >= 2
// taken t generations after the first, in ascending s; the pass runs
// LastGen generations. Samples sharing a generation are combined, one
// after the other; a sample at a negative generation is never met.
struct SampleSchedule {
  int32_t LastGen = 0;
  std::vector<std::vector<int32_t>> AtGen;  // generations 0..LastGen
};

// LastGen is the larger of NGen(NumSmp) and every later sample's generation
// (NGen(NumSmp) itself for increasing generations), and at least 0.
SampleSchedule MakeSampleSchedule(const Params& params);

// One thread's forward values: Fwd1 after an emission, Fwd2 after a
// transition, copy numbers 0..2N and up to the end of the last tile.
struct ForwardWork {
  std::vector<double> Fwd1, Fwd2;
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
};

// The likelihood of `unit` into lik; false when the first sample leaves no
// value above 1.1e-200 and the unit is skipped. work must hold
// ForwardLength(2N) values per column.
bool UnitForward(const ForwardInputs& in, int32_t unit, ForwardWork& work, double& lik);

// One class's pass over `units` (this process's share): sets UnitLik[j]
// (m <= 0) or adds SrcDist(j, K) times the likelihood (m > 0); skipped
// units keep their entry. Runs on NumThread threads, one unit at a time,
// with work[t] for thread t. Thread 0 writes the progress lines on `master`.
void FuncUnitLoop(const ForwardInputs& in, const std::vector<int32_t>& units,
                  std::vector<double>& UnitLik, std::vector<ForwardWork>& work, Channel& master);
