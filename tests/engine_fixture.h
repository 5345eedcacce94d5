#pragma once
// Small hand-made inputs of the likelihood engine, and the engine's model
// computed densely from its definition: the full (2N + 1)^2 binomial
// transition matrix and the forward sum over every copy number, with the
// same log-gamma factorials but none of the engine's bands or cut-offs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "estimator_state.h"
#include "log_gamma.h"
#include "parallel_context.h"

// (allele copies, gene copies) of one unit in focal samples 1..NumSmp.
using FocalRow = std::vector<std::pair<int32_t, int32_t>>;

struct EngineFixture {
  Params params;
  AlleleTables alleles;
  UnitTables units;
  SourceDistribution source;
  LogGammaTable lg;
  ParallelContext par;
  std::string screen;
  Console console{Channel::Memory(&screen), Channel::Memory(&screen)};

  // ngen: generations of focal samples 1..NumSmp; weights per unit.
  EngineFixture(int32_t model, std::vector<int32_t> ngen, const std::vector<FocalRow>& rows,
                int32_t two_max_ne, std::vector<double> weights = {}) {
    const int32_t n = static_cast<int32_t>(rows.size());
    params.Model = model;
    params.NumSmp = static_cast<int32_t>(ngen.size());
    params.NGen.assign(1, 0);
    params.NGen.insert(params.NGen.end(), ngen.begin(), ngen.end());
    params.TwoMaxNe = two_max_ne;
    params.MaxNe = two_max_ne / 2;
    params.NumThread = 1;
    alleles.NumPolyLoci = n;
    alleles.TotAlleles = n;
    units.AlleleCount = IndexTable<int32_t>(1, n, 1 - model, params.NumSmp, 0);
    units.GeneCount = IndexTable<int32_t>(1, n, 1 - model, params.NumSmp, 0);
    int32_t top = two_max_ne;
    for (int32_t u = 1; u <= n; ++u) {
      for (int32_t s = 1; s <= params.NumSmp; ++s) {
        units.AlleleCount(u, s) = rows[u - 1][s - 1].first;
        units.GeneCount(u, s) = rows[u - 1][s - 1].second;
        if (rows[u - 1][s - 1].second > top) top = rows[u - 1][s - 1].second;
      }
    }
    units.NumUnits = n;
    units.UnitWeight.assign(1, 0.0);
    for (int32_t u = 1; u <= n; ++u) {
      units.UnitWeight.push_back(weights.empty() ? 1.0 : weights[u - 1]);
    }
    units.ClassWin = IndexTable<int32_t>(1, std::max(n, 1), 1, 2, 0);
    BuildLogGamma(lg, 1.0004, top);
  }

  // Source classes 0..num_class; dist[u - 1] holds unit u's probabilities
  // from class lo[u - 1] on (its window).
  void SetClasses(int32_t num_class, const std::vector<int32_t>& lo,
                  const std::vector<std::vector<double>>& dist) {
    source.NumClass = num_class;
    source.SrcDist = IndexTable<double>(1, units.NumUnits, 0, num_class, 0.0);
    for (int32_t u = 1; u <= units.NumUnits; ++u) {
      const std::vector<double>& d = dist[u - 1];
      units.ClassWin(u, 1) = lo[u - 1];
      units.ClassWin(u, 2) = lo[u - 1] + static_cast<int32_t>(d.size()) - 1;
      for (size_t c = 0; c < d.size(); ++c) source.SrcDist(u, lo[u - 1] + static_cast<int32_t>(c)) = d[c];
    }
  }
};

// ln i as the engine takes it.
inline double LnInt(const LogGammaTable& lg, int32_t i) { return lg[i] - lg[i - 1]; }

// The binomial probability of x copies among s sampled at copy number i.
inline double DenseEmission(const LogGammaTable& lg, int32_t two_n, int32_t i, int32_t x,
                            int32_t s) {
  if (i == 0) return x == 0 ? 1.0 : 0.0;
  if (i == two_n) return x == s ? 1.0 : 0.0;
  const double lp = lg[s] - lg[x] - lg[s - x] + x * LnInt(lg, i) +
                    (s - x) * LnInt(lg, two_n - i) - s * LnInt(lg, two_n);
  return std::exp(lp);
}

// T[i][j]: from j copies to i copies in one generation, every copy drawn
// with probability m q + (1 - m) j / 2N, the drift term summed step by step
// as the model defines it (so that it may end just short of 1).
inline std::vector<std::vector<double>> DenseTransition(const LogGammaTable& lg, int32_t two_n,
                                                        double m, double q) {
  std::vector<std::vector<double>> t(two_n + 1, std::vector<double>(two_n + 1, 0.0));
  const double step = (1.0 - m) * (1.0 / two_n);
  double drift = 0.0;
  for (int32_t j = 0; j <= two_n; ++j) {
    if (j > 0) drift += step;
    const double p = m * q + drift;
    for (int32_t i = 0; i <= two_n; ++i) {
      if (p <= 0.0) {
        t[i][j] = i == 0 ? 1.0 : 0.0;
      } else if (p >= 1.0) {
        t[i][j] = i == two_n ? 1.0 : 0.0;
      } else {
        t[i][j] = std::exp(lg[two_n] - lg[i] - lg[two_n - i] + i * std::log(p) +
                           (two_n - i) * std::log(1.0 - p));
      }
    }
  }
  return t;
}

// The Beta(a, b) prior of the equilibrium option at source frequency q,
// from std::lgamma: the end states take the mass below 1/2N and above
// 1 - 1/2N (to first order), an inner state the density times 1/2N.
inline std::vector<double> DenseBetaPrior(int32_t two_n, double four_nm, double q) {
  const double a = four_nm * q, b = (1.0 - q) * four_nm, eps = 1.0 / two_n;
  const double log_beta = std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b);
  std::vector<double> p(two_n + 1);
  p[0] = std::pow(eps, a) / a * std::exp(-log_beta);
  p[two_n] = std::pow(eps, b) / b * std::exp(-log_beta);
  for (int32_t i = 1; i < two_n; ++i) {
    const double y = i * eps;
    p[i] = std::exp((a - 1) * std::log(y) + (b - 1) * std::log(1 - y) - log_beta) * eps;
  }
  double sum = 0.0;
  for (double v : p) sum += v;
  for (double& v : p) v /= sum;
  return p;
}

// The likelihood of unit u over every copy number and generation.
inline double DenseUnitLikelihood(const EngineFixture& f, int32_t u, int32_t two_n,
                                  const std::vector<std::vector<double>>& trans,
                                  const std::vector<double>& prior) {
  const Params& p = f.params;
  auto emit = [&](std::vector<double>& v, int32_t s) {
    for (int32_t i = 0; i <= two_n; ++i) {
      v[i] *= DenseEmission(f.lg, two_n, i, f.units.AlleleCount(u, s), f.units.GeneCount(u, s));
    }
  };
  std::vector<double> v = prior;
  emit(v, 1);
  // Every later sample at its own generation, samples of one generation
  // one after the other.
  int32_t last = p.NGen[p.NumSmp];
  for (int32_t s = 2; s <= p.NumSmp; ++s) last = std::max(last, p.NGen[s]);
  for (int32_t t = 1; t <= last; ++t) {
    std::vector<double> next(two_n + 1, 0.0);
    for (int32_t i = 0; i <= two_n; ++i) {
      for (int32_t j = 0; j <= two_n; ++j) next[i] += trans[i][j] * v[j];
    }
    v = next;
    for (int32_t s = 2; s <= p.NumSmp; ++s) {
      if (p.NGen[s] == t) emit(v, s);
    }
  }
  double sum = 0.0;
  for (double x : v) sum += x;
  return sum;
}

// -sum of weight * ln L over the units: FUNC's objective without its
// penalty and scale.
inline double DenseNegLogLik(const EngineFixture& f, int32_t two_n, double m) {
  const bool migration = f.params.Model != 0 && m > 0.0;
  const bool equilibrium = f.params.Model != 0 && f.params.I_Equilibrium != 0;
  const int32_t num_class = f.source.NumClass;
  std::vector<double> lik(f.units.NumUnits + 1, 0.0);
  for (int32_t k = 0; k <= (migration ? num_class : 0); ++k) {
    const double q = static_cast<double>(k) / num_class;
    const auto trans = DenseTransition(f.lg, two_n, m, q);
    std::vector<double> prior(two_n + 1, 1.0 / (two_n + 1));
    if (equilibrium) {
      if (k == 0 || k == num_class) {
        std::fill(prior.begin(), prior.end(), 0.0);
        prior[k == 0 ? 0 : two_n] = 1.0;
      } else {
        prior = DenseBetaPrior(two_n, f.source.FourNm, q);
      }
    }
    for (int32_t u = 1; u <= f.units.NumUnits; ++u) {
      if (!migration) {
        lik[u] = DenseUnitLikelihood(f, u, two_n, trans, prior);
      } else if (f.units.ClassWin(u, 1) <= k && k <= f.units.ClassWin(u, 2)) {
        lik[u] += f.source.SrcDist(u, k) * DenseUnitLikelihood(f, u, two_n, trans, prior);
      }
    }
  }
  double v = 0.0;
  for (int32_t u = 1; u <= f.units.NumUnits; ++u) v -= f.units.UnitWeight[u] * std::log(lik[u]);
  return v;
}

// The forward computation of one unit written step by step in the plain
// order of operations: every scan visits its states one at a time and every
// transition sum adds the overlap of the stored row with the band, in
// ascending source state, from the rows laid out one after the other
// (RowValues) and TransRow alone. Samples at increasing generations only.
// Returns false for a skipped unit.
struct LiteralForward {
  const EngineFixture& f;
  int32_t two_n;
  const IndexTable<double>& samp_log_c;
  const std::vector<float>& trans_val;
  const std::vector<int32_t>& row_first;  // TransRow(1, i)
  const std::vector<int32_t>& row_last;   // TransRow(2, i)
  const std::vector<int32_t>& row_src;    // TransRow(3, i)

  double Emission(int32_t u, int32_t s, int32_t i) const {
    const int32_t x = f.units.AlleleCount(u, s), n = f.units.GeneCount(u, s);
    const LogGammaTable& lg = f.lg;
    if (i == 0) return x == 0 ? 1.0 : 0.0;
    if (i == two_n) return x == n ? 1.0 : 0.0;
    const double lp = x * (lg[i] - lg[i - 1]) + (samp_log_c(u, s) - lg[x] - lg[n - x]) +
                      (n - x) * (lg[two_n - i] - lg[two_n - i - 1]);
    return lp > -100.0 ? std::exp(lp) : 0.0;
  }

  bool Unit(int32_t u, const std::vector<double>& prior, double& lik) const {
    std::vector<double> f1(two_n + 1, 0.0), f2(two_n + 1, 0.0);
    int32_t lo = 0, hi = 0, mode = 0;
    double best = 0.0, thresh = 0.0;
    // One outward scan; `first` applies the first sample's end rule.
    auto scan = [&](int32_t s0, int32_t a, int32_t b, double m0, bool first, auto value) {
      best = m0;
      thresh = 0.0;
      mode = s0;
      int32_t end1 = a, end2 = b;
      for (int32_t i = s0; i >= a; --i) {
        const double v = value(i);
        if (v > best) {
          best = v;
          thresh = 1e-10 * v;
          mode = i;
        } else if (v < thresh) {
          end1 = first && v < 1e-200 ? i + 1 : i;
          break;
        }
      }
      for (int32_t i = s0 + 1; i <= b; ++i) {
        const double v = value(i);
        if (v > best) {
          best = v;
          thresh = 1e-10 * v;
          mode = i;
        } else if (v < thresh) {
          end2 = first && v < 1e-200 ? i - 1 : i;
          break;
        }
      }
      lo = end1;
      hi = end2;
    };
    const int32_t x1 = f.units.AlleleCount(u, 1), n1 = f.units.GeneCount(u, 1);
    int32_t s0 = 1;
    if (n1 != 0) {
      const double r = std::round(static_cast<double>(two_n) * x1 / n1);
      s0 = static_cast<int32_t>(std::min(std::max(r, 1.0), two_n - 1.0));
    }
    scan(s0, 0, two_n, 1e-200, true, [&](int32_t i) { return f1[i] = Emission(u, 1, i) * prior[i]; });
    if (best <= 1.1e-200) return false;
    const int32_t num_smp = f.params.NumSmp;
    for (int32_t t = 1; t <= f.params.NGen[num_smp]; ++t) {
      const int32_t blo = lo, bhi = hi;
      scan(mode, 0, two_n, -1.0, false, [&](int32_t i) {
        const int32_t jlo = row_src[i], jhi = jlo + row_last[i] - row_first[i];
        const int32_t a = std::max(jlo, blo), b = std::min(jhi, bhi);
        double sum = 0.0;
        for (int32_t j = a; j <= b; ++j) sum += static_cast<double>(trans_val[row_first[i] + j - jlo]) * f1[j];
        return f2[i] = sum;
      });
      for (int32_t idx = mode - 1; idx >= lo; --idx) {
        if (f2[idx] < thresh) {
          lo = idx;
          break;
        }
      }
      bool sampled = false;
      for (int32_t s = 2; s <= num_smp; ++s) {
        if (f.params.NGen[s] != t) continue;
        sampled = true;
        scan(std::min(std::max(mode, 1), two_n - 1), lo, hi, -1.0, false,
             [&](int32_t i) { return f1[i] = Emission(u, s, i) * f2[i]; });
      }
      if (!sampled) {
        for (int32_t i = lo; i <= hi; ++i) f1[i] = f2[i];
      }
    }
    double sum = 0.0;
    for (int32_t i = lo; i <= hi; ++i) sum += f1[i];
    lik = sum;
    return true;
  }
};
