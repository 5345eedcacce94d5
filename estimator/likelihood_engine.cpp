#include "likelihood_engine.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>

#include "exp_format.h"
#include "failure_report.h"
#include "fixed_format.h"
#include "int_text.h"
#include "log_gamma.h"
#include "run_stop.h"
#include "transition_cells.h"
#include "wall_clock.h"

namespace {
// Up to this many polymorphic loci the objective is not scaled; above, it
// is divided by NumPolyLoci^0.35 - 7.8 (about 1.01 at 501 loci). The power
// and the shift are single-precision constants: the values used are their
// single-precision roundings, 0.3499999940395355 and 7.800000190734863,
// in the double computation.
constexpr int32_t kUnscaledLoci = 500;
constexpr float kScalePower = 0.35f;
constexpr float kScaleShift = 7.8f;

double ObjectiveScale(int32_t num_poly_loci) {
  if (num_poly_loci <= kUnscaledLoci) return 1.0;
  return std::pow(static_cast<double>(num_poly_loci), static_cast<double>(kScalePower)) -
         static_cast<double>(kScaleShift);
}

// The work estimate of a unit, 2Ne times the number of generations to the
// power 0.75, with the power taken in single precision.
constexpr float kWorkPower = 0.75f;

int32_t RoundToInt32(double v) {
  const double r = std::round(v);
  if (!(r > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (r > 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}
}  // namespace

// What a thread needs to run whole classes alone.
struct LikelihoodEngine::SideWork {
  TransitionMatrix Matrix;
  GtransState Gtrans;
  std::vector<double> Prior;
  UnitLoopPlan Plan;
};

// The settings of one computed evaluation.
struct LikelihoodEngine::Evaluation {
  int32_t TwoN;
  double M;
  bool Verbose;
  int32_t WorkEstimate;
  bool Equilibrium;
  double Gl;                  // LogGammaSeries(FourNm) under the equilibrium option
  std::vector<int32_t> Mine;  // under migration: this process's classes, ascending
};

LikelihoodEngine::LikelihoodEngine(const Params& params, const AlleleTables& alleles,
                                   const UnitTables& units, const SourceDistribution& source,
                                   const LogGammaTable& lg, ParallelContext& par,
                                   Console& console)
    : P(params),
      Units(units),
      Source(source),
      Lg(lg),
      Par(par),
      Out(console),
      ObjScale_(ObjectiveScale(alleles.NumPolyLoci)),
      Schedule(MakeSampleSchedule(params)) {
  // This process's contiguous block of the units; the first n mod P
  // processes take one more.
  const int32_t n = Units.NumUnits, procs = Par.NProcs, rank = Par.MyRank;
  const int32_t size = n / procs + (rank < n % procs ? 1 : 0);
  const int32_t first = rank * (n / procs) + std::min(rank, n % procs) + 1;
  UntestedAllocation([&] {
    for (int32_t u = first; u < first + size; ++u) OwnUnits.push_back(u);
    SampLogC = IndexTable<double>(1, std::max(n, 1), 1, std::max(P.NumSmp, 1));
  });
  if (P.Model == 0 || Source.NumClass < 0) return;
  // The class schedule and the share slots, unit after unit.
  const int32_t num_class = Source.NumClass;
  UntestedAllocation([&] {
    Classes_ = ClassSchedule(Units, num_class, Schedule.LastGen);
    ShareSlot.assign(static_cast<size_t>(n) + 1, 0);
    int64_t slots = 0;
    for (int32_t u = 1; u <= n; ++u) {
      const int32_t lo = Classes_.WindowLo(u);
      const int32_t hi = Classes_.WindowHi(u);
      ShareSlot[u] = slots - lo;
      if (hi < lo) continue;
      slots += hi - lo + 1;
    }
    // The classes' times follow the shares, so that one sum over the
    // processes brings both.
    SecondsAt = slots;
    Shares.resize(static_cast<size_t>(slots + num_class + 1));
  });
}

LikelihoodEngine::~LikelihoodEngine() = default;

void LikelihoodEngine::ClearCache() { EvalCount_ = 0; }

Objective LikelihoodEngine::AsObjective() {
  return [this](ParamPair& x, int n, int32_t two_n) { return FUNC(x, n, two_n); };
}

void LikelihoodEngine::Refresh(int32_t two_n, double m) {
  InvTwoN_ = 1.0 / two_n;
  const int32_t num_units = Units.NumUnits;
  UntestedAllocation([&] {
    const size_t top = static_cast<size_t>(two_n) + 1;
    if (LogInt.size() < top) {
      size_t i = std::max<size_t>(LogInt.size(), 1);
      LogInt.resize(top, 0.0);
      for (; i < top; ++i) LogInt[i] = Lg[static_cast<int32_t>(i)] - Lg[static_cast<int32_t>(i) - 1];
    }
  });
  const double log_two_n = Lg[two_n] - Lg[two_n - 1];
  for (int32_t j = 1; j <= num_units; ++j) {
    for (int32_t s = 1; s <= P.NumSmp; ++s) {
      const int32_t n = Units.GeneCount(j, s);
      SampLogC(j, s) = Lg[n] - n * log_two_n;
    }
  }
  Matrix_.TransCap = TransCellEstimate(two_n, P.Model, m, Lg);
  ++RefreshCount_;
}

void LikelihoodEngine::ReserveMatrix(TransitionMatrix& matrix, int32_t two_n) {
  if (!matrix.Reserve(two_n)) {
    WriteTooLargeNeMessage(Out.master, 2);
    throw RunStop{1};
  }
}

void LikelihoodEngine::EnlargementFailed() {
  WriteTooLargeNeMessage(Out.master, 1);
  throw RunStop{1};
}

void LikelihoodEngine::PrepareWork(int32_t two_n) {
  const size_t states = ForwardLength(two_n);
  const size_t threads = static_cast<size_t>(std::max(P.NumThread, 1));
  UntestedAllocation([&] {
    if (Work.size() < threads) Work.resize(threads);
    if (Prior.size() < states) Prior.resize(states);
    UnitLik.assign(static_cast<size_t>(Units.NumUnits) + 1, 0.0);
  });
}

// The prior of class k: uniform, or under the equilibrium option the Beta
// distribution of the class's source frequency.
void LikelihoodEngine::ClassPrior(const Evaluation& e, int32_t k,
                                  std::vector<double>& prior_table) const {
  const int32_t two_n = e.TwoN;
  double* prior = prior_table.data();
  if (!e.Equilibrium) {
    const double p = 1.0 / (two_n + 1);
    std::fill(prior, prior + two_n + 1, p);
    return;
  }
  std::fill(prior, prior + two_n + 1, 0.0);
  if (k == 0) {
    prior[0] = 1.0;
    return;
  }
  if (k == Source.NumClass) {
    prior[two_n] = 1.0;
    return;
  }
  // Beta(a, b) in the source frequency q: the end states take the mass
  // below eps and above 1 - eps, an inner state the density times eps.
  const double gl = e.Gl;
  const double q = static_cast<double>(k) / Source.NumClass;
  const double a = Source.FourNm * q;
  const double b = (1.0 - q) * Source.FourNm;
  const double eps = InvTwoN_;
  prior[0] = std::exp(gl - LogGammaSeries(a + 1.0) - LogGammaSeries(b)) * std::pow(eps, a);
  prior[two_n] = std::exp(gl - LogGammaSeries(a) - LogGammaSeries(b + 1.0)) * std::pow(eps, b);
  const double c = std::exp(gl - LogGammaSeries(a) - LogGammaSeries(b)) * eps;
  for (int32_t i = 1; i < two_n; ++i) {
    const double y = i * eps;
    prior[i] = std::pow(y, a - 1.0) * c * std::pow(1.0 - y, b - 1.0);
  }
  double sum = 0.0;
  for (int32_t i = 0; i <= two_n; ++i) sum += prior[i];
  const double scale = 1.0 / sum;
  for (int32_t i = 0; i <= two_n; ++i) prior[i] *= scale;
}

ForwardInputs LikelihoodEngine::Inputs(const Evaluation& e, int32_t k,
                                       const std::vector<double>& prior,
                                       const TransitionMatrix& matrix, int32_t threads) const {
  ForwardInputs in{e.TwoN,      e.M,      k,        P.Model,          prior,
                   matrix,      Units,    SampLogC, LogInt,           Lg,
                   &Source.SrcDist, Schedule, threads, e.Verbose,    e.WorkEstimate};
  if (e.M > 0.0) in.ShareSlot = ShareSlot.data();
  return in;
}

void LikelihoodEngine::TransMatrixLine(int32_t two_n) {
  Out.master.Partial("\rNe = " + IntToText(two_n / 2) + " Trans-Matrix...");
}

void LikelihoodEngine::ClosingLine(int32_t two_n, double m, double v, int32_t t0) {
  std::string line = "\rNe = " + IntToText(two_n / 2);
  if (P.Model != 0) line += "  m = " + FormatFixed(m, 8, 4);
  line += "  Log(L) = " + FormatExponent(-v, 18, 10);
  line += "  TimeTaken(S) = " + IntToText(WallSeconds() - t0);
  Out.master.Record(line);
}

// Isolation, or m <= 0 under migration: one pass over this process's block
// of the units, with class 0's matrix.
void LikelihoodEngine::UnitBlockPass(const Evaluation& e) {
  const int32_t two_n = e.TwoN, threads = std::max(P.NumThread, 1);
  const bool any = !OwnUnits.empty();
  ReserveMatrix(Matrix_, two_n);
  const GtransInputs gin{Lg, Source.NumClass, threads};
  const ForwardInputs in = Inputs(e, 0, Prior, Matrix_, threads);
  if (threads < 2) {
    if (e.Verbose) TransMatrixLine(two_n);
    if (!any) return;
    ClassPrior(e, 0, Prior);
    GTRANS(two_n, InvTwoN_, e.M, 0, Matrix_, Gtrans, gin, Out.master);
    FuncUnitLoop(in, OwnUnits, UnitLik, Work, Out.master);
    return;
  }
  // One region: the prior and the plan while the matrix is built, then the
  // units; the build's barrier and the loop's.
  if (any) GtransPrepare(two_n, InvTwoN_, e.M, 0, Gtrans, gin);
  bool built = true;
#pragma omp parallel num_threads(threads)
  {
    if (omp_get_thread_num() == 0 && e.Verbose) TransMatrixLine(two_n);
    if (any) {
#pragma omp single nowait
      {
        ClassPrior(e, 0, Prior);
        PlanUnitLoop(in, OwnUnits, Plan);
      }
      if (GtransInRegion(two_n, InvTwoN_, e.M, 0, Matrix_, Gtrans, gin)) {
        UnitLoopShare(in, OwnUnits, Plan, UnitLik, Work, Out.master);
      } else if (omp_get_thread_num() == 0) {
        built = false;
      }
    }
  }
  if (!built) EnlargementFailed();
}

// Under migration with m > 0: this process's classes, each unit's shares in
// its slots, the slots summed over the processes, then on the master every
// unit's likelihood as its shares added in ascending class order.
void LikelihoodEngine::ClassPasses(const Evaluation& e) {
  const int32_t threads = std::max(P.NumThread, 1);
  std::fill(Shares.begin(), Shares.end(), 0.0);
  LastMode_ = ClassSchedule::ChooseMode(threads, e.TwoN, e.Mine.size());
  switch (LastMode_) {
    case ClassMode::kOneThread:
      ClassesOneThread(e);
      break;
    case ClassMode::kSideBySide:
      ClassesSideBySide(e, threads);
      break;
    default:
      ClassesShared(e, threads);
      break;
  }
  if (Par.NProcs > 1) Par.AllReduceSum(Shares);
  // Every class's time, now on every process alike (each has one writer,
  // so the sums are exact): the next evaluation divides and orders the
  // classes by them. Only the division follows the clock; each unit's
  // likelihood is the same for every division.
  Classes_.RecordSeconds(Shares.data() + SecondsAt);
  if (!Par.IsMaster) return;
  for (int32_t u = 1; u <= Units.NumUnits; ++u) {
    double lik = 0.0;
    const double* share = Shares.data() + ShareSlot[static_cast<size_t>(u)];
    for (int32_t k = Classes_.WindowLo(u); k <= Classes_.WindowHi(u); ++k) lik = lik + share[k];
    UnitLik[static_cast<size_t>(u)] = lik;
  }
}

// Every class with units in ascending order, its line on the master, and the
// work of this process's classes.
void LikelihoodEngine::ClassesOneThread(const Evaluation& e) {
  const int32_t two_n = e.TwoN;
  ReserveMatrix(Matrix_, two_n);
  const GtransInputs gin{Lg, Source.NumClass, 1};
  size_t next = 0;
  for (int32_t k : Classes_.Active()) {
    if (e.Verbose) TransMatrixLine(two_n);
    if (next == e.Mine.size() || e.Mine[next] != k) continue;
    ++next;
    const double t0 = omp_get_wtime();
    ClassPrior(e, k, Prior);
    GTRANS(two_n, InvTwoN_, e.M, k, Matrix_, Gtrans, gin, Out.master);
    FuncUnitLoop(Inputs(e, k, Prior, Matrix_, 1), Classes_.UnitsOf(k), Shares, Work, Out.master);
    Shares[SecondsAt + static_cast<size_t>(k)] = omp_get_wtime() - t0;
  }
}

// The classes in turn in one region, all threads on each: while the matrix
// of a class is built, one thread makes its prior and plan; while its units
// run, one thread prepares the next class's table. Two barriers a class,
// the build's and the unit loop's. A class's time is the team's: its wall
// time once per thread.
void LikelihoodEngine::ClassesShared(const Evaluation& e, int32_t threads) {
  const int32_t two_n = e.TwoN;
  ReserveMatrix(Matrix_, two_n);
  const GtransInputs gin{Lg, Source.NumClass, threads};
  const std::vector<int32_t>& mine = e.Mine;
  if (!mine.empty()) GtransPrepare(two_n, InvTwoN_, e.M, mine[0], Gtrans, gin);
  bool built = true;
#pragma omp parallel num_threads(threads)
  {
    const int thread = omp_get_thread_num();
    const int team = omp_get_num_threads();
    size_t next = 0;
    for (int32_t k : Classes_.Active()) {
      if (thread == 0 && e.Verbose) TransMatrixLine(two_n);
      if (next == mine.size() || mine[next] != k) continue;
      ++next;
      const double t0 = thread == 0 ? omp_get_wtime() : 0.0;
      const std::vector<int32_t>& units = Classes_.UnitsOf(k);
      const ForwardInputs in = Inputs(e, k, Prior, Matrix_, threads);
#pragma omp single nowait
      {
        ClassPrior(e, k, Prior);
        PlanUnitLoop(in, units, Plan);
      }
      if (!GtransInRegion(two_n, InvTwoN_, e.M, k, Matrix_, Gtrans, gin)) {
        if (thread == 0) built = false;
        break;
      }
      if (next < mine.size()) {
#pragma omp single nowait
        GtransPrepare(two_n, InvTwoN_, e.M, mine[next], Gtrans, gin);
      }
      UnitLoopShare(in, units, Plan, Shares, Work, Out.master);
      if (thread == 0) Shares[SecondsAt + static_cast<size_t>(k)] = (omp_get_wtime() - t0) * team;
    }
  }
  if (!built) EnlargementFailed();
}

// Whole classes side by side, the costliest first: each thread builds the
// matrix of the class it takes alone, into its own, and runs the class's
// units. The lines of all classes come first, in class order.
void LikelihoodEngine::ClassesSideBySide(const Evaluation& e, int32_t threads) {
  const int32_t two_n = e.TwoN;
  const size_t states = ForwardLength(two_n);
  UntestedAllocation([&] {
    while (Side.size() < static_cast<size_t>(threads)) Side.push_back(std::make_unique<SideWork>());
    for (int32_t t = 0; t < threads; ++t) {
      if (Side[t]->Prior.size() < states) Side[t]->Prior.resize(states);
    }
  });
  for (int32_t t = 0; t < threads; ++t) {
    Side[t]->Matrix.TransCap = Matrix_.TransCap;
    ReserveMatrix(Side[t]->Matrix, two_n);
  }
  std::vector<double> cost;
  const std::vector<int32_t> order = Classes_.CostliestFirst(e.Mine, two_n, cost);
  if (e.Verbose) {
    for (size_t c = 0; c < Classes_.Active().size(); ++c) TransMatrixLine(two_n);
  }
  const GtransInputs gin{Lg, Source.NumClass, 1};
  const int32_t n = static_cast<int32_t>(order.size());
  std::atomic<bool> failed{false};
#pragma omp parallel num_threads(threads)
  {
    const int thread = omp_get_thread_num();
    SideWork& w = *Side[static_cast<size_t>(thread)];
#pragma omp for schedule(dynamic, 1) nowait
    for (int32_t q = 0; q < n; ++q) {
      if (failed.load(std::memory_order_relaxed)) continue;
      const int32_t k = order[static_cast<size_t>(q)];
      const double t0 = omp_get_wtime();
      const std::vector<int32_t>& units = Classes_.UnitsOf(k);
      ClassPrior(e, k, w.Prior);
      if (!GtransAlone(two_n, InvTwoN_, e.M, k, w.Matrix, w.Gtrans, gin)) {
        failed.store(true, std::memory_order_relaxed);
        continue;
      }
      const ForwardInputs in = Inputs(e, k, w.Prior, w.Matrix, 1);
      PlanUnitLoop(in, units, w.Plan);
      UnitLoopAlone(in, units, w.Plan, Shares, Work[static_cast<size_t>(thread)], thread == 0,
                    Out.master);
      Shares[SecondsAt + static_cast<size_t>(k)] = omp_get_wtime() - t0;
    }
  }
  // The capacity one build after another would have left: the growth rule
  // raises a capacity step by step until it holds the largest build, so
  // the largest of the threads' capacities is that one.
  for (int32_t t = 0; t < threads; ++t) {
    Matrix_.TransCap = std::max(Matrix_.TransCap, Side[t]->Matrix.TransCap);
  }
  if (failed.load()) EnlargementFailed();
}

// Every unit's likelihood in unit order, as one process holds them.
double LikelihoodEngine::Combine(double two_ne) const {
  // The penalty grows slowly with 2Ne (by about 1e-5 per gene copy while
  // 2Ne is small beside 10^7): it barely moves a minimum that the data
  // determine, and where the likelihood is flat in 2Ne, as it becomes for
  // large 2Ne, it makes the smaller 2Ne the better.
  double v = 100.0 * std::log(two_ne + 10000000.0);
  for (int32_t u = 1; u <= Units.NumUnits; ++u) {
    const double lik = UnitLik[static_cast<size_t>(u)];
    if (!(lik > 1e-300)) return kInvalidObjective;
    v = v - Units.UnitWeight[static_cast<size_t>(u)] * std::log(lik);
  }
  return v / ObjScale_;
}

double LikelihoodEngine::FUNC(ParamPair& x, int /*n*/, int32_t two_n) {
  const bool verbose = (P.Monitor > 1 && two_n > 5000) || P.Monitor > 2;
  const int32_t t0 = verbose ? WallSeconds() : 0;
  if (P.Model == 0) x[1] = 0.0;
  const double m = x[1];
  // Written so that a NaN is out of bounds too.
  if (!(x[0] >= 2.0 && x[0] <= static_cast<double>(P.TwoMaxNe) && m >= 0.0 && m <= 1.0)) {
    return kInvalidObjective;
  }
  const float gens = std::pow(static_cast<float>(Schedule.LastGen), kWorkPower);
  const int32_t work_estimate = RoundToInt32(x[0] * static_cast<double>(gens));
  const int32_t m1000 = RoundToInt32(1000.0 * m);
  for (int32_t e = 1; e <= EvalCount_; ++e) {
    if (EvalTwoN[e] == two_n && EvalM1000[e] == m1000) return EvalObj[e];
  }

  if (two_n != EvalTwoN[static_cast<size_t>(EvalCount_)]) Refresh(two_n, m);
  PrepareWork(two_n);
  Evaluation e{two_n, m, verbose, work_estimate, false, 0.0, {}};
  e.Equilibrium = P.Model != 0 && P.I_Equilibrium != 0;
  if (e.Equilibrium) e.Gl = LogGammaSeries(Source.FourNm);

  if (m > 0.0) {
    e.Mine = Par.NProcs > 1 ? Classes_.ClassesOfRank(two_n, Par.MyRank, Par.NProcs)
                            : Classes_.Active();
    ClassPasses(e);
  } else {
    UnitBlockPass(e);
    // Each unit has one writer, so the sum is exact.
    if (Par.NProcs > 1) Par.AllReduceSum(UnitLik);
  }
  // The master's objective is every process's: a process whose C library
  // takes another variant of log could otherwise part from the others.
  double v = Par.IsMaster ? Combine(x[0]) : 0.0;
  if (Par.NProcs > 1) v = Par.FromMaster(v);

  UntestedAllocation([&] {
    ++EvalCount_;
    const size_t slots = static_cast<size_t>(EvalCount_) + 1;
    EvalTwoN.resize(slots);
    EvalM1000.resize(slots);
    EvalObj.resize(slots);
  });
  EvalTwoN[static_cast<size_t>(EvalCount_)] = two_n;
  EvalM1000[static_cast<size_t>(EvalCount_)] = m1000;
  EvalObj[static_cast<size_t>(EvalCount_)] = v;
  if (verbose) ClosingLine(two_n, m, v, t0);
  return v;
}
