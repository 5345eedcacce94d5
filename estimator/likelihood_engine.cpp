#include "likelihood_engine.h"

#include <algorithm>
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
    UnitList.reserve(OwnUnits.size());
    SampLogC = IndexTable<double>(1, std::max(n, 1), 1, std::max(P.NumSmp, 1));
  });
}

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

void LikelihoodEngine::PrepareWork(int32_t two_n) {
  const size_t states = ForwardLength(two_n);
  const size_t threads = static_cast<size_t>(std::max(P.NumThread, 1));
  UntestedAllocation([&] {
    if (Work.size() < threads) Work.resize(threads);
    for (ForwardWork& w : Work) {
      if (w.Fwd1.size() < states) w.Fwd1.resize(states);
      if (w.Fwd2.size() < states) w.Fwd2.resize(states);
    }
    if (Prior.size() < states) Prior.resize(states);
    UnitLik.assign(static_cast<size_t>(Units.NumUnits) + 1, 0.0);
  });
}

void LikelihoodEngine::UniformPrior(int32_t two_n) {
  const double p = 1.0 / (two_n + 1);
  std::fill(Prior.begin(), Prior.begin() + two_n + 1, p);
}

void LikelihoodEngine::EquilibriumPrior(int32_t two_n, int32_t k, double gl) {
  double* prior = Prior.data();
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

void LikelihoodEngine::ClosingLine(int32_t two_n, double m, double v, int32_t t0) {
  std::string line = "\rNe = " + IntToText(two_n / 2);
  if (P.Model != 0) line += "  m = " + FormatFixed(m, 8, 4);
  line += "  Log(L) = " + FormatExponent(-v, 18, 10);
  line += "  TimeTaken(S) = " + IntToText(WallSeconds() - t0);
  Out.master.Record(line);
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
  if (!Matrix_.Reserve(two_n)) {
    WriteTooLargeNeMessage(Out.master, 2);
    throw RunStop{1};
  }
  PrepareWork(two_n);

  const bool migration = m > 0.0;
  const bool equilibrium = P.Model != 0 && P.I_Equilibrium != 0;
  const double gl = equilibrium ? LogGammaSeries(Source.FourNm) : 0.0;
  if (!equilibrium) UniformPrior(two_n);
  const GtransInputs gtrans_in{Lg, Source.NumClass, P.NumThread};
  const ForwardInputs fwd_in{two_n,        m,         0,        P.Model,    Prior,
                             Matrix_,      Units,     SampLogC, LogInt,     Lg,
                             &Source.SrcDist, Schedule, P.NumThread, verbose, work_estimate};
  for (int32_t k = 0; k <= Source.NumClass; ++k) {
    if (migration) {
      UnitList.clear();
      for (int32_t u : OwnUnits) {
        if (Units.ClassWin(u, 1) <= k && k <= Units.ClassWin(u, 2)) UnitList.push_back(u);
      }
      if (UnitList.empty()) continue;
    } else {
      UnitList = OwnUnits;
    }
    if (verbose) Out.master.Partial("\rNe = " + IntToText(two_n / 2) + " Trans-Matrix...");
    if (!UnitList.empty()) {
      if (equilibrium) EquilibriumPrior(two_n, k, gl);
      GTRANS(two_n, InvTwoN_, m, k, Matrix_, Gtrans, gtrans_in, Out.master);
      ForwardInputs in = fwd_in;
      in.K = k;
      FuncUnitLoop(in, UnitList, UnitLik, Work, Out.master);
    }
    if (!migration) break;
  }

  // The penalty grows slowly with 2Ne (by about 1e-5 per gene copy while
  // 2Ne is small beside 10^7): it barely moves a minimum that the data
  // determine, and where the likelihood is flat in 2Ne, as it becomes for
  // large 2Ne, it makes the smaller 2Ne the better. Each process adds its
  // 1/NProcs share, so that the sum over processes holds it once.
  double v = 100.0 * std::log(x[0] + 10000000.0) / Par.NProcs;
  bool vanished = false;
  for (int32_t u : OwnUnits) {
    const double lik = UnitLik[static_cast<size_t>(u)];
    if (!(lik > 1e-300)) {
      vanished = true;
      break;
    }
    v = v - Units.UnitWeight[static_cast<size_t>(u)] * std::log(lik);
  }
  v = vanished ? kInvalidObjective : v / ObjScale_;
  if (Par.NProcs > 1) v = Par.AllReduceSum(v);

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
