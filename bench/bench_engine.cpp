// Speed of the likelihood engine on fixed synthetic data written here: 100
// loci of 5 alleles, focal samples of 100 individuals at generations 0 and
// 10 (and a source sample of 100 under migration). Reports GTRANS entries
// per second and thread at 2N = 200 to 20,000 on 1, 2, 4 and all threads,
// seconds per FUNC evaluation on 1, 2 and all threads under both models, and
// the peak resident memory.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "likelihood_engine.h"
#include "log_gamma.h"
#include "source_distribution.h"
#include "transition_matrix.h"

namespace {
constexpr int32_t kLoci = 100;
constexpr int32_t kAlleles = 5;
constexpr int32_t kGenes = 200;  // 100 diploid individuals
constexpr int32_t kTwoMaxNe = 20000;

// A fixed LCG, so that every run sees the same data.
struct Lcg {
  uint32_t state = 20261215u;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  }
  int32_t Binomial(int32_t n, double p) {
    int32_t x = 0;
    for (int32_t i = 0; i < n; ++i) x += Next() < p ? 1 : 0;
    return x;
  }
};

struct Data {
  Params params;
  AlleleTables alleles;
  UnitTables units;
  SourceDistribution source;
  LogGammaTable lg;
  ParallelContext par;
  std::string screen;
  Console console{Channel::Memory(&screen), Channel::Memory(&screen)};

  explicit Data(int32_t model) {
    const int32_t n = kLoci * kAlleles;
    params.Model = model;
    params.I_Equilibrium = model;
    params.NumSmp = 2;
    params.NGen = {0, 0, 10};
    params.SmplSize = {model != 0 ? kGenes / 2 : 0, kGenes / 2, kGenes / 2};
    params.TwoMaxNe = kTwoMaxNe;
    params.NumThread = 1;
    alleles.NumPolyLoci = kLoci;
    alleles.TotAlleles = n;
    units.AlleleCount = IndexTable<int32_t>(1, n, 1 - model, 2, 0);
    units.GeneCount = IndexTable<int32_t>(1, n, 1 - model, 2, kGenes);
    units.NumUnits = n;
    units.UnitWeight.assign(n + 1, 1.0 - 1.0 / kAlleles);
    Lcg rng;
    for (int32_t locus = 0; locus < kLoci; ++locus) {
      // Allele frequencies of the locus, then binomial sample counts of each
      // allele, taken in its minor form.
      double f[kAlleles], sum = 0.0;
      for (double& v : f) sum += (v = 0.05 + rng.Next());
      for (int32_t a = 0; a < kAlleles; ++a) {
        const int32_t u = locus * kAlleles + a + 1;
        double p = f[a] / sum;
        for (int32_t s = 1 - model; s <= 2; ++s) {
          const double ps = std::min(std::max(p + 0.05 * (rng.Next() - 0.5), 0.01), 0.99);
          units.AlleleCount(u, s) = rng.Binomial(kGenes, ps);
        }
      }
    }
    BuildLogGamma(lg, ComputeGammaShift(params), kTwoMaxNe);
    if (model != 0) {
      source.NumClass = 100;
      source.FourNm = 8.0;
      source.SrcDist = IndexTable<double>(1, n, 0, source.NumClass, 0.0);
      SrcFreqDist(params, units, lg, source);
    }
  }
};

Data& SharedData(int32_t model) {
  static std::unique_ptr<Data> data[2];
  if (!data[model]) data[model] = std::make_unique<Data>(model);
  return *data[model];
}

void ReportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = usage.ru_maxrss / 1024.0;
}

int32_t Threads(int64_t arg) { return arg > 0 ? static_cast<int32_t>(arg) : omp_get_max_threads(); }

// One matrix build for the middle class at m = 0.05; args: 2N, threads
// (0 for all). entries_per_core: matrix entries per second of wall time and
// thread.
void BM_Gtrans(benchmark::State& state) {
  const Data& d = SharedData(1);
  const int32_t two_n = static_cast<int32_t>(state.range(0));
  const GtransInputs in{d.lg, 100, Threads(state.range(1))};
  TransitionMatrix matrix;
  GtransState gstate;
  Channel quiet;
  matrix.TransCap = 1;
  matrix.Reserve(two_n);
  GTRANS(two_n, 1.0 / two_n, 0.05, 50, matrix, gstate, in, quiet);  // sizes the storage
  for (auto _ : state) {
    GTRANS(two_n, 1.0 / two_n, 0.05, 50, matrix, gstate, in, quiet);
    benchmark::DoNotOptimize(matrix.TileVal.data());
  }
  const double entries = static_cast<double>(state.iterations()) * matrix.TransUsed;
  state.counters["entries_per_core"] =
      benchmark::Counter(entries / in.NumThread, benchmark::Counter::kIsRate);
  state.counters["threads"] = in.NumThread;
  ReportPeakMemory(state);
}

// One computed FUNC evaluation; args: model, 2N, threads (0 for all).
void BM_Func(benchmark::State& state) {
  Data& d = SharedData(static_cast<int32_t>(state.range(0)));
  const int32_t two_n = static_cast<int32_t>(state.range(1));
  d.params.NumThread = Threads(state.range(2));
  LikelihoodEngine engine(d.params, d.alleles, d.units, d.source, d.lg, d.par, d.console);
  double v = 0.0;
  for (auto _ : state) {
    engine.ClearCache();
    ParamPair x{static_cast<double>(two_n), 0.05};
    v = engine.FUNC(x, 2, two_n);
    benchmark::DoNotOptimize(v);
  }
  // The first thread count run for this model and 2N sets the value that
  // every other must give to the bit.
  static std::map<std::pair<int64_t, int64_t>, double> first;
  const auto key = std::make_pair(state.range(0), state.range(1));
  if (first.count(key) == 0) first[key] = v;
  state.counters["objective"] = v;
  state.counters["bit_identical"] = first[key] == v ? 1 : 0;
  state.counters["threads"] = d.params.NumThread;
  ReportPeakMemory(state);
}
}  // namespace

BENCHMARK(BM_Gtrans)
    ->ArgsProduct({{200, 600, 2000, 20000}, {1, 2, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Func)
    ->ArgsProduct({{0}, {2000, 20000}, {1, 2, 4, 0}})
    ->Unit(benchmark::kSecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_Func)
    ->ArgsProduct({{1}, {2000}, {1, 2, 4, 0}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
// Migration at 2N = 20,000 takes minutes on one thread: all threads only.
BENCHMARK(BM_Func)->Args({1, 20000, 0})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
