#pragma once
// The objective FUNC: the scaled, penalised negative log-likelihood of a
// parameter pair (2Ne, m) over all allele units, with its evaluation cache,
// the tables that depend on 2N, the prior of the copy number, the class
// loop, the work of this process and the combination over processes.
#include <cstdint>
#include <memory>
#include <vector>

#include "class_schedule.h"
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
// units, are divided among the processes (ClassSchedule): each process
// builds the matrices of its classes only and writes every unit's share of
// each of them to its slot; the slots are summed over the processes (each
// slot has one writer, so the sum is exact), and each unit's shares are
// added in ascending class order. Otherwise each process takes a contiguous
// block of the units and writes their likelihoods to their slots, summed
// likewise. Either way the master then forms the objective from every
// unit's likelihood in unit order, as one process does, and every process
// takes the master's value: the objective is the same to the bit for every
// number of processes and threads.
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
  // or when some unit's likelihood vanished. A failed request for the
  // matrix writes its message and throws RunStop{1}, on this process alone
  // when the others' memory sufficed.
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
  using ClassMode = ClassSchedule::Mode;
  ClassMode LastClassMode() const { return LastMode_; }
  // The classes under migration: their units, times and division.
  const ClassSchedule& Classes() const { return Classes_; }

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
  double Combine(double two_ne) const;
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

  // Under migration: the classes, and each unit's shares, of the classes
  // k of its window (ClassSchedule::WindowLo..WindowHi) at
  // Shares[ShareSlot[j] + k].
  ClassSchedule Classes_;
  std::vector<int64_t> ShareSlot;
  std::vector<double> Shares;  // then each class's thread-seconds, from SecondsAt
  size_t SecondsAt = 0;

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
  std::vector<double> UnitLik;     // units 1..NumUnits, every one on the master once combined
  UnitLoopPlan Plan;
  std::vector<std::unique_ptr<SideWork>> Side;  // per thread, classes side by side
};
