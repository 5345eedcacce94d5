#pragma once
#include <functional>

// Brent's one-dimensional minimisation (parabolic steps with golden-section
// fall-back) on the interval [lo, hi] from the point x whose value fx is
// already known. Stops when x is within tol * |x| + 1e-10 of the interval's
// middle, or after max_iterations steps (converged is then false).
struct BrentResult {
  double x;
  double fx;
  bool converged;
};

BrentResult BrentSearch(const std::function<double(double)>& f, double lo, double hi, double x,
                        double fx, double tol, int max_iterations);
