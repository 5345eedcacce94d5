// The confidence limits of whole analyses on small shipped data sets, checked
// with a fresh FUNC: a reported limit is where the profile objective crosses
// its minimum plus 2.0, and a limit reported at a bound is a side that never
// rises by 2.0 before the bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "allele_units.h"
#include "fixed_format.h"
#include "four_nm.h"
#include "likelihood_engine.h"
#include "ml_search.h"
#include "moment_estimator.h"
#include "profile_ci.h"
#include "read_input.h"
#include "results_file.h"
#include "source_distribution.h"
#include "support.h"

namespace {
// The analysis sequence from the input to the results file, run in a
// scratch copy of the data set.
struct Analysis {
  Analysis(const std::string& dir, const std::string& par_name, const std::string& dat_name) {
    WriteTextFile(scratch.File(par_name), ReadTextFile(dir + "/" + par_name));
    WriteTextFile(scratch.File(dat_name), ReadTextFile(dir + "/" + dat_name));
    char cwd[4096];
    old_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    EXPECT_EQ(chdir(scratch.Path().c_str()), 0);
    params.ParFileName = par_name;
    params.WriteFreqs = 0;
    params.StartDate = "20270103    ";
    params.StartTime = "120000.000  ";
    ReadInput(params, par, tables, lg, console);
    PrepareUnits(tables, units);
    MomentEstimateStep(params, tables, units, console, NeMom, MMom);
    BuildAlleleUnits(params, tables, units, rng, console);
    if (params.Model == 1) {
      BuildSourceDistribution(params, units, lg, source, console);
      if (params.I_Equilibrium != 0) EstimateFourNm(units, lg, source, console);
    }
    engine = std::make_unique<LikelihoodEngine>(params, tables, units, source, lg, par, console);
    Objective func = engine->AsObjective();
    MlEstimate est = MaximumLikelihoodSearch(params, NeMom, MMom, rng, func, console);
    const ProfileRecord rec = ProfileConfidenceIntervals(est, params, func, console);
    OutputFile file(params.ResultsFileName, kResultsFileUnit);
    WriteResults(file, rec, NeMom, MMom, params, tables, tables.LocusSlotsRead, par.NProcs,
                 console);
    report = ReadTextFile(params.ResultsFileName);
    // A second engine on the same units: nothing of the search in its cache.
    fresh = std::make_unique<LikelihoodEngine>(params, tables, units, source, lg, par, console);
  }
  ~Analysis() { EXPECT_EQ(chdir(old_dir.c_str()), 0); }

  // Field f (0 point, 1 upper, 2 lower) of the report's row for "Ne" or "m".
  std::string Field(const std::string& name, int f) const {
    const std::string head = std::string(9 - name.size(), ' ') + name;
    size_t at = report.find("\r\n" + head, report.find("POINT_EST"));
    EXPECT_NE(at, std::string::npos);
    return StripBlanks(report.substr(at + 2 + 9 + 15 * static_cast<size_t>(f), 15));
  }
  double Func(double two_ne, double m) {
    ParamPair x{two_ne, m};
    return fresh->FUNC(x, 2, static_cast<int32_t>(std::lround(two_ne)));
  }
  // The profile at a value of parameter p (1 = 2Ne, 2 = m): the other one
  // minimised over a grid, coarse and then fine (m to thousandths, 2Ne to
  // whole gene copies, the resolutions of FUNC's cache).
  double Profile(int p, double value) {
    if (params.Model == 0) return Func(value, 0.0);
    const double lo = p == 1 ? 0.001 : 2.0, hi = p == 1 ? 1.0 : params.TwoMaxNe;
    const double coarse = p == 1 ? 0.01 : 10.0, fine = p == 1 ? 0.001 : 1.0;
    auto at = [&](double other) { return p == 1 ? Func(value, other) : Func(other, value); };
    double best_other = lo, best = 1e300;
    for (double o = lo; o <= hi + 1e-9; o += coarse) {
      const double f = at(o);
      if (f < best) best = f, best_other = o;
    }
    const double centre = best_other;
    for (double o = std::max(lo, centre - coarse); o <= std::min(hi, centre + coarse) + 1e-9; o += fine) {
      best = std::min(best, at(o));
    }
    return best;
  }

  ScratchDir scratch;
  std::string old_dir;
  Params params;
  ParallelContext par;
  AlleleTables tables;
  LogGammaTable lg;
  UnitTables units;
  SourceDistribution source;
  std::string screen;
  Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
  std::unique_ptr<LikelihoodEngine> engine, fresh;
  float NeMom = 0.0f, MMom = 0.0f;
  Ran2State rng;
  std::string report;
};

// Checks one side of parameter p against the profile minimum `best`. A
// limit value must see the profile cross best + 2.0 within the walk's
// smallest step of it (4 gene copies of 2Ne, 0.001 of m): above the target
// one step outward, below it one step inward. A bound text must see the
// profile stay below the target at the bound.
void CheckSide(Analysis& a, int p, int side, double best) {
  const std::string name = p == 1 ? "Ne" : "m";
  const std::string text = a.Field(name, side);
  const double scale = p == 1 ? 2.0 : 1.0;
  const double target = best + 2.0;
  if (text[0] == '>' || text[0] == '<') {
    EXPECT_EQ(text[0] == '>', side == 1) << text;
    const double bound = std::stod(text.substr(1)) * scale;
    EXPECT_LT(a.Profile(p, bound), target) << name << " bound " << text;
    return;
  }
  const double limit = std::stod(text) * scale;
  const double step = (p == 1 ? 4.0 : 0.001) * (side == 1 ? 1.0 : -1.0);
  EXPECT_GT(a.Profile(p, limit + step), target) << name << " limit " << text;
  EXPECT_LT(a.Profile(p, limit - step), target) << name << " limit " << text;
}
}  // namespace

TEST(ProfileCrossing, IsolationExampleSteepBelowAndFlatAbove) {
  Analysis a(TARVEL_EXAMPLES, "hand_isolation.par", "hand_isolation.dat");
  const double best = a.Func(std::stod(a.Field("Ne", 0)) * 2.0, 0.0);
  EXPECT_EQ(a.Field("Ne", 1)[0], '>');  // the flat side runs into the bound
  EXPECT_NE(a.Field("Ne", 2)[0], '<');
  CheckSide(a, 1, 1, best);
  CheckSide(a, 1, 2, best);
}

TEST(ProfileCrossing, MigrationWithEquilibrium) {
  const std::string here = __FILE__;
  Analysis a(here.substr(0, here.rfind('/')) + "/cli/data", "small_migration.par",
             "small_migration.dat");
  const double best = a.Func(std::stod(a.Field("Ne", 0)) * 2.0, std::stod(a.Field("m", 0)));
  for (int p = 1; p <= 2; ++p) {
    CheckSide(a, p, 1, best);
    CheckSide(a, p, 2, best);
  }
}
