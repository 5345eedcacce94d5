/*
 * Checks how ReadParameterFile reads, echoes and validates the run's parameter file, and how the
 * results file name is derived from the genotype file's name. Each test writes a parameter file
 * into a scratch folder, points ParFileName at it and runs the reader through CaptureRun.
 * CaptureRun reports a status of -1 when reading went through and 1 when the run stopped, together
 * with the master's screen text and the text every process writes. Most files are built from the
 * thirteen simulator-style records, with values swapped by record index or by comment key, so one
 * changed value isolates one check. The tests assert on the exact tail of the echo to show where
 * each check stops.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "estimator_fixture.h"
#include "free_format.h"
#include "input_file.h"
#include "parameter_file.h"
#include "support.h"

namespace {
// A parameter file in the simulator's layout: value from column 1, comment
// from column 30, one record per line; `values` overrides records by key.
using Records13 = std::vector<std::pair<std::string, std::string>>;

// Records come in the order the reader takes them, so Changed can address them by index: 0 model,
// 4 threads, 5 loci, 6 data file, 7 format, 8 focal sample count, 9 generations, 10 focal sizes,
// 11 source size, 12 initial points. The data name is quoted so blanks and commas in it stay part
// of the value.
Records13 SimulatorRecords(const std::string& data) {
  return {{"1", "M_ESTIMATE"},   {"1", "I_Equilibrium"}, {"5000", "MaximumNe"},
          {"1", "Monitor"},      {"2", "NumThread"},     {"40", "NLOCI_T"},
          {"\"" + data + "\"", "DataFile"}, {"2", "DataForm"}, {"2", "NumSmp"},
          {"0 10", "NGEN"},      {"50 60", "SmplSize"},  {"25", "SmplSize source"},
          {"3", "INIT_POINT"}};
}

// A count below 13 leaves the last records out, which makes the file too short.
std::string Render(const Records13& records, size_t count = 13) {
  std::string text;
  for (size_t i = 0; i < count && i < records.size(); ++i) {
    std::string l = records[i].first;
    // Pads the value to 29 characters so the '!' falls in column 30; a longer value still gets one
    // blank before it.
    l.resize(std::max<size_t>(l.size() + 1, 29), ' ');
    text += l + "! " + records[i].second + "\r\n";
  }
  return text;
}

// Overrides the three records that the model bears on: the model, the source sample size and the
// number of initial points.
std::string SimulatorStyleFile(const std::string& data, const char* model = "1",
                               const char* source = "25", const char* init = "3") {
  Records13 r = SimulatorRecords(data);
  r[0].first = model;
  r[11].first = source;
  r[12].first = init;
  return Render(r);
}

// The simulator-style file with records (numbered from 0) replaced.
std::string Changed(const std::string& data, const std::vector<std::pair<int, std::string>>& changes) {
  Records13 r = SimulatorRecords(data);
  for (const auto& change : changes) r[static_cast<size_t>(change.first)].first = change.second;
  return Render(r);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct ParFixture {
  ScratchDir dir;
  std::string data = dir.File("run1.dat");
  std::string par = dir.File("run.par");
  // The genotype file is created up front so the check that it exists passes.
  ParFixture() { WriteTextFile(data, "genotypes\n"); }

  // nprocs sets the process count that the echo reports as #MPI processes.
  CapturedRun Read(const std::string& text, Params& params, int nprocs = 1) {
    WriteTextFile(par, text);
    params.ParFileName = par;
    ParallelContext ctx;
    ctx.NProcs = nprocs;
    return CaptureRun([&](Console& console) { ReadParameterFile(params, ctx, console); });
  }
};

const char* kHeading = "\r\n----------\r\nParameters\r\n----------\r\n";
}  // namespace

TEST(ParameterFile, EchoOfSimulatorStyleFileToTheCharacter) {
  ParFixture f;
  Params p;
  const CapturedRun run = f.Read(SimulatorStyleFile(f.data), p, 3);
  // Status -1 means reading went through and the run continues.
  ASSERT_EQ(run.status, -1) << run.master;
  // The 135 individuals in the last line are the 50 + 60 focal individuals plus the 25 source
  // individuals.
  const std::string expected =
      std::string(kHeading) +
      "Model :                           Migration\r\n"
      "Equilibrium :                     Yes\r\n"
      "Maximal Ne :                      5000\r\n"
      "#OpenMP threads/(MPI process) :   2\r\n"
      "#MPI processes :                  3\r\n"
      "#Loci :                           40\r\n"
      "Data file :                       " + f.data + "\r\n"
      "Genotype format [0:GenePop, 1:0/1/2/3, 2:2Alleles/genotype]: 2\r\n"
      "#Focal samples :                  2\r\n"
      "#Generations of focal sample 1 :  0\r\n"
      "#Generations of focal sample 2 :  10\r\n"
      "#Individuals of focal sample 1 :  50\r\n"
      "#Individuals of focal sample 2 :  60\r\n"
      "#Individuals source sample :      25\r\n"
      "#Initial points :                 3\r\n"
      "\r\n\r\n\r\n----------\r\n Analysis \r\n----------\r\n"
      "\r\nReading genotype data (135 individuals & 40 loci)...\r\n";
  EXPECT_EQ(run.master, expected);
  // TwoMaxNe is twice MaximumNe: 2 x 5000.
  EXPECT_EQ(p.TwoMaxNe, 10000);
  // The results file sits beside the data file, with the .dat extension replaced by .kVt.
  EXPECT_EQ(p.ResultsFileName, f.dir.File("run1.kVt"));
  // Index 0 holds the source sample: its size comes first and its generation is 0, ahead of the
  // focal samples' values.
  EXPECT_EQ(p.SmplSize, (std::vector<int32_t>{25, 50, 60}));
  EXPECT_EQ(p.NGen, (std::vector<int32_t>{0, 0, 10}));
}

TEST(ParameterFile, IsolationOverridesSourceSizeAndInitialPoints) {
  ParFixture f;
  Params p;
  // Model 0 with a source size of 25 and 10 initial points: both values are overridden, their echo
  // lines and the equilibrium line are left out, and the individuals count is 50 + 60 = 110.
  const CapturedRun run = f.Read(SimulatorStyleFile(f.data, "0", "25", "10"), p);
  ASSERT_EQ(run.status, -1) << run.master;
  EXPECT_EQ(p.SmplSize[0], 0);
  EXPECT_EQ(p.INIT_POINT, 1);
  EXPECT_EQ(run.master.find("Equilibrium"), std::string::npos);
  EXPECT_EQ(run.master.find("source sample"), std::string::npos);
  EXPECT_EQ(run.master.find("Initial points"), std::string::npos);
  EXPECT_NE(run.master.find("Model :                           Isolation\r\n"), std::string::npos);
  EXPECT_NE(run.master.find("(110 individuals & 40 loci)"), std::string::npos);
}

TEST(ParameterFile, ThreadCountBelowOneTakesTheComputersMaximum) {
  ParFixture f;
  // Both 0 and -3 fall back to the machine's thread count, which the test cannot know, so it only
  // asks for at least 1 and an echo of the same number.
  for (const char* threads : {"0", "-3"}) {
    Records13 r = SimulatorRecords(f.data);
    r[4].first = threads;
    const std::string text = Render(r);
    Params p;
    const CapturedRun run = f.Read(text, p);
    ASSERT_EQ(run.status, -1) << run.master;
    EXPECT_GE(p.NumThread, 1);
    EXPECT_NE(run.master.find("#OpenMP threads/(MPI process) :   " + std::to_string(p.NumThread)),
              std::string::npos);
  }
}

TEST(ParameterFile, ThreadCountsUpTo1024AreKept) {
  ParFixture f;
  // 1 and 1024 are the ends of the accepted range and are kept as given.
  for (const char* threads : {"1", "1024"}) {
    Params p;
    const CapturedRun run = f.Read(Changed(f.data, {{4, threads}}), p);
    ASSERT_EQ(run.status, -1) << run.master;
    EXPECT_EQ(p.NumThread, std::atoi(threads));
    EXPECT_NE(run.master.find(std::string("#OpenMP threads/(MPI process) :   ") + threads + "\r\n"),
              std::string::npos);
  }
}

TEST(ParameterFile, LastGenerationsUpToAMillionAreKept) {
  ParFixture f;
  const struct { const char *smp, *ngen, *sizes; int32_t last; } cases[] = {
      {"2", "0 1", "50 60", 1}, {"3", "0 999999 1000000", "50 60 70", 1000000}};
  for (const auto& c : cases) {
    Params p;
    const CapturedRun run = f.Read(Changed(f.data, {{8, c.smp}, {9, c.ngen}, {10, c.sizes}}), p);
    ASSERT_EQ(run.status, -1) << run.master;
    EXPECT_EQ(p.NGen.back(), c.last);
    EXPECT_NE(run.master.find(std::string("#Generations of focal sample ") + c.smp + " :  " +
                              std::to_string(c.last) + "\r\n"),
              std::string::npos);
  }
}

TEST(ParameterFile, ValuesCrossLinesWithoutCommentsAndAreQuotedWithBlanks) {
  ParFixture f;
  const std::string data = f.dir.File("my data, v1.dat");
  WriteTextFile(data, "x\n");
  Params p;
  // Without comments each record is a bare value, and records follow one another across lines.
  // NGEN's 0, 4 and 9 come on three lines and SmplSize's 10 20 and 30 on two, while the single
  // quotes keep the blanks and comma of the data name inside one value.
  const CapturedRun run = f.Read("1\n0\n300\n0\n1\n5\n'" + data + "'\n2\n3\n0\n4\n9\n10 20\n30\n7\n2\n", p);
  ASSERT_EQ(run.status, -1) << run.master;
  EXPECT_EQ(p.DataFileName, data);
  EXPECT_EQ(p.NGen, (std::vector<int32_t>{0, 0, 4, 9}));
  EXPECT_EQ(p.SmplSize, (std::vector<int32_t>{7, 10, 20, 30}));
  EXPECT_EQ(p.INIT_POINT, 2);
}

TEST(ParameterFile, FailureMessages) {
  ParFixture f;
  const std::string input_error =
      "\r\n\r\nErrors in DATA INPUT. Insufficient data or incorrect\n"
      "  format. Please check your DATA in file " + f.par + " and re-run.\r\n";
  const Records13 good = SimulatorRecords(f.data);
  // Replaces the value of one or two records picked by their comment text, leaving the rest as in
  // the good file.
  auto with = [&](const char* key, const std::string& value, const char* key2 = nullptr,
                  const std::string& value2 = "") {
    Records13 r = good;
    for (auto& record : r) {
      if (record.second == key) record.first = value;
      if (key2 != nullptr && record.second == key2) record.first = value2;
    }
    return Render(r);
  };
  // Each tail is what the master's output must end with. Where it starts with an echo line, as for
  // 1025 threads after Maximal Ne or a last generation of 1000001 after #Focal samples, the check
  // stops before its own record is echoed.
  const struct {
    std::string text;
    std::string tail;  // the end of the master's output
    std::string all;   // what every process writes
  } cases[] = {
      // Twelve records: the echo of the others, then the input error.
      {Render(good, 12), input_error, ""},
      // Too few values on a commented line: the comment's word is read.
      {with("NGEN", "0"), input_error, ""},
      {with("MaximumNe", "many"), input_error, ""},
      {with("I_Equilibrium", "2"),
       "The indicator for drift-migration equilibrium should be 0/1!\r\nProgram stops!\r\n", ""},
      {with("DataFile", "'" + f.dir.File("none.dat") + "'"),
       "Genotype file, " + f.dir.File("none.dat") + ", does not exist!\r\nProgram stops!\r\n", ""},
      {with("DataForm", "-1"), "Genotype format", ""},
      {with("M_ESTIMATE", "2"),
       "The indicator for the model (M_ESTIMATE) should be 0/1 in file " + f.par +
           "!\r\nProgram stops!\r\n", ""},
      {with("MaximumNe", "0"), "should lie between 1 and 1073741823 in file " + f.par +
                                   "!\r\nProgram stops!\r\n", ""},
      {with("MaximumNe", "1073741824"), "should lie between 1 and 1073741823 in file " + f.par +
                                            "!\r\nProgram stops!\r\n", ""},
      {with("NumThread", "1025"), "Maximal Ne :                      5000\r\n"
                                  "The number of threads (NumThread) should be at most 1024 in file " +
                                      f.par + "!\r\nProgram stops!\r\n", ""},
      {with("NumThread", "100000"), "The number of threads (NumThread) should be at most 1024 in file " +
                                        f.par + "!\r\nProgram stops!\r\n", ""},
      {with("NLOCI_T", "0"), "(NLOCI_T) should be at least 1 in file " + f.par + "!\r\nProgram stops!\r\n", ""},
      {with("NLOCI_T", ","), "No value is given for NLOCI_T in file " + f.par + "!\r\nProgram stops!\r\n", ""},
      // A name longer than a name may be is refused, not cut; past the
      // longest path it is no name at all.
      {with("DataFile", "'" + std::string(kMaxValueLength, 'n') + "'"),
       "The name of the genotype file (DataFile) should be at most 999 characters in file " +
           f.par + "!\r\nProgram stops!\r\n", ""},
      {with("DataFile", "'" + std::string(kMaxValueLength + 1, 'n') + "'"), input_error, ""},
      {with("DataFile", "/"), "No value is given for the genotype file (DataFile) in file " + f.par +
                                  "!\r\nProgram stops!\r\n", ""},
      {with("NumSmp", "1"), "(NumSmp) should be at least 2 in file " + f.par + "!\r\nProgram stops!\r\n", ""},
      {with("NGEN", "1 10"), "(NGEN) should start at 0 and increase in file " + f.par + "!\r\nProgram stops!\r\n", ""},
      {with("NGEN", "0 0"), "(NGEN) should start at 0 and increase in file " + f.par + "!\r\nProgram stops!\r\n", ""},
      {with("NGEN", "0,,"), "No value is given for NGEN in file " + f.par + "!\r\nProgram stops!\r\n", ""},
      // Checked after the order, with no generation echoed.
      {with("NGEN", "0 1000001"), "#Focal samples :                  2\r\n"
                                  "The last generation (NGEN) should be at most 1000000 in file " +
                                      f.par + "!\r\nProgram stops!\r\n", ""},
      {with("NGEN", "0 2147483647"), "The last generation (NGEN) should be at most 1000000 in file " +
                                         f.par + "!\r\nProgram stops!\r\n", ""},
      {with("NumSmp", "3", "NGEN", "0 2000000 5"), "(NGEN) should start at 0 and increase in file " + f.par +
                                        "!\r\nProgram stops!\r\n", ""},
      {with("SmplSize", "50 0"), "(SmplSize) should be at least 1 in file " + f.par + "!\r\nProgram stops!\r\n", ""},
      {with("SmplSize source", "0"), "should be at least 1 under the migration model in file " + f.par +
                                         "!\r\nProgram stops!\r\n", ""},
      {with("SmplSize", "1 1", "SmplSize source", "1"),
       "At least one sample should hold two or more individuals (SmplSize) in file " + f.par +
           "!\r\nProgram stops!\r\n", ""},
  };
  // MaximumNe is probed just outside both ends of its range, at 0 and 1073741824. With NGEN 0
  // 2000000 5, the order fails before the maximum is checked, so the order message is the one
  // shown.
  for (const auto& c : cases) {
    Params p;
    const CapturedRun run = f.Read(c.text, p);
    EXPECT_EQ(run.status, 1) << c.tail;
    ASSERT_GE(run.master.size(), c.tail.size()) << c.tail;
    // DataForm's refusal goes to every process's output rather than to the end of the master's
    // (see the DataForm test), so only the status is checked for it.
    if (c.tail != "Genotype format") {
      EXPECT_EQ(run.master.substr(run.master.size() - c.tail.size()), c.tail) << run.master;
    }
  }
}

// The genotype store holds 2 x NLOCI_T x individuals 16-bit values; a
// vector of them holds at most 2^62 - 1, so with 2^31 - 1 loci the last
// storable total is 2^30 individuals ((2^31 - 1) x 2^30 < 2^61 <
// (2^31 - 1) x (2^30 + 1)).
TEST(ParameterFile, GenotypeCountsThatCannotBeStoredAreRefused) {
  ParFixture f;
  const std::string refusal = "The number of genotypes (NLOCI_T times the sum of SmplSize) is too "
                              "large to be stored in file " + f.par + "!\r\nProgram stops!\r\n";
  // Totals are the loci times the sum of all sizes. With 2^31 - 1 loci, 1073741823 x 2 + 1 = 2^31
  // - 1 and 536870912 x 2 + 1 = 2^30 + 1 individuals are refused, while 536870912 + 536870911 + 1
  // = 2^30 is accepted; one locus takes 2^31 - 1 individuals.
  const struct {
    const char* loci;
    const char* focal;
    const char* source;
    bool refused;
  } cases[] = {
      {"2147483647", "1073741823 1073741823", "1", true},
      {"2147483647", "536870912 536870912", "1", true},
      {"2147483647", "536870912 536870911", "1", false},
      {"1", "1073741823 1073741823", "1", false},
      {"40", "50 60", "25", false},
  };
  for (const auto& c : cases) {
    Params p;
    // Records 5, 10 and 11 are the locus count, the focal sizes and the source size.
    const CapturedRun run = f.Read(Changed(f.data, {{5, c.loci}, {10, c.focal}, {11, c.source}}), p);
    EXPECT_EQ(run.status, c.refused ? 1 : -1) << c.loci << " " << c.focal << run.master;
    EXPECT_EQ(EndsWith(run.master, refusal), c.refused) << run.master;
  }
}

// NGEN and SmplSize take memory only for values the file holds: a NumSmp far
// beyond them stops with the message that reading every value would give,
// and as soon as the record's outcome is known. A repeat count stands for
// many values in a few characters; the copies are passed over at once.
TEST(ParameterFile, SampleCountsBeyondTheFileCostNoMemory) {
  ParFixture f;
  const std::string tail = " in file " + f.par + "!\r\nProgram stops!\r\n";
  const std::string input_error = "  format. Please check your DATA in file " + f.par +
                                  " and re-run.\r\n";
  const std::string no_ngen = "No value is given for NGEN" + tail;
  const std::string not_increasing =
      "The generations of the focal samples (NGEN) should start at 0 and increase" + tail;
  // With NumSmp far above the values given, a short record runs into its comment's first word,
  // which is an input error. The repeat 1999999999*7 gives 7s that fail the order at once;
  // 1999999998* repeats empty values and a '/' ends the record early, and both give no value. Even
  // where 3 after 5 has already broken the order, a later empty value or unreadable word decides
  // the message.
  const struct {
    const char* num_smp;
    const char* ngen;
    const char* sizes;
    std::string tail;
  } cases[] = {
      // A short record: its comment's first word is read as a value.
      {"1000000", "0 10", "50 60", input_error},
      {"2000000000", "0 10", "50 60", input_error},
      {"2000000000", "0 1999999999*7", "50 60", not_increasing},
      {"2000000000", "0 5 1999999998*", "50 60", no_ngen},
      {"2000000000", "0 5 3 /", "50 60", no_ngen},
      // After a failing value a read error or an empty value still decides.
      {"2000000000", "0 5 3 1999999996*7,,", "50 60", no_ngen},
      {"2000000000", "0 5 1999999997*7 x", "50 60", input_error},
      {"3", "0 4 9", "0 2*5", "(SmplSize) should be at least 1" + tail},
      {"3", "0 4 9", "5 ,, 7", "No value is given for SmplSize" + tail},
  };
  for (const auto& c : cases) {
    Params p;
    const CapturedRun run = f.Read(Changed(f.data, {{8, c.num_smp}, {9, c.ngen}, {10, c.sizes}}), p);
    EXPECT_EQ(run.status, 1) << c.ngen;
    EXPECT_TRUE(EndsWith(run.master, c.tail)) << c.ngen << run.master;
    // NumSmp is echoed before NGEN is read, whatever follows.
    EXPECT_NE(run.master.find(std::string("#Focal samples :                  ") + c.num_smp),
              std::string::npos);
    // A small bound on both capacities shows that no storage was sized by NumSmp.
    EXPECT_LE(p.NGen.capacity() + p.SmplSize.capacity(), 64u) << c.ngen;
  }
}

// Repeat counts and values over several lines in the two list records.
TEST(ParameterFile, ListRecordsTakeRepeatsAndLineBreaks) {
  ParFixture f;
  const struct {
    const char* num_smp;
    const char* lists;  // records 10 and 11
    std::vector<int32_t> ngen, sizes;
  } cases[] = {
      {"3", "0 1*4 9\n3*5", {0, 0, 4, 9}, {25, 5, 5, 5}},
      {"4", "0\n2\n3 7\n2*6 2*8", {0, 0, 2, 3, 7}, {25, 6, 6, 8, 8}},
      {"2", "0,10\n50,60", {0, 0, 10}, {25, 50, 60}},
  };
  // n*v stands for n copies of v, so 1*4 is one 4 and 3*5 is three 5s; commas separate values like
  // blanks, and the source's 25 goes in front of the sizes.
  for (const auto& c : cases) {
    Records13 r = SimulatorRecords(f.data);
    // The first eight records keep their comments; NumSmp, the two lists, the source size and the
    // initial points follow as bare lines, so the lists may break across lines.
    std::string text = Render(r, 8);
    text += std::string(c.num_smp) + "\n" + c.lists + "\n25\n3\n";
    Params p;
    const CapturedRun run = f.Read(text, p);
    ASSERT_EQ(run.status, -1) << c.lists << run.master;
    EXPECT_EQ(p.NGen, c.ngen) << c.lists;
    EXPECT_EQ(p.SmplSize, c.sizes) << c.lists;
  }
}

TEST(ParameterFile, DataFormOutOfRangeIsWrittenByEveryProcess) {
  ParFixture f;
  Records13 r = SimulatorRecords(f.data);
  // Format 3 is one past the allowed 0 .. 2.
  r[7].first = "3";
  Params p;
  const std::string text = Render(r);
  const CapturedRun run = f.Read(text, p);
  EXPECT_EQ(run.status, 1);
  // This message goes to every process's output, and the master's echo ends after the data file
  // line, without the format line.
  EXPECT_EQ(run.all,
            " Errors in DataForm. It is out of range [0,1,2] for {GenePop, 0/1/2/3, 2 "
            "alleles/genotype]\n Please check your DATA in file " + f.par + " and re-run.\r\n");
  EXPECT_NE(run.master.find("Data file :"), std::string::npos);
  EXPECT_EQ(run.master.find("Genotype format"), std::string::npos);
}

// Labels of 35 characters and more: the value stands from column 35, so
// sample 100's label loses its last character and sample 1000's the rest
// of its label after column 34.
TEST(ParameterFile, LongLabelsGiveWayToTheValueFromColumn35) {
  const struct {
    int samples;
    std::vector<const char*> lines;
  } cases[] = {
      {100,
       {"#Generations of focal sample 99 : 98", "#Generations of focal sample 100 :99",
        "#Individuals of focal sample 100 :5"}},
      {1000,
       {"#Generations of focal sample 1000 999", "#Individuals of focal sample 1000 5",
        "#Individuals of focal sample 999 :5"}},
  };
  for (const auto& c : cases) {
    ParFixture f;
    std::string gens, sizes;
    // Generations 0 .. N-1 increase as required, and every sample holds 5 individuals.
    for (int i = 0; i < c.samples; ++i) {
      gens += std::to_string(i) + " ";
      sizes += "5 ";
    }
    Params p;
    // The bare values are: isolation model, no equilibrium, MaximumNe 100, Monitor 0, one thread,
    // 3 loci, the data file, format 2, the sample count and both lists, then source size 0 and one
    // initial point.
    const CapturedRun run = f.Read("0\n0\n100\n0\n1\n3\n'" + f.data + "'\n2\n" +
                                       std::to_string(c.samples) + "\n" + gens + "\n" + sizes +
                                       "\n0\n1\n", p);
    ASSERT_EQ(run.status, -1) << run.master;
    for (const char* line : c.lines) {
      EXPECT_NE(run.master.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
    }
  }
}

// A results file name that leads to an input file is refused after the
// echo of the genotype file; an earlier results file is no input.
TEST(ParameterFile, ResultsFileThatWouldReplaceAnInput) {
  ScratchDir dir;
  // same.kVt is a genotype file whose results name is its own name.
  WriteTextFile(dir.File("same.kVt"), "genotypes\n");
  WriteTextFile(dir.File("geno"), "genotypes\n");
  // geno.kVt, the results name for geno, is a link to geno, so writing it would overwrite the
  // genotype file through the link.
  ASSERT_EQ(symlink("geno", dir.File("geno.kVt").c_str()), 0);
  WriteTextFile(dir.File("run1.dat"), "genotypes\n");
  // run1.kVt already exists but is not an input, so the case with run1.dat is accepted.
  WriteTextFile(dir.File("run1.kVt"), "an earlier results file\n");
  // The last case names the parameter file with /./ in its path: a different string for the same
  // file as run1.kVt, which is still refused.
  const struct { std::string data, par, tail; } cases[] = {
      {dir.File("same.kVt"), dir.File("run.par"),
       "Results file, " + dir.File("same.kVt") + ", would replace the genotype file, " +
           dir.File("same.kVt") + "!\r\nProgram stops!\r\n"},
      {dir.File("geno"), dir.File("run.par"),
       "Results file, " + dir.File("geno.kVt") + ", would replace the genotype file, " +
           dir.File("geno") + "!\r\nProgram stops!\r\n"},
      {dir.File("run1.dat"), dir.File("run.par"), ""},
      {dir.File("run1.dat"), dir.Path() + "/./run1.kVt",
       "Results file, " + dir.File("run1.kVt") + ", would replace the parameter file, " +
           dir.Path() + "/./run1.kVt!\r\nProgram stops!\r\n"},
  };
  for (const auto& c : cases) {
    const std::string text = SimulatorStyleFile(c.data);
    WriteTextFile(c.par, text);
    Params p;
    p.ParFileName = c.par;
    const CapturedRun run = CaptureRun([&](Console& console) {
      ReadParameterFile(p, ParallelContext(), console);
    });
    const std::string echo = "Data file :                       " + c.data + "\r\n";
    if (c.tail.empty()) {
      EXPECT_EQ(run.status, -1) << run.master;
      EXPECT_NE(run.master.find("Reading genotype data"), std::string::npos);
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.data;
    ASSERT_GE(run.master.size(), echo.size() + c.tail.size()) << run.master;
    // The refusal comes right after the data file echo.
    EXPECT_EQ(run.master.substr(run.master.size() - echo.size() - c.tail.size()), echo + c.tail);
    // Neither input file is changed by a refused run.
    EXPECT_EQ(ReadTextFile(c.data), "genotypes\n");
    EXPECT_EQ(ReadTextFile(c.par), text);
  }
}

// A genotype-file name longer than a name may be is refused, even where its
// first 999 characters name a file, which a cut would read.
TEST(ParameterFile, LongerDataFileIsRefusedNotCut) {
  ParFixture f;
  // MakeLongPath gives a path of kMaxNameLength + 1 characters, and a file is created at its first
  // kMaxNameLength characters, so a cut name would find it.
  const std::string name = MakeLongPath(f.dir.Path(), kMaxNameLength + 1);
  WriteTextFile(name.substr(0, kMaxNameLength), "genotypes\n");
  for (const size_t length : {kMaxNameLength + 1, size_t{1500}}) {
    Params p;
    // Pads the name with x to the tested length; both lengths are refused right after the loci
    // echo.
    const std::string data = name + std::string(length - name.size(), 'x');
    // Record 6 takes the long data name, so the first argument only fills the other records.
    const CapturedRun run = f.Read(Changed(f.dir.File("none"), {{6, "'" + data + "'"}}), p);
    EXPECT_EQ(run.status, 1) << length;
    EXPECT_TRUE(EndsWith(run.master, "#Loci :                           40\r\n"
                                     "The name of the genotype file (DataFile) should be at most "
                                     "999 characters in file " + f.par + "!\r\nProgram stops!\r\n"))
        << run.master;
  }
  // 999 characters, blanks about them aside, are a name.
  Params p;
  // The blanks inside the quotes on both sides are dropped, leaving exactly kMaxNameLength
  // characters, which is accepted.
  const CapturedRun run =
      f.Read(Changed(f.data, {{6, "'  " + name.substr(0, kMaxNameLength) + "  '"}}), p);
  EXPECT_EQ(run.status, -1) << run.master;
  EXPECT_EQ(p.DataFileName, name.substr(0, kMaxNameLength));
}

TEST(ResultsFileName, Table) {
  // Only the last path component's extension, from its last '.', becomes .kVt; with none, .kVt is
  // appended. In ..\geno the backslash is no separator and the last '.' is the second character,
  // so .\geno is the extension and the result is ..kVt.
  const struct { const char* data; const char* results; } cases[] = {
      {"run1.dat", "run1.kVt"},
      {"run1", "run1.kVt"},
      {"run1.old.dat", "run1.old.kVt"},
      {"..\\geno", "..kVt"},  // a backslash is part of a name
      {"a.", "a.kVt"},
      // The extension is the file's own: a folder's '.' is none, and a
      // hidden file's leading '.' starts none.
      {"dir.v2/geno", "dir.v2/geno.kVt"},
      {"run.1/genos", "run.1/genos.kVt"},
      {"v1.2/pop", "v1.2/pop.kVt"},
      {"./genos", "./genos.kVt"},
      {".genos", ".genos.kVt"},
      {"data/.genos", "data/.genos.kVt"},
      {"data/.genos.dat", "data/.genos.kVt"},
      {"../run.1/genos.dat", "../run.1/genos.kVt"},
      {"/abs.d/x.y/geno", "/abs.d/x.y/geno.kVt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultsFileNameFor(c.data), c.results) << c.data;
}
