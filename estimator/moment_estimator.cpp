#include "moment_estimator.h"

#include <cmath>
#include <string>

#include "fixed_format.h"

namespace {
// The moment estimates are single precision throughout, in their sums and
// their constants (kTiny is 9.99999993922529e-09); only the powers of 1 - m
// are formed in double. Their printed digits depend on it.
// Frequency sums, differences and estimates this small count as 0.
constexpr float kTiny = 1e-8f;

// base^n for n >= 0 by repeated squaring (right to left), in double.
double PowBySquaring(double base, int32_t n) {
  double result = 1.0;
  while (n > 0) {
    if (n & 1) result *= base;
    n >>= 1;
    if (n > 0) base *= base;
  }
  return result;
}

// One slot in the samples i and i + 1: gene copies and frequencies.
struct SlotPair {
  float na, nb, x, y;
};

float Frequency(const AlleleTables& tables, int32_t k, int s) {
  return static_cast<float>(tables.AlleleCount(k, s)) / static_cast<float>(tables.GeneCount(k, s));
}

// False when the slot's locus has no gene copy in one of the samples (or in
// the source, when it is read): the slot then has no frequency there.
bool ReadSlotPair(const AlleleTables& tables, int32_t k, int i, bool with_source, SlotPair& p) {
  if (tables.GeneCount(k, i) <= 0 || tables.GeneCount(k, i + 1) <= 0) return false;
  if (with_source && tables.GeneCount(k, 0) <= 0) return false;
  p.na = static_cast<float>(tables.GeneCount(k, i));
  p.nb = static_cast<float>(tables.GeneCount(k, i + 1));
  p.x = Frequency(tables, k, i);
  p.y = Frequency(tables, k, i + 1);
  return true;
}

// The standardised variance of frequency change of one pair, less the
// sampling terms, per generation.
float IsolationPairU(const AlleleTables& tables, int32_t units, int i, int32_t t) {
  int32_t c = 0;
  float a = 0.0f;
  for (int32_t k = 1; k <= units; ++k) {
    SlotPair p;
    if (!ReadSlotPair(tables, k, i, false, p)) continue;
    const float na = p.na, nb = p.nb, x = p.x, y = p.y;
    if (!(x + y >= kTiny && x + y < 2.0f)) continue;
    ++c;
    a = a + (((y - x) * (y - x)) * 2.0f) * (1.0f / (y + x) + 1.0f / (2.0f - (y + x)));
    a = a - 1.0f / na;
    a = a - 1.0f / nb;
  }
  // No slot in range leaves nothing to add to the sum of estimates.
  if (c == 0) return 0.0f;
  return (a / static_cast<float>(c)) / static_cast<float>(t);
}

struct MigrationPair {
  bool used = false;  // some slot's focal frequency differs from the source
  float mp = 0.0f;    // the pair's estimate of m
  float u = 0.0f;
};

MigrationPair MigrationPairEstimate(const AlleleTables& tables, int32_t units, int i,
                                    int32_t t) {
  float v = 0.0f, sd2 = 0.0f, sdy = 0.0f, uu = 0.0f, w = 0.0f;
  for (int32_t k = 1; k <= units; ++k) {
    SlotPair p;
    if (!ReadSlotPair(tables, k, i, true, p)) continue;
    const float na = p.na, nb = p.nb, x = p.x, y = p.y;
    const float d = Frequency(tables, k, 0) - x;
    const float ad = std::fabs(d);
    v = v - ad * ad;
    if (ad > kTiny) {
      sd2 = sd2 + d * d;
      sdy = sdy + (d * d) * ((y - x) / d);
    }
    uu = uu + (y - x) * (y - x);
    uu = uu - (x * (1.0f - x)) / na;
    uu = uu - (y * (1.0f - y)) / nb;
    w = w + (x * (1.0f - x) + y * (1.0f - y)) * 0.5f;
  }
  MigrationPair pair;
  if (!(sd2 > 0.0f)) return pair;
  pair.used = true;
  const float b = sdy / sd2;
  const float mp = 1.0f - std::pow(std::fabs(1.0f - b), 1.0f / static_cast<float>(t));
  pair.mp = mp;
  if (std::fabs(mp) > kTiny) {
    const double base = static_cast<double>(1.0f - mp);
    const float p1 = static_cast<float>(PowBySquaring(base, t));
    const float p2 = static_cast<float>(PowBySquaring(base, 2 * t));
    pair.u = (uu + v * ((1.0f - p1) * (1.0f - p1))) / ((w * (1.0f - p2)) / (mp * (2.0f - mp)));
  } else {
    pair.u = uu / (w * static_cast<float>(t));
  }
  return pair;
}
}  // namespace

void MomentEstimate(const Params& params, const AlleleTables& tables, int32_t NumUnits,
                    float& NeMom, float& MMom) {
  int32_t pairs = 0;
  float usum = 0.0f, msum = 0.0f;
  for (int i = 1; i <= params.NumSmp - 1; ++i) {
    const int32_t t = params.NGen[i + 1] - params.NGen[i];
    // Samples taken in the same generation carry no drift to measure.
    if (t <= 0) continue;
    float u = 0.0f;
    if (params.Model == 1) {
      const MigrationPair pair = MigrationPairEstimate(tables, NumUnits, i, t);
      if (!pair.used) continue;
      msum = msum + pair.mp;
      u = pair.u;
    } else {
      u = IsolationPairU(tables, NumUnits, i, t);
    }
    ++pairs;
    if (u > 0.0f) usum = usum + u;
  }
  if (pairs == 0) {
    NeMom = -1.0f;
    MMom = -10.0f;
    return;
  }
  NeMom = usum > kTiny ? (static_cast<float>(pairs) / usum) * 0.5f : -1.0f;
  MMom = params.Model == 1 ? msum / static_cast<float>(pairs) : 0.0f;
}

void MomentEstimateStep(const Params& params, const AlleleTables& tables,
                        const UnitTables& units, Console& console, float& NeMom, float& MMom) {
  Channel& out = console.master;
  out.EmptyLine();
  out.Record(std::string(30, '-'));
  out.Record(" Analysis by moment estimator");
  out.Record(std::string(30, '-'));
  MomentEstimate(params, tables, units.NumUnits, NeMom, MMom);
  if (params.Monitor >= 1) {
    std::string line = "Moment estimates: Ne = " + FixedText(NeMom, 12, 2);
    if (params.Model == 1) line += "  m = " + FixedText(MMom, 12, 4);
    out.Record(line);
  }
  if (NeMom < 0.0f) out.Record("  Ne < 0 indicates an infinitely large estimate of Ne");
  if (params.Model == 1 && MMom < 0.0f) {
    out.Record("  m < 0 indicates NO valid estimate of migration rate");
  }
}
