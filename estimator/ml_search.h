#pragma once
// The maximum-likelihood search: a valid starting point seeded from the
// moment estimates, Powell's method from it, and random restarts that keep
// the best result.
#include "estimator_state.h"
#include "objective.h"
#include "powell.h"
#include "ran2.h"

// The best point found and its objective ("Log(ML)" is -BestObj).
struct MlEstimate {
  float NeML = 0.0f;  // 2Ne, gene copies
  float MML = 0.0f;
  double BestObj = 0.0;
};

// Draws before a random restart is given up, and retries of the start.
inline constexpr int kMaxStartDraws = 2000;

// A random 2Ne between 1 and 1 + 0.1 G from one draw.
double RandomTwoNe(Ran2State& ran, float G);

// The directions of every run of the search, with the first widened to the
// scale of the moment estimate.
DirectionSet MainDirections(float NeMom);

// Phase 1: a point where the objective is valid. Stops the run (RunStop)
// after the first try and kMaxStartDraws retries have all failed.
ParamPair FindValidStart(const Params& params, float NeMom, float MMom, Ran2State& ran,
                         Objective& func, Console& console);

// Phase 2: Powell from the start, INIT_POINT - 1 random restarts and the
// comparison with the moment estimates.
MlEstimate PowellRuns(const ParamPair& start, const Params& params, float NeMom, float MMom,
                      Ran2State& ran, Objective& func, Console& console);

// The closing comparison of likelihood and moment estimates.
void WriteComparison(const MlEstimate& est, float NeMom, float MMom, int32_t Model,
                     Channel& out);

// Both phases. The objective's evaluation cache must be empty at the start
// (a new engine's is).
MlEstimate MaximumLikelihoodSearch(const Params& params, float NeMom, float MMom,
                                   Ran2State& ran, Objective& func, Console& console);
