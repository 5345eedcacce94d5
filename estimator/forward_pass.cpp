#include "forward_pass.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "failure_report.h"
#include "fixed_format.h"
#include "int_text.h"

namespace {
// The binomial weight of one sample: X copies among S sampled gene copies.
struct Emission {
  int32_t X, S;
  double DX, DSX;  // X and S - X as reals
  double C;        // SampLogC - LG(X) - LG(S - X)
};

Emission MakeEmission(const ForwardInputs& in, int32_t unit, int32_t s) {
  Emission e;
  e.X = in.Units.AlleleCount(unit, s);
  e.S = in.Units.GeneCount(unit, s);
  e.DX = static_cast<double>(e.X);
  e.DSX = static_cast<double>(e.S - e.X);
  e.C = in.SampLogC(unit, s) - in.Lg[e.X] - in.Lg[e.S - e.X];
  return e;
}

inline double Emit(const Emission& e, int32_t i, int32_t two_n, const double* log_int) {
  if (i == 0) return e.X == 0 ? 1.0 : 0.0;
  if (i == two_n) return e.X == e.S ? 1.0 : 0.0;
  const double lp = e.DX * log_int[i] + e.C + e.DSX * log_int[two_n - i];
  return lp > -100.0 ? std::exp(lp) : 0.0;
}

// The band of the current forward values and its mode.
struct Band {
  int32_t Lo, Hi, Mode;
};

// The transition sums of a tile's sixteen rows for several columns of
// forward values at once: out[l][r] = the sum over source states j0 ..
// j0 + n - 1, in ascending order, of entry (r, j) times x[l][j], where vals
// points at the tile's entries of state j0 and x[l] at column l's value of
// state j0. Every row of every column adds its terms one after the other in
// double precision, as a single row would; the columns side by side give
// the adders independent sums and read each entry once for all of them.
constexpr int kMaxLanes = 4;
using TileSumsFn = void (*)(const float* vals, int32_t n, int lanes, const double* const* x,
                            double* const* out);

// The kernel for registers of W doubles: the sixteen rows in parts of 2W,
// each column's part held in two registers while the part's entries
// stream past, so that four columns fill eight registers.
template <int W>
struct Doubles;
template <>
struct Doubles<2> {
  typedef double T __attribute__((vector_size(16)));
};
template <>
struct Doubles<4> {
  typedef double T __attribute__((vector_size(32)));
};
template <>
struct Doubles<8> {
  typedef double T __attribute__((vector_size(64)));
};

template <int W, int L>
inline __attribute__((always_inline)) void Sums(const float* vals, int32_t n,
                                                const double* const* x, double* const* out) {
  using V = typename Doubles<W>::T;
  for (int part = 0; part < kTileRows / (2 * W); ++part) {
    V acc[L][2];
#pragma GCC unroll 8
    for (int l = 0; l < L; ++l) acc[l][0] = acc[l][1] = V{};
    const float* t = vals + 2 * W * part;
    for (int32_t k = 0; k < n; ++k, t += kTileRows) {
      V a, b;
#pragma GCC unroll 8
      for (int r = 0; r < W; ++r) {
        a[r] = t[r];
        b[r] = t[W + r];
      }
#pragma GCC unroll 8
      for (int l = 0; l < L; ++l) {
        const double v = x[l][k];
        acc[l][0] += a * v;
        acc[l][1] += b * v;
      }
    }
#pragma GCC unroll 8
    for (int l = 0; l < L; ++l) {
      std::memcpy(out[l] + 2 * W * part, &acc[l][0], sizeof acc[l][0]);
      std::memcpy(out[l] + 2 * W * part + W, &acc[l][1], sizeof acc[l][1]);
    }
  }
}

template <int W>
inline __attribute__((always_inline)) void ByLanes(const float* vals, int32_t n, int lanes,
                                                   const double* const* x, double* const* out) {
  switch (lanes) {
    case 1: Sums<W, 1>(vals, n, x, out); break;
    case 2: Sums<W, 2>(vals, n, x, out); break;
    case 3: Sums<W, 3>(vals, n, x, out); break;
    default: Sums<W, 4>(vals, n, x, out); break;
  }
}

void PlainTileSums(const float* vals, int32_t n, int lanes, const double* const* x,
                   double* const* out) {
  ByLanes<2>(vals, n, lanes, x, out);
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define TARVEL_X86_KERNELS 1
__attribute__((target("avx2"))) void Avx2TileSums(const float* vals, int32_t n, int lanes,
                                                  const double* const* x, double* const* out) {
  ByLanes<4>(vals, n, lanes, x, out);
}

__attribute__((target("avx512f"))) void Avx512TileSums(const float* vals, int32_t n, int lanes,
                                                       const double* const* x, double* const* out) {
  ByLanes<8>(vals, n, lanes, x, out);
}
#endif

// The kernel of kernel number k (see SelectTransitionKernel), or null.
TileSumsFn KernelOf(int k) {
#ifdef TARVEL_X86_KERNELS
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f"), avx2 = __builtin_cpu_supports("avx2");
  if (k == 0) k = avx512 ? 1 : avx2 ? 2 : 3;
  if (k == 1) return avx512 ? Avx512TileSums : nullptr;
  if (k == 2) return avx2 ? Avx2TileSums : nullptr;
#else
  if (k == 0) k = 3;
#endif
  return k == 3 ? PlainTileSums : nullptr;
}

TileSumsFn TileSums = KernelOf(0);

// The transition values of one column's tile t, over the overlap of the tile's
// source states with `band`.
inline void TransitionTile(const TransitionMatrix& mx, int32_t t, const double* src,
                           const Band& band, double* dst, int64_t& madds) {
  const TransTile& tile = mx.Tiles[static_cast<size_t>(t)];
  const int32_t j0 = std::max(tile.SrcLo, band.Lo), j1 = std::min(tile.SrcHi, band.Hi);
  const int32_t n = std::max(j1 - j0 + 1, 0);
  const float* vals = mx.TileVal.data() + tile.Offset +
                      static_cast<ptrdiff_t>(n > 0 ? j0 - tile.SrcLo : 0) * kTileRows;
  const double* x = src + j0;
  double* out = dst + static_cast<ptrdiff_t>(t) * kTileRows;
  TileSums(vals, n, 1, &x, &out);
  madds += static_cast<int64_t>(n) * kTileRows;
}

// The outward scan that every step makes: pass 1 visits s0, s0 - 1, ..., a,
// pass 2 then s0 + 1, ..., b; value(i) computes and stores the value of i.
// A value above the running maximum becomes the mode; one below ProbCut
// times it ends its pass there. The first sample's scan starts from 1e-200
// and leaves a value below 1e-200 that ends a pass outside the band.
struct ScanEnd {
  double Max, Thresh;
};

template <class Value>
ScanEnd OutwardScan(int32_t s0, int32_t a, int32_t b, double best, double prob_cut,
                    bool first_sample, Value value, Band& band) {
  double thresh = 0.0;
  int32_t mode = s0, lo = a, hi = b;
  for (int32_t i = s0; i >= a; --i) {
    const double v = value(i);
    if (v > best) {
      best = v;
      thresh = prob_cut * v;
      mode = i;
    } else if (v < thresh) {
      lo = first_sample && !(v >= 1e-200) ? i + 1 : i;
      break;
    }
  }
  for (int32_t i = s0 + 1; i <= b; ++i) {
    const double v = value(i);
    if (v > best) {
      best = v;
      thresh = prob_cut * v;
      mode = i;
    } else if (v < thresh) {
      hi = first_sample && !(v >= 1e-200) ? i - 1 : i;
      break;
    }
  }
  band = {lo, hi, mode};
  return {best, thresh};
}

// The transition scan, outward from the mode over all destinations. A
// tile's sixteen values are computed when the scan first enters it, unless
// tiles tile_lo..tile_hi (a run around the mode, possibly empty) are
// already computed: each value depends only on its destination and on the
// band of the source values, not on when it is computed.
double TransitionScan(const ForwardInputs& in, const double* src, double* dst, Band& band,
                      int32_t tile_lo, int32_t tile_hi, int64_t& madds) {
  const Band source = band;
  auto value = [&](int32_t i) {
    const int32_t t = i / kTileRows;
    if (t < tile_lo || t > tile_hi) {
      TransitionTile(in.Matrix, t, src, source, dst, madds);
      if (tile_hi < tile_lo) tile_lo = tile_hi = t;
      tile_lo = std::min(tile_lo, t);
      tile_hi = std::max(tile_hi, t);
    }
    return dst[i];
  };
  return OutwardScan(source.Mode, 0, in.TwoN, -1.0, in.Lg.ProbCut, false, value, band).Thresh;
}

// A later sample's scan over the current band, from the mode kept off the
// end states: dst(i) = e(i) src(i). src may be dst itself (a second sample
// at the same generation).
void SampleScan(const ForwardInputs& in, const Emission& e, const double* src, double* dst,
                Band& band) {
  const int32_t two_n = in.TwoN;
  const double* log_int = in.LogInt.data();
  const int32_t s0 =
      std::min(std::max(std::min(std::max(band.Mode, 1), two_n - 1), band.Lo), band.Hi);
  auto value = [&](int32_t i) { return dst[i] = Emit(e, i, two_n, log_int) * src[i]; };
  OutwardScan(s0, band.Lo, band.Hi, -1.0, in.Lg.ProbCut, false, value, band);
}

// The copy number nearest the frequency of sample e, kept off the end
// states: where the first sample's scan starts.
int32_t FirstStart(int32_t two_n, const Emission& e) {
  if (e.S == 0) return 1;
  double start = std::round(static_cast<double>(two_n) * e.DX / static_cast<double>(e.S));
  start = std::min(std::max(start, 1.0), static_cast<double>(two_n - 1));
  return static_cast<int32_t>(start);
}

// The first sample's scan on the prior over all copy numbers, from the
// copy number nearest the sample frequency; returns its maximum.
double FirstSampleScan(const ForwardInputs& in, const Emission& e, double* dst, Band& band) {
  const int32_t two_n = in.TwoN;
  const double* log_int = in.LogInt.data();
  const double* prior = in.Prior.data();
  auto value = [&](int32_t i) { return dst[i] = Emit(e, i, two_n, log_int) * prior[i]; };
  return OutwardScan(FirstStart(two_n, e), 0, two_n, 1e-200, in.Lg.ProbCut, true, value, band).Max;
}

std::string ProgressLine(const ForwardInputs& in, int32_t unit) {
  std::string line = "\rNe = " + IntToText(in.TwoN / 2);
  if (in.Model == 0) return line + "      Locus = " + IntToText(unit);
  return line + "  m = " + FixedText(in.M, 8, 4) + "  Locus = " + IntToText(unit);
}

// One forward computation in progress: a chain of units that have shared
// every step so far, or a single unit. Unit is the unit whose samples it
// applies (any unit of a chain before the chain splits).
struct Lane {
  double* F1;
  double* F2;
  Band B;
  int32_t Unit;
};

// The first sample and the samples at generation 0; false when the unit is
// skipped.
bool FirstSamples(const ForwardInputs& in, Lane& lane) {
  const double first_max = FirstSampleScan(in, MakeEmission(in, lane.Unit, 1), lane.F1, lane.B);
  if (first_max <= 1.1e-200) return false;
  for (int32_t s : in.Schedule.At(0))
    SampleScan(in, MakeEmission(in, lane.Unit, s), lane.F1, lane.F1, lane.B);
  return true;
}

// The tiles that the transition scan of a lane with source band `band` will
// probably visit: those whose source states centre within the band, and the
// tile of the mode, where the scan starts.
void PredictTiles(const TransitionMatrix& mx, const Band& band, int32_t& first, int32_t& last) {
  const auto& tiles = mx.Tiles;
  auto below = [](int64_t bound) {
    return [bound](const TransTile& t) { return int64_t{t.SrcLo} + t.SrcHi < 2 * bound; };
  };
  auto count = [&](int64_t bound) {
    return static_cast<int32_t>(std::partition_point(tiles.begin(), tiles.end(), below(bound)) -
                                tiles.begin());
  };
  first = count(band.Lo);
  last = count(int64_t{band.Hi} + 1) - 1;
  const int32_t mode_tile = band.Mode / kTileRows;
  first = std::min(first, mode_tile);
  last = std::max(last, mode_tile);
}

// One generation's transition for n lanes side by side: the values of all
// their predicted tiles, each tile read once for every lane that needs it,
// then each lane's scan, which computes any further tile it enters. A
// lane's sums run over the tile's source states shared with any lane; its
// column 1 is first set to 0 there outside its own band, so that the terms
// it gains add exactly nothing. Returns each lane's final threshold.
void LaneTransitions(const ForwardInputs& in, Lane* lanes, int n, double* thresh, int64_t& madds) {
  const TransitionMatrix& mx = in.Matrix;
  int32_t first[kMaxLanes], last[kMaxLanes];
  int32_t hull_lo = lanes[0].B.Lo, hull_hi = lanes[0].B.Hi;
  int32_t sweep_lo = 0, sweep_hi = -1;
  for (int l = 0; l < n; ++l) {
    const Band& b = lanes[l].B;
    PredictTiles(mx, b, first[l], last[l]);
    hull_lo = std::min(hull_lo, b.Lo);
    hull_hi = std::max(hull_hi, b.Hi);
    sweep_lo = l == 0 ? first[l] : std::min(sweep_lo, first[l]);
    sweep_hi = l == 0 ? last[l] : std::max(sweep_hi, last[l]);
  }
  for (int l = 0; n > 1 && l < n; ++l) {
    double* f1 = lanes[l].F1;
    std::fill(f1 + hull_lo, f1 + lanes[l].B.Lo, 0.0);
    std::fill(f1 + lanes[l].B.Hi + 1, f1 + hull_hi + 1, 0.0);
  }
  for (int32_t t = sweep_lo; t <= sweep_hi; ++t) {
    const TransTile& tile = mx.Tiles[static_cast<size_t>(t)];
    int32_t j0 = tile.SrcHi + 1, j1 = tile.SrcLo - 1;
    double* out[kMaxLanes];
    const double* x[kMaxLanes];
    int m = 0;
    for (int l = 0; l < n; ++l) {
      if (t < first[l] || t > last[l]) continue;
      const Band& b = lanes[l].B;
      double* dst = lanes[l].F2 + static_cast<ptrdiff_t>(t) * kTileRows;
      const int32_t a = std::max(tile.SrcLo, b.Lo), z = std::min(tile.SrcHi, b.Hi);
      if (a > z) {
        std::fill(dst, dst + kTileRows, 0.0);  // the sums of no term
        continue;
      }
      j0 = std::min(j0, a);
      j1 = std::max(j1, z);
      out[m] = dst;
      x[m++] = lanes[l].F1;
    }
    if (m == 0) continue;
    for (int k = 0; k < m; ++k) x[k] += j0;
    const float* vals =
        mx.TileVal.data() + tile.Offset + static_cast<ptrdiff_t>(j0 - tile.SrcLo) * kTileRows;
    TileSums(vals, j1 - j0 + 1, m, x, out);
    madds += static_cast<int64_t>(j1 - j0 + 1) * kTileRows * m;
  }
  for (int l = 0; l < n; ++l) {
    thresh[l] = TransitionScan(in, lanes[l].F1, lanes[l].F2, lanes[l].B, first[l], last[l], madds);
  }
}

// After a transition: the lower end narrowed to the first state under the
// mode whose value lies below the scan's final threshold.
void NarrowLow(const double* f2, double thresh, Band& band) {
  for (int32_t idx = band.Mode - 1; idx >= band.Lo; --idx) {
    if (f2[idx] < thresh) {
      band.Lo = idx;
      break;
    }
  }
}

// Then the unit's samples at generation t, or column 1 taking column 2's
// values when there are none (nothing outside the band is read).
void Samples(const ForwardInputs& in, int32_t t, Lane& lane) {
  const std::vector<int32_t>& samples = in.Schedule.At(t);
  if (samples.empty()) {
    std::swap(lane.F1, lane.F2);
    return;
  }
  const double* src = lane.F2;
  for (int32_t s : samples) {
    SampleScan(in, MakeEmission(in, lane.Unit, s), src, lane.F1, lane.B);
    src = lane.F1;
  }
}

// Generations t0..t1 for n lanes side by side; when `hold` the last one
// stops after its narrowing, before its samples.
void Generations(const ForwardInputs& in, Lane* lanes, int n, int32_t t0, int32_t t1, bool hold,
                 int64_t& madds) {
  if (n == 0) return;
  for (int32_t t = t0; t <= t1; ++t) {
    double thresh[kMaxLanes];
    LaneTransitions(in, lanes, n, thresh, madds);
    for (int l = 0; l < n; ++l) {
      NarrowLow(lanes[l].F2, thresh[l], lanes[l].B);
      if (!(hold && t == t1)) Samples(in, t, lanes[l]);
    }
  }
}

// The likelihood: the sum of column 1 over the band, in ascending order.
double BandSum(const Lane& lane) {
  double sum = 0.0;
  for (int32_t i = lane.B.Lo; i <= lane.B.Hi; ++i) sum += lane.F1[i];
  return sum;
}

void Store(const ForwardInputs& in, int32_t unit, double lik, std::vector<double>& UnitLik) {
  if (in.M <= 0.0) {
    UnitLik[static_cast<size_t>(unit)] = lik;
  } else if (in.ShareSlot != nullptr) {
    UnitLik[static_cast<size_t>(in.ShareSlot[unit] + in.K)] = (*in.SrcDist)(unit, in.K) * lik;
  } else {
    UnitLik[static_cast<size_t>(unit)] += (*in.SrcDist)(unit, in.K) * lik;
  }
}

// The units of the chains after they split at plan.SplitGen, up to
// kMaxLanes at a time side by side, each from its chain's transition
// values of that generation.
void SplitUnits(const ForwardInputs& in, const UnitLoopPlan& plan, const Lane* chains,
                const int32_t* chain_ids, int num_chains, double* columns, size_t len,
                std::vector<double>& UnitLik, int64_t& madds) {
  const int32_t split = plan.SplitGen, last = in.Schedule.LastGen;
  Lane lanes[kMaxLanes];
  int n = 0;
  auto run = [&] {
    Generations(in, lanes, n, split + 1, last, false, madds);
    for (int l = 0; l < n; ++l) Store(in, lanes[l].Unit, BandSum(lanes[l]), UnitLik);
    n = 0;
  };
  for (int c = 0; c < num_chains; ++c) {
    for (int32_t p = plan.ChainStart[chain_ids[c]]; p < plan.ChainStart[chain_ids[c] + 1]; ++p) {
      Lane lane = chains[c];
      lane.Unit = plan.Units[p];
      if (split < last) {
        // Its own columns; the chain's transition values stay for the next unit.
        lane.F1 = columns + len * static_cast<size_t>(2 * (plan.PerBatch + n));
        Samples(in, split, lane);
        lane.F2 = lane.F1 + len;
        lanes[n++] = lane;
        if (n == kMaxLanes) run();
      } else {
        Samples(in, split, lane);  // into the chain's column 1, free by now
        Store(in, lane.Unit, BandSum(lane), UnitLik);
      }
    }
  }
  if (n > 0) run();
}

// One batch: the first samples of its chains, their generations side by
// side up to the split, then the units.
void RunBatch(const ForwardInputs& in, const UnitLoopPlan& plan, int32_t b,
              std::vector<double>& UnitLik, ForwardWork& work) {
  const size_t len = ForwardLength(in.TwoN);
  double* columns = work.Lanes.data();
  Lane chains[kMaxLanes];
  int32_t chain_ids[kMaxLanes];
  int n = 0;
  for (int32_t c = plan.BatchStart[b]; c < plan.BatchStart[b + 1]; ++c) {
    double* f1 = columns + len * static_cast<size_t>(2 * n);
    Lane lane{f1, f1 + len, Band{}, plan.Units[plan.ChainStart[c]]};
    if (!FirstSamples(in, lane)) continue;  // its units keep their entries
    chains[n] = lane;
    chain_ids[n++] = c;
  }
  const int32_t split = plan.SplitGen, last = in.Schedule.LastGen;
  Generations(in, chains, n, 1, std::min(split, last), split <= last, work.MultiplyAdds);
  if (split <= last) {
    SplitUnits(in, plan, chains, chain_ids, n, columns, len, UnitLik, work.MultiplyAdds);
    return;
  }
  for (int k = 0; k < n; ++k) {
    const double lik = BandSum(chains[k]);
    const int32_t c = chain_ids[k];
    for (int32_t p = plan.ChainStart[c]; p < plan.ChainStart[c + 1]; ++p) {
      Store(in, plan.Units[p], lik, UnitLik);
    }
  }
}

// Emissions equal in every field that the scans read.
bool SameEmission(const Emission& a, const Emission& b) {
  return a.X == b.X && a.S == b.S && std::memcmp(&a.C, &b.C, sizeof a.C) == 0;
}

bool EmissionBefore(const Emission& a, const Emission& b) {
  if (a.X != b.X) return a.X < b.X;
  if (a.S != b.S) return a.S < b.S;
  uint64_t ca, cb;
  std::memcpy(&ca, &a.C, sizeof ca);
  std::memcpy(&cb, &b.C, sizeof cb);
  return ca < cb;
}
}  // namespace

SampleSchedule MakeSampleSchedule(const Params& params) {
  SampleSchedule plan;
  const int32_t num_smp = params.NumSmp;
  int32_t last = num_smp >= 1 ? params.NGen[num_smp] : 0;
  for (int32_t s = 2; s <= num_smp; ++s) last = std::max(last, params.NGen[s]);
  plan.LastGen = std::max(last, 0);
  UntestedAllocation([&] {
    for (int32_t s = 2; s <= num_smp; ++s) {
      const int32_t t = params.NGen[s];
      if (t < 0) continue;
      const size_t g = static_cast<size_t>(
          std::lower_bound(plan.Gens.begin(), plan.Gens.end(), t) - plan.Gens.begin());
      if (g == plan.Gens.size() || plan.Gens[g] != t) {
        plan.Gens.insert(plan.Gens.begin() + static_cast<ptrdiff_t>(g), t);
        plan.Samples.insert(plan.Samples.begin() + static_cast<ptrdiff_t>(g), std::vector<int32_t>());
      }
      plan.Samples[g].push_back(s);
    }
  });
  return plan;
}

const std::vector<int32_t>& SampleSchedule::At(int32_t t) const {
  static const std::vector<int32_t> kNone;
  const auto g = std::lower_bound(Gens.begin(), Gens.end(), t);
  return g != Gens.end() && *g == t ? Samples[static_cast<size_t>(g - Gens.begin())] : kNone;
}

int32_t SampleSchedule::FirstLater() const {
  const auto g = std::upper_bound(Gens.begin(), Gens.end(), 0);
  return g != Gens.end() ? *g : LastGen + 1;
}

bool UnitForward(const ForwardInputs& in, int32_t unit, ForwardWork& work, double& lik) {
  const size_t len = ForwardLength(in.TwoN);
  if (work.Lanes.size() < 2 * len) UntestedAllocation([&] { work.Lanes.resize(2 * len); });
  Lane lane{work.Lanes.data(), work.Lanes.data() + len, Band{}, unit};
  if (!FirstSamples(in, lane)) return false;
  Generations(in, &lane, 1, 1, in.Schedule.LastGen, false, work.MultiplyAdds);
  lik = BandSum(lane);
  return true;
}

void PlanUnitLoop(const ForwardInputs& in, const std::vector<int32_t>& units, UnitLoopPlan& plan) {
  const SampleSchedule& schedule = in.Schedule;
  const int32_t n = static_cast<int32_t>(units.size());
  // What makes a unit's steps up to the first later sample: its first
  // sample and its samples at generation 0, as the emissions they give.
  const std::vector<int32_t>& at_start = schedule.At(0);
  const size_t stride = 1 + at_start.size();
  std::vector<Emission> key;
  std::vector<int32_t> start, order;
  UntestedAllocation([&] {
    key.resize(units.size() * stride);
    start.resize(units.size());
    order.resize(units.size());
  });
  for (size_t p = 0; p < units.size(); ++p) {
    Emission* e = &key[p * stride];
    e[0] = MakeEmission(in, units[p], 1);
    for (size_t g = 0; g + 1 < stride; ++g)
      e[g + 1] = MakeEmission(in, units[p], at_start[g]);
    start[p] = FirstStart(in.TwoN, e[0]);
    order[p] = static_cast<int32_t>(p);
  }
  // The first key that differs, or stride when all agree.
  auto differ = [&](int32_t a, int32_t b) {
    size_t g = 0;
    while (g < stride && SameEmission(key[a * stride + g], key[b * stride + g])) ++g;
    return g;
  };
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    if (start[a] != start[b]) return start[a] < start[b];
    const size_t g = differ(a, b);
    return g < stride ? EmissionBefore(key[a * stride + g], key[b * stride + g]) : a < b;
  });
  plan.SplitGen = schedule.FirstLater();
  UntestedAllocation([&] {
    plan.Units.clear();
    plan.ChainStart.clear();
    for (int32_t q = 0; q < n; ++q) {
      if (q == 0 || differ(order[q - 1], order[q]) < stride) plan.ChainStart.push_back(q);
      plan.Units.push_back(units[order[q]]);
    }
    plan.ChainStart.push_back(n);
  });
  // Batches of neighbouring chains: kMaxLanes side by side on one thread;
  // with several, fewer when there are too few chains for about four
  // batches per thread.
  const int32_t chains = static_cast<int32_t>(plan.ChainStart.size()) - 1;
  const int32_t wanted = in.NumThread >= 2 ? 4 * in.NumThread : 1;
  const int32_t per = std::min(kMaxLanes, std::max(1, (chains + wanted - 1) / wanted));
  std::vector<double> cost;
  UntestedAllocation([&] {
    plan.BatchStart.clear();
    for (int32_t c = 0; c < chains; c += per) plan.BatchStart.push_back(c);
    plan.BatchStart.push_back(chains);
    plan.BatchOrder.resize(plan.BatchStart.size() - 1);
    cost.assign(plan.BatchOrder.size(), 0.0);
  });
  // The costliest batches first, for the dynamic schedule: a band's width,
  // and with it the cost of a step, grows with the copy number's variance.
  const int32_t split = plan.SplitGen, last = schedule.LastGen;
  for (size_t b = 0; b < plan.BatchOrder.size(); ++b) {
    plan.BatchOrder[b] = static_cast<int32_t>(b);
    for (int32_t c = plan.BatchStart[b]; c < plan.BatchStart[b + 1]; ++c) {
      const int32_t first = plan.ChainStart[c];
      const int32_t size = plan.ChainStart[c + 1] - first;
      const double s0 = start[order[first]];
      const double steps =
          std::min(split, last + 1) + static_cast<double>(size) * std::max(last - split, 0);
      cost[b] += (s0 + 1.0) * (in.TwoN - s0 + 1.0) * steps;
    }
  }
  std::stable_sort(plan.BatchOrder.begin(), plan.BatchOrder.end(),
                   [&](int32_t a, int32_t b) { return cost[a] > cost[b]; });
  plan.PerBatch = per;
  plan.Columns = 2 * per + (split < last ? 2 * kMaxLanes : 0);
}

namespace {
// One thread's way through its batches of a pass: its work sized, then
// batch by batch, with the progress count when `progress`.
class LoopThread {
 public:
  LoopThread(const ForwardInputs& in, const std::vector<int32_t>& units, const UnitLoopPlan& plan,
             std::vector<double>& UnitLik, ForwardWork& work, bool progress, Channel& master)
      : in_(in), units_(units), plan_(plan), lik_(UnitLik), work_(work), progress_(progress),
        master_(master) {
    const size_t need = ForwardLength(in.TwoN) * static_cast<size_t>(plan.Columns);
    if (work.Lanes.size() < need) UntestedAllocation([&] { work.Lanes.resize(need); });
  }

  // The batch handed out at position q.
  void Run(int32_t q) {
    const int32_t b = plan_.BatchOrder[q];
    if (progress_) {
      const int32_t from = plan_.ChainStart[plan_.BatchStart[b]];
      const int32_t to = plan_.ChainStart[plan_.BatchStart[b + 1]];
      for (int32_t p = from; p < to; ++p, ++cursor_) {
        counter_ += in_.WorkEstimate;
        if (counter_ > 10000000) {
          counter_ = 0;
          master_.Partial(ProgressLine(in_, units_[cursor_]));
        }
      }
    }
    RunBatch(in_, plan_, b, lik_, work_);
  }

 private:
  const ForwardInputs& in_;
  const std::vector<int32_t>& units_;
  const UnitLoopPlan& plan_;
  std::vector<double>& lik_;
  ForwardWork& work_;
  const bool progress_;
  Channel& master_;
  int64_t counter_ = 0;  // the progress count, from 0 in every pass
  size_t cursor_ = 0;    // the units this thread has handled, named in list order
};
}  // namespace

void UnitLoopShare(const ForwardInputs& in, const std::vector<int32_t>& units,
                   const UnitLoopPlan& plan, std::vector<double>& UnitLik,
                   std::vector<ForwardWork>& work, Channel& master) {
  const int thread = omp_get_thread_num();
  LoopThread me(in, units, plan, UnitLik, work[static_cast<size_t>(thread)],
                in.Verbose && master.Enabled() && thread == 0, master);
  const int32_t batches = static_cast<int32_t>(plan.BatchOrder.size());
#pragma omp for schedule(dynamic, 1)
  for (int32_t q = 0; q < batches; ++q) me.Run(q);
}

void UnitLoopAlone(const ForwardInputs& in, const std::vector<int32_t>& units,
                   const UnitLoopPlan& plan, std::vector<double>& UnitLik, ForwardWork& work,
                   bool progress, Channel& master) {
  LoopThread me(in, units, plan, UnitLik, work, in.Verbose && master.Enabled() && progress,
                master);
  const int32_t batches = static_cast<int32_t>(plan.BatchOrder.size());
  for (int32_t q = 0; q < batches; ++q) me.Run(q);
}

void FuncUnitLoop(const ForwardInputs& in, const std::vector<int32_t>& units,
                  std::vector<double>& UnitLik, std::vector<ForwardWork>& work, Channel& master) {
  UnitLoopPlan plan;
  PlanUnitLoop(in, units, plan);
#pragma omp parallel num_threads(std::max(in.NumThread, 1)) if (in.NumThread >= 2)
  UnitLoopShare(in, units, plan, UnitLik, work, master);
}

bool SelectTransitionKernel(int kernel) {
  const TileSumsFn fn = KernelOf(kernel);
  if (fn == nullptr) return false;
  TileSums = fn;
  return true;
}
