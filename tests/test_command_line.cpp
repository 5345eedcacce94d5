/*
 * Checks ReadCommandLine against tables of argument lists. CaptureRun collects the exit status and
 * all console text, then the case compares ParFileName, UseMpi and WriteFreqs in Params. The cases
 * cover defaults, trimming, flag parsing, the file-name length limit and the help request, which
 * ends with status 0 after earlier arguments are stored.
 */
#include <gtest/gtest.h>

#include "estimator_fixture.h"
#include "estimator_main.h"
#include "input_file.h"

namespace {
// One expected outcome: the arguments, the resulting ParFileName, UseMpi and WriteFreqs, the exit
// status and the exact console text.
struct CommandCase {
  std::vector<std::string> args;
  std::string par_file;
  int use_mpi;
  int write_freqs;
  int status;  // -1: returned normally
  const char* message;
};

const char* kMpiError = " Error reading command for using MPI (1/0 = Y/N)!\r\n";
const char* kFreqError =
    " Error reading command for output allele frequency estimates (1/0 = Y/N)!\r\n";
}  // namespace

TEST(ReadCommandLine, Arguments) {
  // Twelve zeros parse as 0, so UseMpi stays 0 and the final 1 is never seen.
  const std::string long_zero = "0000000000001";  // only the first 12 are read
  // With no arguments the defaults hold: KVT_DATA, no MPI, frequencies written. Any integer other
  // than 0 turns a flag on, so 2 and -1 both give 1. A flag that is not an integer fitting in 32
  // bits gives status 1, and flags read before it are kept.
  const CommandCase cases[] = {
      {{}, "KVT_DATA", 0, 1, -1, ""},
      {{"run.par"}, "run.par", 0, 1, -1, ""},
      {{"  run.par  ", "1", "0"}, "run.par", 1, 0, -1, ""},
      {{"", "1"}, "KVT_DATA", 0, 1, -1, ""},        // an empty argument ends the scan
      {{"   ", "1"}, "KVT_DATA", 0, 1, -1, ""},
      {{"a", "2"}, "a", 1, 1, -1, ""},
      {{"a", "-1"}, "a", 1, 1, -1, ""},
      {{"a", " 1 0 "}, "a", 1, 1, -1, ""},          // blanks inside are ignored: 10
      {{"a", long_zero}, "a", 0, 1, -1, ""},
      {{"a", "0", "7"}, "a", 0, 1, -1, ""},
      {{"a", "yes"}, "a", 0, 1, 1, kMpiError},
      {{"a", "1.0"}, "a", 0, 1, 1, kMpiError},
      {{"a", "99999999999"}, "a", 0, 1, 1, kMpiError},  // beyond 32 bits
      {{"a", "1", "x"}, "a", 1, 1, 1, kFreqError},
      {{"-h"}, "-h", 0, 1, -1, ""},                 // not the help request
      {{"--help"}, "--help", 0, 1, -1, ""},
      {{" -help"}, "-help", 0, 1, -1, ""},
      {{"a", "1", "x", "ignored"}, "a", 1, 1, 1, kFreqError},
  };
  for (const CommandCase& c : cases) {
    Params params;
    const CapturedRun run = CaptureRun([&](Console& console) {
      ReadCommandLine(c.args, params, console);
    });
    // Labels a failure with the first two arguments, since several cases share the file name a.
    const std::string where = c.args.empty() ? "(none)" : c.args[0] + "|" + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(run.status, c.status) << where;
    EXPECT_EQ(run.all, c.message) << where;
    EXPECT_EQ(params.ParFileName, c.par_file) << where;
    EXPECT_EQ(params.UseMpi, c.use_mpi) << where;
    EXPECT_EQ(params.WriteFreqs, c.write_freqs) << where;
  }
}

// A parameter-file name longer than a name may be is refused by every
// process, not cut to the name of another file.
TEST(ReadCommandLine, LongerParameterFileNameIsRefusedNotCut) {
  const std::string name(kMaxNameLength, 'p');
  const char* refusal =
      " The parameter file name on the command line should be at most 999 characters!\r\n";
  // A name of exactly the allowed length, even with surrounding blanks, is kept whole; one more
  // character is refused with status 1.
  const struct { std::vector<std::string> args; int status; const char* all; } cases[] = {
      {{name}, -1, ""},
      {{"  " + name + "  ", "1"}, -1, ""},
      {{name + "q"}, 1, refusal},
      {{name + std::string(5000, 'q'), "1"}, 1, refusal},
      // Flags are read from their first 12 characters, whatever follows.
      {{"a", "1" + std::string(2000, ' ') + "x", std::string(3000, '0')}, -1, ""},
  };
  for (const auto& c : cases) {
    Params params;
    const CapturedRun run = CaptureRun([&](Console& console) {
      ReadCommandLine(c.args, params, console);
    });
    EXPECT_EQ(run.status, c.status) << c.args[0].size();
    EXPECT_EQ(run.all, c.all) << c.args[0].size();
    // ParFileName is compared only where the accepted first argument is the long name; the last
    // case uses the short name a.
    if (c.status == -1 && c.args[0] != "a") {
      EXPECT_EQ(params.ParFileName, name);
    }
  }
}

TEST(ReadCommandLine, HelpInAnyPositionAfterEarlierArgumentsAreTaken) {
  const std::string banner =
      "-----------------------------------------------------------------\r\n"
      "             Tarvel, Version 1.0, Build 2026.12\r\n"
      "              2026, the tarvel developers\r\n"
      "        Ne and migration from temporal genetic samples\r\n"
      "                  Contact: the tarvel project\r\n"
      "-----------------------------------------------------------------\r\n"
      "\r\n";
  const std::string help = banner +
                           "Command Line Arguments:\r\n"
                           "  Str:[Input parameter file name]\r\n"
                           "  1/0:[Using MPI = Y/N]\r\n"
                           "  1/0:[Write allele frequency to file = Y/N]\r\n"
                           "\r\n"
                           "Details of the software in user manual, TarvelUserGuide.pdf\r\n";
  Params params;
  // Help given as the third argument with trailing blanks still gives status 0 and the banner with
  // usage text. The file name and MPI flag from the first two arguments are already stored.
  const CapturedRun run = CaptureRun([&](Console& console) {
    ReadCommandLine({"my.par", "1", "-HeLp  "}, params, console);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.all, help);
  EXPECT_EQ(params.ParFileName, "my.par");
  EXPECT_EQ(params.UseMpi, 1);

  // As the only argument, each letter case of -help gives the same text and status 0.
  for (const char* form : {"-help", "-HELP", "-hElP"}) {
    const CapturedRun first = CaptureRun([&](Console& console) {
      Params p;
      ReadCommandLine({form}, p, console);
    });
    EXPECT_EQ(first.status, 0) << form;
    EXPECT_EQ(first.all, help) << form;
  }
}
