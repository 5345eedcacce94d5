#pragma once
// The objective FUNC: the scaled, penalised negative log-likelihood of a
// parameter pair (2Ne, m) over all allele units, with its evaluation cache,
// the tables that depend on 2N, the prior of the copy number, the class
// loop, the share of units of this process and the sum over processes.
#include <cstdint>
#include <vector>

#include "estimator_state.h"
#include "forward_pass.h"
#include "log_gamma.h"
#include "objective.h"
#include "parallel_context.h"
#include "transition_matrix.h"

// Built once the units, the source distribution and 4Nm are final, and kept
// for the whole search; the references must outlive it. A new engine's
// evaluation cache is empty.
class LikelihoodEngine {
 public:
  // alleles is read here only, for the number of polymorphic loci that sets
  // the objective's scale.
  LikelihoodEngine(const Params& params, const AlleleTables& alleles, const UnitTables& units,
                   const SourceDistribution& source, const LogGammaTable& lg,
                   ParallelContext& par, Console& console);

  // The objective at x (x[1] set to 0 under the isolation model); two_n is
  // x[0] rounded, n is not used. kInvalidObjective for a pair out of bounds
  // or when some unit's likelihood vanished on this process (the sum over
  // processes keeps it above kInvalidThreshold). A failed request for the
  // matrix writes its message and throws RunStop{1}.
  double FUNC(ParamPair& x, int n, int32_t two_n);
  // Empties the cache (EvalCount = 0): the next evaluation of every pair is
  // computed afresh.
  void ClearCache();
  // FUNC bound to this engine.
  Objective AsObjective();

  // Evaluations recorded in the cache.
  int32_t EvalCount() const { return EvalCount_; }
  // The objective's divisor, from the number of polymorphic loci.
  double ObjScale() const { return ObjScale_; }
  // The tables of the 2N of the last computed evaluation, and how often
  // they were rebuilt for a new 2N.
  double InvTwoN() const { return InvTwoN_; }
  const TransitionMatrix& Matrix() const { return Matrix_; }
  int32_t RefreshCount() const { return RefreshCount_; }

 private:
  // The tests set the kept matrix capacity directly.
  friend struct LikelihoodEngineTestAccess;

  void Refresh(int32_t two_n, double m);
  void PrepareWork(int32_t two_n);
  void UniformPrior(int32_t two_n);
  void EquilibriumPrior(int32_t two_n, int32_t k, double gl);
  void ClosingLine(int32_t two_n, double m, double v, int32_t t0);

  const Params& P;
  const UnitTables& Units;
  const SourceDistribution& Source;
  const LogGammaTable& Lg;
  ParallelContext& Par;
  Console& Out;
  const double ObjScale_;
  const SampleSchedule Schedule;
  std::vector<int32_t> OwnUnits;   // this process's block of the units

  // The cache: slot 0 holds only EvalTwoN(0) = -1, the 2N of no evaluation;
  // evaluations from slot 1 on, as many as are computed.
  int32_t EvalCount_ = 0;
  std::vector<int32_t> EvalTwoN{-1};
  std::vector<int32_t> EvalM1000{0};
  std::vector<double> EvalObj{0.0};

  // The tables of the 2N of the last computed evaluation.
  double InvTwoN_ = 0.0;
  IndexTable<double> SampLogC;   // (unit, focal sample)
  std::vector<double> LogInt;    // [i] = LogGamma(i) - LogGamma(i - 1)
  TransitionMatrix Matrix_;      // tiles, TransRow, TransCap
  int32_t RefreshCount_ = 0;

  // Work of one evaluation, kept to spare the allocations.
  GtransState Gtrans;
  std::vector<ForwardWork> Work;   // one per thread
  std::vector<double> Prior;       // copy numbers 0..2N
  std::vector<double> UnitLik;     // units 1..NumUnits
  std::vector<int32_t> UnitList;   // the block's units of the current class
};
