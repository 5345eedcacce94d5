#include "forward_pass.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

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
  e.X = in.Alleles.AlleleCount(unit, s);
  e.S = in.Alleles.GeneCount(unit, s);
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

// The sums of a tile's sixteen rows over source states j0..j1 of f; vals
// points at the tile's entries of state j0. Each lane adds its terms in
// ascending source state, as a single row would; sixteen independent sums
// keep the adder busy.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void TileSums(const float* vals, int32_t j0, int32_t j1, const double* f, double* out) {
  double acc[kTileRows] = {};
  for (int32_t j = j0; j <= j1; ++j) {
    const double x = f[j];
    const float* t = vals + static_cast<ptrdiff_t>(j - j0) * kTileRows;
    for (int r = 0; r < kTileRows; ++r) acc[r] += static_cast<double>(t[r]) * x;
  }
  for (int r = 0; r < kTileRows; ++r) out[r] = acc[r];
}

// Transition values of the sixteen destinations of tile t into dst.
inline void TransitionTile(const TransitionMatrix& mx, int32_t t, const double* src,
                           const Band& band, double* dst, int64_t& madds) {
  const TransTile& tile = mx.Tiles[static_cast<size_t>(t)];
  const int32_t j0 = std::max(tile.SrcLo, band.Lo), j1 = std::min(tile.SrcHi, band.Hi);
  const float* vals = mx.TileVal.data() + tile.Offset +
                      static_cast<ptrdiff_t>(j0 - tile.SrcLo) * kTileRows;
  TileSums(vals, j0, j1, src, dst + static_cast<ptrdiff_t>(t) * kTileRows);
  if (j1 >= j0) madds += static_cast<int64_t>(j1 - j0 + 1) * kTileRows;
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
// tile's sixteen values are computed when the scan first enters it: each
// depends only on its destination and on the band of the source values.
double TransitionScan(const ForwardInputs& in, const double* src, double* dst, Band& band,
                      int64_t& madds) {
  const Band source = band;
  int32_t tile_lo = 0, tile_hi = -1;  // the tiles computed, a contiguous run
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
  const int32_t s0 = std::min(std::max(std::min(std::max(band.Mode, 1), two_n - 1), band.Lo), band.Hi);
  auto value = [&](int32_t i) { return dst[i] = Emit(e, i, two_n, log_int) * src[i]; };
  OutwardScan(s0, band.Lo, band.Hi, -1.0, in.Lg.ProbCut, false, value, band);
}

// The first sample's scan on the prior over all copy numbers, from the
// copy number nearest the sample frequency; returns its maximum.
double FirstSampleScan(const ForwardInputs& in, const Emission& e, double* dst, Band& band) {
  const int32_t two_n = in.TwoN;
  const double* log_int = in.LogInt.data();
  const double* prior = in.Prior.data();
  int32_t s0 = 1;
  if (e.S != 0) {
    double start = std::round(static_cast<double>(two_n) * e.DX / static_cast<double>(e.S));
    start = std::min(std::max(start, 1.0), static_cast<double>(two_n - 1));
    s0 = static_cast<int32_t>(start);
  }
  auto value = [&](int32_t i) { return dst[i] = Emit(e, i, two_n, log_int) * prior[i]; };
  return OutwardScan(s0, 0, two_n, 1e-200, in.Lg.ProbCut, true, value, band).Max;
}

std::string ProgressLine(const ForwardInputs& in, int32_t unit) {
  std::string line = "\rNe = " + IntToText(in.TwoN / 2);
  if (in.Model == 0) return line + "      Locus = " + IntToText(unit);
  return line + "  m = " + FixedText(in.M, 8, 4) + "  Locus = " + IntToText(unit);
}
}  // namespace

SampleSchedule MakeSampleSchedule(const Params& params) {
  SampleSchedule plan;
  const int32_t num_smp = params.NumSmp;
  int32_t last = num_smp >= 1 ? params.NGen[num_smp] : 0;
  for (int32_t s = 2; s <= num_smp; ++s) last = std::max(last, params.NGen[s]);
  plan.LastGen = std::max(last, 0);
  plan.AtGen.assign(static_cast<size_t>(plan.LastGen) + 1, {});
  for (int32_t s = 2; s <= num_smp; ++s) {
    if (params.NGen[s] >= 0) plan.AtGen[params.NGen[s]].push_back(s);
  }
  return plan;
}

bool UnitForward(const ForwardInputs& in, int32_t unit, ForwardWork& work, double& lik) {
  double* f1 = work.Fwd1.data();
  double* f2 = work.Fwd2.data();
  Band band{};
  const double first_max = FirstSampleScan(in, MakeEmission(in, unit, 1), f1, band);
  if (first_max <= 1.1e-200) return false;
  for (int32_t s : in.Schedule.AtGen[0]) SampleScan(in, MakeEmission(in, unit, s), f1, f1, band);
  for (int32_t t = 1; t <= in.Schedule.LastGen; ++t) {
    const double thresh = TransitionScan(in, f1, f2, band, work.MultiplyAdds);
    for (int32_t idx = band.Mode - 1; idx >= band.Lo; --idx) {
      if (f2[idx] < thresh) {
        band.Lo = idx;
        break;
      }
    }
    const std::vector<int32_t>& samples = in.Schedule.AtGen[static_cast<size_t>(t)];
    if (samples.empty()) {
      // Column 1 takes column 2's band; nothing outside the band is read.
      std::swap(f1, f2);
      continue;
    }
    const double* src = f2;
    for (int32_t s : samples) {
      SampleScan(in, MakeEmission(in, unit, s), src, f1, band);
      src = f1;
    }
  }
  double sum = 0.0;
  for (int32_t i = band.Lo; i <= band.Hi; ++i) sum += f1[i];
  lik = sum;
  return true;
}

void FuncUnitLoop(const ForwardInputs& in, const std::vector<int32_t>& units,
                  std::vector<double>& UnitLik, std::vector<ForwardWork>& work, Channel& master) {
  const int32_t n = static_cast<int32_t>(units.size());
  const bool progress = in.Verbose && master.Enabled();
  int64_t counter = 0;  // thread 0's
  auto body = [&](int32_t p) {
    const int32_t unit = units[static_cast<size_t>(p)];
    const int thread = omp_get_thread_num();
    if (progress && thread == 0) {
      counter += in.WorkEstimate;
      if (counter > 10000000) {
        counter = 0;
        master.Partial(ProgressLine(in, unit));
      }
    }
    double lik = 0.0;
    if (!UnitForward(in, unit, work[static_cast<size_t>(thread)], lik)) return;
    if (in.M <= 0.0) {
      UnitLik[static_cast<size_t>(unit)] = lik;
    } else {
      UnitLik[static_cast<size_t>(unit)] += (*in.SrcDist)(unit, in.K) * lik;
    }
  };
  if (in.NumThread >= 2) {
#pragma omp parallel for num_threads(in.NumThread) schedule(dynamic, 1)
    for (int32_t p = 0; p < n; ++p) body(p);
  } else {
    for (int32_t p = 0; p < n; ++p) body(p);
  }
}
