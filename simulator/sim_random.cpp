/*
 * Computes log-gamma values and Poisson deviates from the uniform stream in SimRandom.
 * PoissonDeviate caches its mean-dependent terms in the generator itself, and GammaLn feeds both
 * the cached normalizing term and each candidate's acceptance bound.
 */
#include "sim_random.h"

double GammaLn(double x) {
  static const double kCoef[6] = {76.18009172947146,     -86.50532032941677,
                                  24.01409824083091,     -1.231739572450155,
                                  0.001208650973866179, -5.395239384953e-06};
  double tmp = x + 5.5;
  tmp = (x + 0.5) * std::log(tmp) - tmp;
  double ser = 1.000000000190015;
  for (int j = 0; j < 6; ++j) ser += kCoef[j] / (x + static_cast<double>(j + 1));
  return tmp + std::log(2.5066282746310005 * ser / x);
}

float PoissonDeviate(SimRandom& r, float mean) {
  if (mean < 12.0f) {
    // The mean alone decides the branch, so the cached PoissonG always belongs to the branch of
    // the cached mean.
    if (mean != r.LastMean) {
      r.LastMean = mean;
      r.PoissonG = std::exp(-mean);
    }
    // Counts uniforms until their product falls to exp(-mean), less one. With mean 1, draws of 0.5
    // and then 0.6 give products 0.5 and 0.3, so the result is 1.
    float em = -1.0f;
    float t = 1.0f;
    do {
      em += 1.0f;
      t *= UniformFloat(r);
    } while (!(t <= r.PoissonG));
    return em;
  }
  if (mean != r.LastMean) {
    r.LastMean = mean;
    r.PoissonSq = std::sqrt(2.0f * mean);
    r.PoissonLogMean = std::log(mean);
    const float mean_plus_one = mean + 1.0f;
    r.PoissonG = mean * r.PoissonLogMean - static_cast<float>(GammaLn(mean_plus_one));
  }
  // No 32-bit count lies at or beyond this bound.
  const float kCountLimit = 2147483648.0f;
  for (;;) {
    float y;
    float em;
    do {
      // A candidate is drawn from a Lorentzian centred on the mean; negative ones are redrawn
      // before truncation.
      y = std::tan(3.1415927f * UniformFloat(r));
      em = r.PoissonSq * y + mean;
    } while (em < 0.0f);
    // The candidate is truncated to a whole count before its bound is computed.
    em = std::trunc(em);
    const float em_plus_one = em + 1.0f;
    const float log_ratio =
        (em * r.PoissonLogMean - static_cast<float>(GammaLn(em_plus_one))) - r.PoissonG;
    const float t = ((y * y + 1.0f) * 0.9f) * std::exp(log_ratio);
    // A candidate beyond the count range has bound 0 in exact arithmetic:
    // its acceptance uniform is drawn as for any rejected candidate.
    if (UniformDeviate(r) <= static_cast<double>(t) && em < kCountLimit) return em;
  }
}
