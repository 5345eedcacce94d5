/*
 * Runs the maximum-likelihood search for 2Ne and m in two phases. FindValidStart seeds a point
 * from the moment estimates, or draws random points, until the objective is valid; it throws
 * RunStop when every retry fails. PowellRuns runs Powell's method from that point, then makes
 * INIT_POINT - 1 random restarts and keeps the lowest objective. Both phases draw from the same
 * Ran2State, so the restarts depend on how many draws the start used. WriteComparison prints the
 * best estimate beside the moment estimates when Monitor is above 0.
 */
#include "ml_search.h"

#include <algorithm>

#include "fixed_format.h"
#include "int_text.h"
#include "run_stop.h"

namespace {
// The search's constants are single precision, like the moment estimates
// and the draws they meet: the values used are the single-precision
// roundings (0.1f is 0.10000000149011612), also where they enter double
// arithmetic.
// A random 2Ne lies between 1 and 1 + kRandomTwoNeSpan G.
constexpr float kRandomTwoNeSpan = 0.1f;
// A random m of a start from the moment estimate lies below kRandomMSpan.
constexpr float kRandomMSpan = 0.1f;
// The first m: the moment estimate kept within these limits.
constexpr float kFirstMLow = 0.001f;
constexpr float kFirstMHigh = 0.999f;
// The first direction's 2Ne step grows by this fraction of a large moment
// estimate.
constexpr float kRaiseFraction = 0.2f;
}  // namespace

void WriteComparison(const MlEstimate& est, float NeMom, float MMom, int32_t Model,
                     Channel& out) {
  const float half_ne = est.NeML * 0.5f;
  // The header and the value share the width w, so the ML_Ne column stays aligned however wide
  // half_ne prints.
  const int w = std::max(5, static_cast<int>(FixedText(half_ne, 12, 2).size()));
  if (Model == 1) {
    out.EmptyLine();
    out.Record(RightJustify("ML_Ne", w) + RightJustify("ML_m", 15) + RightJustify("Log(ML)", 15) +
               RightJustify("MT_Ne", 15) + RightJustify("MT_m", 15));
    out.Record(FormatFixed(half_ne, w, 2) + FormatFixed(est.MML, 15, 4) +
               FormatFixed(-est.BestObj, 15, 4) + FormatFixed(NeMom, 15, 2) +
               FormatFixed(MMom, 15, 4));
  } else {
    out.Record(RightJustify("ML_Ne", w) + RightJustify("Log(ML)", 15) +
               RightJustify("MT_Ne", 15));
    out.Record(FormatFixed(half_ne, w, 2) + FormatFixed(-est.BestObj, 15, 4) +
               FormatFixed(NeMom, 15, 4));
    out.EmptyLine();
  }
  if (NeMom < 0.0f) out.Record("  Ne < 0 indicates an infinitely large estimate of Ne");
  if (Model == 1 && MMom < 0.0f) {
    out.Record("  MT_m < 0 indicates NO valid estimate of migration rate");
  }
}

double RandomTwoNe(Ran2State& ran, float G) {
  // The product is formed in float before it is widened. For example, with G = 2000 and a draw of
  // 0.5, spread is 0.5 * 2000 * 0.1 = 100, which gives 101.0.
  const float spread = (Ran2(ran) * G) * kRandomTwoNeSpan;
  return static_cast<double>(spread) + 1.0;
}

DirectionSet MainDirections(float NeMom) {
  double raise;
  // A large or non-positive (infinite) estimate scales the step by 0.2 of the estimate, capped at
  // 100000. NeMom 70000 gives a raise of 14000, so the first direction is 14008; NeMom -1 gives
  // 20000.
  if (NeMom > 50000.0f || NeMom <= 0.0f) {
    const float V = (NeMom > 100000.0f || NeMom <= 0.0f) ? 100000.0f : NeMom;
    raise = static_cast<double>(kRaiseFraction) * static_cast<double>(V);
  } else if (NeMom < 100.0f) {
    raise = 4.0;
  } else if (NeMom < 1000.0f) {
    raise = 40.0;
  } else if (NeMom < 10000.0f) {
    raise = 800.0;
  } else {
    // This is a float product widened on assignment, unlike the double product above. NeMom 20000
    // gives 4000.
    raise = kRaiseFraction * NeMom;
  }
  // The first direction moves only 2Ne and the second moves only m, by 0.05.
  return DirectionSet{ParamPair{8.0 + raise, 0.0}, ParamPair{0.0, 0.05}};
}

ParamPair FindValidStart(const Params& params, float NeMom, float MMom, Ran2State& ran,
                         Objective& func, Console& console) {
  Channel& out = console.master;
  out.EmptyLine();
  out.Record("Likelihood of valid initial estimates...");
  const float G = static_cast<float>(params.TwoMaxNe);
  const float half_g = 0.5f * G;
  ParamPair x{};
  int mode = 0;
  // NeMom estimates Ne and x[0] is 2Ne. With G = 2000, NeMom 300 gives 600, NeMom 1500 is used as
  // it stands, and NeMom -1 or at least 2000 falls back to a random 2Ne with mode 1.
  if (NeMom > 0.5f && NeMom <= half_g) {
    x[0] = 2.0 * static_cast<double>(NeMom);
  } else if (NeMom > half_g && NeMom < G) {
    x[0] = NeMom;
  } else {
    x[0] = RandomTwoNe(ran, G);
    mode = 1;
  }
  float first_m = MMom;
  // A missing estimate such as MMom = -10 starts m at 0.001.
  if (MMom <= kFirstMLow) first_m = kFirstMLow;
  if (MMom > kFirstMHigh) first_m = kFirstMHigh;
  x[1] = first_m;
  if (Evaluate(func, x) <= kInvalidThreshold) return x;
  // When the first 2Ne was random, mode counts retries that keep m at first_m and redraw only 2Ne.
  // Once mode passes 1000, after 1000 such retries, it is reset to 0 and later retries draw m
  // below 0.1 as well. A start seeded from NeMom redraws both values from the first retry.
  for (int attempt = 1;; ++attempt) {
    // The run stops only after the first try and kMaxStartDraws retries have all failed.
    if (attempt > kMaxStartDraws) {
      out.EmptyLine();
      out.Record(std::string("Unable to find valid initial valid Ne/m values ") +
                 "for the iterative ML method!" + kNewLine + "Program stops!" + kNewLine +
                 "For migration model, " + "changing equilibrium model may help.");
      throw RunStop{1};
    }
    if (attempt % 10 == 0) {
      out.Record("Finding initial valid Ne/m values, Attempt = " + IntToText(attempt));
    }
    x[0] = RandomTwoNe(ran, G);
    if (mode >= 1) {
      x[1] = first_m;
      ++mode;
    } else {
      x[1] = kRandomMSpan * Ran2(ran);
    }
    if (Evaluate(func, x) < kInvalidThreshold) return x;
    if (mode > 1000) mode = 0;
  }
}

MlEstimate PowellRuns(const ParamPair& start, const Params& params, float NeMom, float MMom,
                      Ran2State& ran, Objective& func, Console& console) {
  Channel& out = console.master;
  out.EmptyLine();
  out.Record("Powell quadratic optimization...");
  const DirectionSet xi_main = MainDirections(NeMom);
  // One minimiser serves the first run and every restart.
  Minimiser mn(func, out);
  const bool monitor = params.Monitor > 0;

  MlEstimate best;
  ParamPair x = start;
  DirectionSet xi = xi_main;
  // The first run's objective is the baseline that the restarts must beat.
  Powell(mn, x, xi, best.BestObj, params.Model, 0, params.Monitor);
  best.NeML = static_cast<float>(x[0]);
  best.MML = static_cast<float>(x[1]);

  const float G = static_cast<float>(params.TwoMaxNe);
  // The parameter file sets INIT_POINT to 1 under the isolation model, so only this first run
  // happens there.
  for (int32_t j = 1; j < params.INIT_POINT; ++j) {
    bool valid = false;
    for (int draw = 1; draw <= kMaxStartDraws && !valid; ++draw) {
      x[0] = RandomTwoNe(ran, G);
      // Restarts draw m over Ran2's whole range, wider than the 0.1 span of the start's retries.
      x[1] = Ran2(ran);
      valid = Evaluate(func, x) <= kInvalidThreshold;
    }
    if (!valid) {
      out.Record("ML estimate with random starting point " + IntToText(j) +
                 ": no valid Ne/m values in " + IntToText(kMaxStartDraws) +
                 " draws, skipped.");
      continue;
    }
    if (monitor) {
      std::string line = "ML estimate with random starting point" + FormatInt(j, 4) +
                         FormatFixed(x[0], 12, 2);
      if (params.Model == 1) line += FormatFixed(x[1], 9, 4);
      out.Record(line);
    }
    // Every run starts from the same directions, whatever the previous run left in xi.
    xi = xi_main;
    double f = 0.0;
    Powell(mn, x, xi, f, params.Model, 0, params.Monitor);
    // The comparison is strict, so on a tie the earlier run's point is kept.
    if (f < best.BestObj) {
      best.BestObj = f;
      best.NeML = static_cast<float>(x[0]);
      best.MML = static_cast<float>(x[1]);
    }
    if (monitor) {
      // x[0] is 2Ne, so it is halved to report Ne.
      std::string line = "  Estimate: Ne = " + FormatFixed(x[0] / 2.0, 12, 2);
      if (params.Model == 1) line += "    m = " + FormatFixed(x[1], 12, 4);
      out.Record(line + "   Log(ML) = " + FormatFixed(-f, 12, 4));
      out.EmptyLine();
    }
  }
  if (monitor) WriteComparison(best, NeMom, MMom, params.Model, out);
  return best;
}

MlEstimate MaximumLikelihoodSearch(const Params& params, float NeMom, float MMom,
                                   Ran2State& ran, Objective& func, Console& console) {
  const ParamPair start = FindValidStart(params, NeMom, MMom, ran, func, console);
  return PowellRuns(start, params, NeMom, MMom, ran, func, console);
}
