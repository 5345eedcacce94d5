#pragma once
// Helpers of the search tests: a stand-in for the objective and a screen
// captured as text.
#include <functional>
#include <string>
#include <vector>

#include "estimator_state.h"
#include "objective.h"

// FUNC's outer behaviour around a plain function of the pair: m := 0 under
// isolation, 1e100 for a pair out of bounds; every call is kept.
struct FakeObjective {
  FakeObjective(const Params& params, std::function<double(const ParamPair&)> f)
      : fn(std::move(f)),
        func([this, &params](ParamPair& x, int, int32_t) {
          if (params.Model == 0) x[1] = 0.0;
          calls.push_back(x);
          if (x[0] < 2.0 || x[0] > params.TwoMaxNe || x[1] < 0.0 || x[1] > 1.0) return 1e100;
          return fn(x);
        }) {}
  std::function<double(const ParamPair&)> fn;
  std::vector<ParamPair> calls;
  Objective func;
};

// Both console channels write into `text`.
struct Screen {
  std::string text;
  Console console{Channel::Memory(&text), Channel::Memory(&text)};
  int Count(const std::string& s) const {
    int n = 0;
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) ++n;
    return n;
  }
};
