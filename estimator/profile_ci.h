#pragma once
// Profile-likelihood 95% confidence limits of 2Ne and m: each side walks the
// parameter away from the estimate until the objective has risen by 2.0 and
// locates the crossing by inverse polynomial interpolation.
#include <cstdint>
#include <vector>

#include "estimator_state.h"
#include "ml_search.h"
#include "objective.h"

// The profile record handed to the report. Parameters p: 1 = 2Ne (gene
// copies), 2 = m. Steps k: 0 the estimate, 1, 2, ... side 1 (increasing),
// -1, -2, ... side 2 (decreasing); steps never reached hold 0.
class ProfileRecord {
 public:
  ProfileRecord();

  // Field j = 1 the parameter value, j = 2 the objective. Writing a step
  // beyond the held range enlarges the record; reading one gives 0.
  double& Prof(int k, int j, int p);
  double Prof(int k, int j, int p) const;
  // Steps -StepLimit() .. StepLimit() are held (at least 100).
  int StepLimit() const { return limit_; }

  // Side s (1 upper, 2 lower): the step holding the limit, 0 when none.
  int32_t& KEnd(int s, int p) { return kend_[s - 1][p - 1]; }
  int32_t KEnd(int s, int p) const { return kend_[s - 1][p - 1]; }
  // End e (1 lower, 2 upper) of the range of parameter p.
  double& Bnd(int e, int p) { return bnd_[e - 1][p - 1]; }
  double Bnd(int e, int p) const { return bnd_[e - 1][p - 1]; }

  // Every step and every KEnd back to 0 (the bounds stay).
  void ClearSteps();

 private:
  size_t Offset(int k, int j, int p) const {
    return (static_cast<size_t>(k + limit_) * 2 + static_cast<size_t>(j - 1)) * 2 +
           static_cast<size_t>(p - 1);
  }
  int limit_ = 100;
  std::vector<double> prof_;
  int32_t kend_[2][2] = {};
  double bnd_[2][2] = {};
};

// The value at x of the polynomial through (xa[i], ya[i]), i < n, by
// Neville's algorithm, starting from the point nearest x. Coincident
// abscissae stop the run (RunStop) with the message on `out`.
double NevilleInterpolate(const double* xa, const double* ya, int n, double x, Channel& out);

// The confidence-interval search from the estimate `est`, which it replaces
// when it meets a better point. The caller hands the record to the report.
ProfileRecord ProfileConfidenceIntervals(MlEstimate& est, const Params& params, Objective& func,
                                         Console& console);
