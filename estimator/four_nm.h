#pragma once
// The equilibrium estimate of 4Nm under the migration model: a likelihood of
// theta from the source sample and the first focal sample of every unit,
// minimised by Brent's method. The estimate shapes only the likelihood
// engine's prior.
#include <array>
#include <functional>

#include "estimator_state.h"
#include "log_gamma.h"

// ln of the focal-frequency grid 0.002, 0.02, 0.04, ..., 0.98, 0.998.
// Element 0 holds 1.0 until the first likelihood call fills the table.
struct LnGrid50 {
  std::array<double, 51> Ln{1.0};
};

// The negative log-likelihood of theta = 4Nm, 1e100 outside 0.01..1000.
// Writes one line per call on `out`: "  4Nm=", theta, "  LogL=", the value.
// Reads the unit count tables' columns 0 and 1 of units 1..NumUnits;
// LogGamma must reach 50 and every gene count.
double NegLogL4Nm(double theta, const UnitTables& units, const LogGammaTable& log_gamma,
                  LnGrid50& grid, Channel& out);

inline constexpr int kFourNmMaxIterations = 100;

// Brent's search for theta in 0.01..1000 from 5.0, with its screen lines on
// `out` ("Estimating 4Nm...", "BRENT EXCEED MAXIMUM ITERATIONS" when the
// iterations run out, "Estimated 4Nm="). Returns the best point. The
// limit is a parameter because the search rarely needs more than 50
// iterations, so the tests reach it by lowering it.
double MinimiseFourNm(const std::function<double(double)>& neg_log_l, Channel& out,
                      int max_iterations = kFourNmMaxIterations);

// The 4Nm step: sets dist.FourNm; output on console.master.
void EstimateFourNm(const UnitTables& units, LogGammaTable& log_gamma, SourceDistribution& dist,
                    Console& console);
