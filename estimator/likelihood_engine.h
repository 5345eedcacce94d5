#pragma once
// The objective FUNC: the scaled, penalised negative log-likelihood of a
// parameter pair (2Ne, m) over all allele units, with its evaluation cache,
// the tables that depend on 2N, the prior of the copy number, the class
// loop, the share of units of this process and the sum over processes.
#include <cstdint>
#include <vector>

#include "estimator_state.h"
#include "forward_pass.h"
#include "objective.h"
#include "parallel_context.h"
#include "transition_matrix.h"

struct LikelihoodEngine {
  LikelihoodEngine(const Params& params, const AlleleTables& alleles, const UnitTables& units,
                   const SourceDistribution& source, const LogGammaTable& lg,
                   ParallelContext& par, Console& console);

  // The objective at x (x[1] set to 0 under the isolation model); two_n is
  // x[0] rounded, n is not used. 1e100 for a pair out of bounds, a value
  // above 1e99 when some unit's likelihood vanished. A failed request for
  // the matrix writes its message and throws RunStop{1}.
  double FUNC(ParamPair& x, int n, int32_t two_n);
  // Marks the cache as holding no evaluation (EvalTwoN(0) = -1).
  void MarkNoEvaluation();
  // Empties the cache (EvalCount = 0).
  void ClearCache();
  // FUNC bound to this engine.
  Objective AsObjective();

  int32_t EvalCount() const { return EvalCount_; }

  const Params& P;
  const AlleleTables& Alleles;  // NumPolyLoci
  const UnitTables& Units;
  const SourceDistribution& Source;
  const LogGammaTable& Lg;
  ParallelContext& Par;
  Console& Out;

  double ObjScale = -1.0;
  // The cache: slot 0 holds only EvalTwoN(0); evaluations from slot 1 on,
  // as many as are computed.
  std::vector<int32_t> EvalTwoN{-1};
  std::vector<int32_t> EvalM1000{0};
  std::vector<double> EvalObj{0.0};
  // The tables of the 2N of the last computed evaluation.
  double InvTwoN = 0.0;
  IndexTable<double> SampLogC;   // (unit, focal sample)
  std::vector<double> LogInt;    // [i] = LogGamma(i) - LogGamma(i - 1)
  TransitionMatrix Matrix;       // TransVal, TransRow, TransCap
  int32_t RefreshCount = 0;      // refreshes made, for the tests

 private:
  void Refresh(int32_t two_n, double m);
  void PrepareWork(int32_t two_n);
  void UniformPrior(int32_t two_n);
  void EquilibriumPrior(int32_t two_n, int32_t k, double gl);
  void ClosingLine(int32_t two_n, double m, double v, int32_t t0);

  int32_t EvalCount_ = 0;
  SampleSchedule Schedule;
  GtransState Gtrans;
  std::vector<ForwardWork> Work;   // one per thread
  std::vector<double> Prior;       // copy numbers 0..2N
  std::vector<double> UnitLik;     // units 1..NumUnits
  std::vector<int32_t> OwnUnits;   // this process's block of the units
  std::vector<int32_t> UnitList;   // the block's units of the current class
};
