#include "estimator_main.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>

#include "allele_units.h"
#include "banner.h"
#include "failure_report.h"
#include "fixed_format.h"
#include "four_nm.h"
#include "input_file.h"
#include "int_text.h"
#include "likelihood_engine.h"
#include "log_gamma.h"
#include "lone_stop.h"
#include "ml_search.h"
#include "moment_estimator.h"
#include "profile_ci.h"
#include "ran2.h"
#include "read_input.h"
#include "results_file.h"
#include "run_stop.h"
#include "source_distribution.h"
#include "wall_clock.h"

namespace {
bool IsHelpRequest(const std::string& arg) {
  const size_t end = arg.find_last_not_of(' ');
  const std::string t = end == std::string::npos ? std::string() : arg.substr(0, end + 1);
  if (t.size() != 5 || t[0] != '-') return false;
  static const char kHelp[] = "help";
  for (int i = 0; i < 4; ++i) {
    if (std::tolower(static_cast<unsigned char>(t[i + 1])) != kHelp[i]) return false;
  }
  return true;
}

void WriteHelp(Channel& out) {
  WriteBanner(out);
  out.Record("Command Line Arguments:");
  out.Record("  Str:[Input parameter file name]");
  out.Record("  1/0:[Using MPI = Y/N]");
  out.Record("  1/0:[Write allele frequency to file = Y/N]");
  out.EmptyLine();
  out.Record("Details of the software in user manual, TarvelUserGuide.pdf");
}

// The first 12 characters read as a decimal integer: blanks ignored, an
// optional sign, nothing else; false when that fails or leaves 32 bits.
bool ReadFlagValue(const std::string& arg, int32_t& value) {
  const std::string field = arg.substr(0, 12);
  int64_t v = 0;
  bool negative = false, sign_seen = false, digit_seen = false;
  for (char c : field) {
    if (c == ' ') continue;
    if ((c == '+' || c == '-') && !sign_seen && !digit_seen) {
      sign_seen = true;
      negative = (c == '-');
    } else if (c >= '0' && c <= '9') {
      digit_seen = true;
      v = v * 10 + (c - '0');
    } else {
      return false;
    }
  }
  if (sign_seen && !digit_seen) return false;
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

void ReadCommandLine(const std::vector<std::string>& args, Params& params, Console& console) {
  params.ParFileName = "KVT_DATA";
  params.UseMpi = 0;
  params.WriteFreqs = 1;
  for (size_t g = 1; g <= 3; ++g) {
    // Taken whole: only the first 12 characters of a flag are read, and a
    // name is refused below rather than cut.
    const std::string arg = g <= args.size() ? args[g - 1] : std::string();
    if (arg.find_first_not_of(' ') == std::string::npos) break;
    if (IsHelpRequest(arg)) {
      WriteHelp(console.all);
      throw RunStop{0};
    }
    int32_t value = 0;
    if (g == 1) {
      params.ParFileName = StripBlanks(arg);
      if (params.ParFileName.size() > kMaxNameLength) {
        console.all.FreeRecord("The parameter file name on the command line should be at most " +
                               IntToText(static_cast<int32_t>(kMaxNameLength)) + " characters!");
        throw RunStop{1};
      }
    } else if (!ReadFlagValue(arg, value)) {
      console.all.FreeRecord(g == 2 ? "Error reading command for using MPI (1/0 = Y/N)!"
                                    : "Error reading command for output allele frequency "
                                      "estimates (1/0 = Y/N)!");
      throw RunStop{1};
    } else if (g == 2) {
      params.UseMpi = value != 0 ? 1 : 0;
    } else {
      params.WriteFreqs = value != 0 ? 1 : 0;
    }
  }
}

void RunAnalysis(Params& params, ParallelContext& par, Console& console) {
  AlleleTables read;
  LogGammaTable log_gamma;
  ReadInput(params, par, read, log_gamma, console);
  // The results file is made now, so that a folder where it cannot be made
  // stops the run before the search, not after it.
  std::optional<OutputFile> results;
  if (par.IsMaster) results.emplace(params.ResultsFileName, kResultsFileUnit);
  if (par.NProcs > 1) par.Barrier();
  const AlleleTables& tables = read;  // as read, for the rest of the run

  UnitTables units;
  PrepareUnits(tables, units);

  float NeMom = 0.0f, MMom = 0.0f;
  MomentEstimateStep(params, tables, units, console, NeMom, MMom);

  Ran2State rng;
  BuildAlleleUnits(params, tables, units, rng, console);

  SourceDistribution source;
  if (params.Model == 1) {
    BuildSourceDistribution(params, units, log_gamma, source, console);
    if (params.I_Equilibrium != 0) EstimateFourNm(units, log_gamma, source, console);
  }

  // Everything the objective reads is final from here on.
  LikelihoodEngine engine(params, tables, units, source, log_gamma, par, console);
  Objective func = engine.AsObjective();
  MlEstimate estimate = MaximumLikelihoodSearch(params, NeMom, MMom, rng, func, console);
  const ProfileRecord record = ProfileConfidenceIntervals(estimate, params, func, console);
  if (par.IsMaster) {
    WriteResults(*results, record, NeMom, MMom, params, tables, tables.LocusSlotsRead, par.NProcs,
                 console);
  }
}

int EstimatorMain(int argc, char** argv) {
  // The threading run time needs no start: it set itself up from the
  // environment when the program was loaded, before main.
  Params params;
  KeptScreen kept;  // outlives the channels that write to it
  Console console{Channel::Screen(stdout), Channel::Screen(stdout)};
  ParallelContext par;
  int status = 0;
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc && i <= 3; ++i) args.emplace_back(argv[i]);
    ReadCommandLine(args, params, console);
    par.StartMpi(params.UseMpi, console);
    // The handlers that remove unfinished output files, for the signals
    // at their default action. After MPI's start, which reports crashes
    // (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) itself: those stay its own.
    InstallRemovalSignals();
    if (!par.IsMaster) kept.Take(console);
    StampDateTime(ReadLocalDateTime(), params.StartDate, params.StartTime);
    WriteBanner(console.master);
    if (!FileExists(params.ParFileName)) {
      console.master.EmptyLine();
      console.master.Record("Parameter file, " + params.ParFileName + ", does not exist!" +
                            kNewLine + "Program stops!");
      throw RunStop{1};
    }
    RunAnalysis(params, par, console);
  } catch (const RunStop& stop) {
    status = stop.status;
    StopTogether(par, kept, status);
  } catch (const std::exception& e) {
    ReportUncaughtException(e);
  }
  std::fflush(stdout);
  par.Finalize();
  CheckStandardOutput();
  return status;
}
