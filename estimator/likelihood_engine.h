#pragma once
// The objective FUNC: the scaled, penalised negative log-likelihood of a
// parameter pair (2Ne, m) over all allele units, with its evaluation cache,
// the tables that depend on 2N, the prior of the copy number, the class
// loop, the work of this process and the combination over processes.
#include <cstdint>
#include <memory>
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
//
// Under the migration model with m > 0 the source-frequency classes, not the
// units, are divided among the processes: each process builds the matrices
// of its classes only and writes every unit's share of each of them to its
// slot; the slots are summed over the processes (each slot has one writer,
// so the sum is exact), and every process then adds each unit's shares in
// ascending class order and computes the whole objective, which is thus the
// same for every process count. Otherwise each process takes a contiguous
// block of the units, and the processes' parts of the objective are summed.
//
// Within a process one parallel region serves an evaluation. Under
// migration with small matrices and enough classes, whole classes run side
// by side, each thread building its class's matrix into one of its own;
// otherwise the classes follow one another and the threads share each
// class's build and its units.
class LikelihoodEngine {
 public:
  // alleles is read here only, for the number of polymorphic loci that sets
  // the objective's scale.
  LikelihoodEngine(const Params& params, const AlleleTables& alleles, const UnitTables& units,
                   const SourceDistribution& source, const LogGammaTable& lg,
                   ParallelContext& par, Console& console);
  ~LikelihoodEngine();

  // The objective at x (x[1] set to 0 under the isolation model); two_n is
  // x[0] rounded, n is not used. kInvalidObjective for a pair out of bounds
  // or when some unit's likelihood vanished (on this process, when the
  // units are divided; the sum over processes keeps it above
  // kInvalidThreshold). A failed request for the matrix writes its message
  // and throws RunStop{1}.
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
  // they were rebuilt for a new 2N. The matrix is the last one built in
  // the calling thread's region (its TransCap is kept for the 2N also when
  // the classes ran side by side).
  double InvTwoN() const { return InvTwoN_; }
  const TransitionMatrix& Matrix() const { return Matrix_; }
  int32_t RefreshCount() const { return RefreshCount_; }

  // How the last evaluation under migration with m > 0 ran its classes.
  enum class ClassMode { kNone, kOneThread, kShared, kSideBySide };
  ClassMode LastClassMode() const { return LastMode_; }
  // The classes that process `rank` of `procs` computes under migration at
  // 2N, in ascending order: every process computes the same division, by
  // the classes' times in the last evaluation once they are known.
  std::vector<int32_t> ClassesOfRank(int32_t two_n, int32_t rank, int32_t procs) const;

 private:
  // The tests set the kept matrix capacity directly.
  friend struct LikelihoodEngineTestAccess;
  struct SideWork;
  struct Evaluation;

  void Refresh(int32_t two_n, double m);
  void ReserveMatrix(TransitionMatrix& matrix, int32_t two_n);
  void PrepareWork(int32_t two_n);
  void ClassPrior(const Evaluation& e, int32_t k, std::vector<double>& prior) const;
  ForwardInputs Inputs(const Evaluation& e, int32_t k, const std::vector<double>& prior,
                       const TransitionMatrix& matrix, int32_t threads) const;
  void TransMatrixLine(int32_t two_n);
  [[noreturn]] void EnlargementFailed();
  void UnitBlockPass(const Evaluation& e);
  void ClassPasses(const Evaluation& e);
  void ClassesOneThread(const Evaluation& e);
  void ClassesShared(const Evaluation& e, int32_t threads);
  void ClassesSideBySide(const Evaluation& e, int32_t threads);
  double ClassCost(int32_t two_n, int32_t k) const;
  // `classes` ordered by falling cost (ties keep their order), with each
  // one's cost at cost[k].
  std::vector<int32_t> CostliestFirst(std::vector<int32_t> classes, int32_t two_n,
                                      std::vector<double>& cost) const;
  void ClosingLine(int32_t two_n, double m, double v, int32_t t0);

  const Params& P;
  const UnitTables& Units;
  const SourceDistribution& Source;
  const LogGammaTable& Lg;
  ParallelContext& Par;
  Console& Out;
  const double ObjScale_;
  const SampleSchedule Schedule;
  std::vector<int32_t> OwnUnits;  // this process's block of the units

  // Under migration: the units of each class 0..NumClass whose window holds
  // it, ascending; the classes that have units, ascending; and each unit's
  // shares, of classes WinLo[j]..WinHi[j] at Shares[ShareSlot[j] + k].
  std::vector<std::vector<int32_t>> ClassUnits;
  std::vector<int32_t> ActiveClasses;
  std::vector<int32_t> WinLo, WinHi;
  std::vector<int64_t> ShareSlot;
  std::vector<double> Shares;  // then each class's seconds, from SecondsAt
  size_t SecondsAt = 0;
  // Each class's wall seconds in the last evaluation with m > 0, over all
  // processes; Timed once every class with units has a time.
  std::vector<double> ClassSeconds;
  bool Timed = false;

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
  ClassMode LastMode_ = ClassMode::kNone;

  // Work of one evaluation, kept to spare the allocations.
  GtransState Gtrans;
  std::vector<ForwardWork> Work;   // one per thread
  std::vector<double> Prior;       // copy numbers 0..2N
  std::vector<double> UnitLik;     // units 1..NumUnits
  UnitLoopPlan Plan;
  std::vector<std::unique_ptr<SideWork>> Side;  // per thread, classes side by side
};
