// Speed of the forward pass alone on fixed synthetic data written here: 50
// loci of 4 alleles, focal samples of 100 individuals at generations 0 and
// 8. One iteration is one FuncUnitLoop over every unit through a matrix
// built once. Reports the transition multiply-adds performed per second and
// the multiply-adds that the pass one unit at a time needs, per second of
// this pass.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "forward_pass.h"
#include "log_gamma.h"
#include "transition_matrix.h"

namespace {
constexpr int32_t kLoci = 50;
constexpr int32_t kAlleles = 4;
constexpr int32_t kGenes = 200;  // 100 diploid individuals
constexpr int32_t kLastGen = 8;
constexpr int32_t kNumClass = 100;

struct Counts {
  Params params;
  UnitTables units;
  LogGammaTable lg;
  SampleSchedule schedule;

  Counts() {
    const int32_t n = kLoci * kAlleles;
    params.NumSmp = 2;
    params.NGen = {0, 0, kLastGen};
    params.SmplSize = {0, kGenes / 2, kGenes / 2};
    units.NumUnits = n;
    units.AlleleCount = IndexTable<int32_t>(1, n, 1, 2, 0);
    units.GeneCount = IndexTable<int32_t>(1, n, 1, 2, kGenes);
    std::mt19937 rng(8101977u);  // a fixed seed: every run sees the same data
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    auto binomial = [&](double p) { return std::binomial_distribution<int32_t>(kGenes, p)(rng); };
    for (int32_t locus = 0; locus < kLoci; ++locus) {
      double f[kAlleles], sum = 0.0;
      for (double& v : f) sum += (v = 0.02 + uniform(rng));
      for (int32_t a = 0; a < kAlleles; ++a) {
        const int32_t u = locus * kAlleles + a + 1;
        const double p = f[a] / sum;
        int32_t x1 = binomial(p);
        int32_t x2 = binomial(std::min(std::max(p + 0.06 * (uniform(rng) - 0.5), 0.0), 1.0));
        if (2 * x1 > kGenes) {  // the minor form in sample 1
          x1 = kGenes - x1;
          x2 = kGenes - x2;
        }
        units.AlleleCount(u, 1) = x1;
        units.AlleleCount(u, 2) = x2;
      }
    }
    BuildLogGamma(lg, ComputeGammaShift(params), 100000);
    schedule = MakeSampleSchedule(params);
  }
};

// The matrix and tables of one 2N and class: isolation (model 0) or class
// 30 of 100 at m = 0.05 (model 1).
struct Pass {
  const Counts& c;
  int32_t two_n, model;
  double m;
  int32_t k;
  TransitionMatrix mx;
  IndexTable<double> samp_log_c, src_dist;
  std::vector<double> log_int, prior;
  std::vector<int32_t> units;
  int64_t plain_madds = 0;  // the one-unit-at-a-time pass's multiply-adds

  Pass(const Counts& counts, int32_t two_n_, int32_t model_)
      : c(counts),
        two_n(two_n_),
        model(model_),
        m(model != 0 ? 0.05 : 0.0),
        k(model != 0 ? 30 : 0) {
    const int32_t n = c.units.NumUnits;
    GtransState gstate;
    Channel quiet;
    mx.TransCap = 1;
    mx.Reserve(two_n);
    GTRANS(two_n, 1.0 / two_n, m, k, mx, gstate, GtransInputs{c.lg, kNumClass, 4}, quiet);
    samp_log_c = IndexTable<double>(1, n, 1, 2);
    src_dist = IndexTable<double>(1, n, 0, kNumClass, 1.0);
    for (int32_t u = 1; u <= n; ++u) {
      units.push_back(u);
      for (int32_t s = 1; s <= 2; ++s) {
        const int32_t g = c.units.GeneCount(u, s);
        samp_log_c(u, s) = c.lg[g] - g * (c.lg[two_n] - c.lg[two_n - 1]);
      }
    }
    log_int.assign(two_n + 1, 0.0);
    for (int32_t i = 1; i <= two_n; ++i) log_int[i] = c.lg[i] - c.lg[i - 1];
    prior.assign(two_n + 1, 1.0 / (two_n + 1));
    ForwardWork w;
    double lik = 0.0;
    for (int32_t u : units) UnitForward(Inputs(1), u, w, lik);
    plain_madds = w.MultiplyAdds;
  }

  ForwardInputs Inputs(int32_t threads) const {
    return ForwardInputs{two_n,     m,          k,          model,   prior,
                         mx,        c.units,    samp_log_c, log_int, c.lg,
                         &src_dist, c.schedule, threads,    false,   0};
  }
};

const Counts& SharedCounts() {
  static const Counts counts;
  return counts;
}

Pass& SharedPass(int32_t two_n, int32_t model) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Pass>> passes;
  auto& p = passes[{two_n, model}];
  if (!p) p = std::make_unique<Pass>(SharedCounts(), two_n, model);
  return *p;
}

// One FuncUnitLoop over every unit; args: 2N, model, threads (0 for all).
void BM_ForwardPass(benchmark::State& state) {
  Pass& p = SharedPass(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const int32_t threads =
      state.range(2) > 0 ? static_cast<int32_t>(state.range(2)) : omp_get_max_threads();
  std::vector<ForwardWork> work(static_cast<size_t>(threads));
  std::vector<double> lik(p.units.size() + 1, 0.0);
  Channel quiet;
  const ForwardInputs in = p.Inputs(threads);
  FuncUnitLoop(in, p.units, lik, work, quiet);  // sizes the work
  double sum = 0.0;                             // a check that a changed pass gives the same values
  for (double v : lik) sum += v;
  for (ForwardWork& w : work) w.MultiplyAdds = 0;
  for (auto _ : state) {
    FuncUnitLoop(in, p.units, lik, work, quiet);
    benchmark::DoNotOptimize(lik.data());
  }
  int64_t madds = 0;
  for (const ForwardWork& w : work) madds += w.MultiplyAdds;
  state.counters["madds_per_s"] =
      benchmark::Counter(static_cast<double>(madds), benchmark::Counter::kIsRate);
  state.counters["plain_madds_per_s"] = benchmark::Counter(
      static_cast<double>(p.plain_madds) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
  state.counters["lik_sum"] = sum;
}
}  // namespace

BENCHMARK(BM_ForwardPass)
    ->ArgsProduct({{1000, 4000, 20000}, {0, 1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ForwardPass)
    ->ArgsProduct({{4000}, {0}, {2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
