// Whole runs of the simulator: genotype files against an independent
// reference simulation written from the algorithm descriptions, the screen
// sequence, and reproducibility from the seed.
#include <gtest/gtest.h>

#include <regex>

#include "run_stop.h"
#include "sim_main.h"
#include "support.h"

namespace {
// Run settings in the order SettingsText writes them; the rates stay strings so they reach the
// file exactly as written.
struct Config {
  int Model, Ne;
  const char* MigRate;
  int NumLoci, NumAllele, NumGen, N0, N1, N2, IDUM;
  const char* MisRate;
  const char* DropRate;
  const char* FalseRate;
  int FreqDist;
};

std::string SettingsText(const Config& c, const std::string& out) {
  // One value per line: the Config fields in order, the output path in single quotes, and the
  // fixed entries 1, 10 * Ne, 0 and 1 ahead of the three rates.
  const std::string v[19] = {
      std::to_string(c.Model), std::to_string(c.Ne), c.MigRate, std::to_string(c.NumLoci),
      std::to_string(c.NumAllele), std::to_string(c.NumGen), std::to_string(c.N0),
      std::to_string(c.N1), std::to_string(c.N2), std::to_string(c.IDUM), "'" + out + "'", "1",
      std::to_string(c.Ne * 10), "0", "1", c.MisRate, c.DropRate, c.FalseRate,
      std::to_string(c.FreqDist)};
  std::string text;
  for (const std::string& value : v) text += value + "\n";
  return text;
}

struct SimRun {
  int status = 0;
  std::string screen;
};

// Writes the settings file and runs SimulatorMain on it with the screen captured in memory. A
// RunStop becomes the returned status, which stays 0 when the run completes. memory_limit,
// SIZE_MAX by default, is handed to the genotype stores.
SimRun Simulate(const ScratchDir& dir, const Config& c, const std::string& out,
                size_t memory_limit = SIZE_MAX) {
  WriteTextFile(dir.File("set.txt"), SettingsText(c, dir.File(out)));
  SimRun run;
  SimConsole console{Channel::Memory(&run.screen), [] {}};
  GenotypeStores stores;
  stores.memory_limit = memory_limit;
  try {
    SimulatorMain({dir.File("set.txt")}, console, stores);
  } catch (const RunStop& stop) {
    run.status = stop.status;
  }
  return run;
}
}  // namespace

TEST(SimulatorMain, GenotypeFilesMatchTheReferenceSimulation) {
  // Migration with all three error passes, in the packed form (six loci: a
  // whole byte and a partial one), with three alleles, and with twelve
  // alleles and MigRate 1 (migrant counts above Ne); Ne 23 mixes batches of
  // ten and single offspring.
  const struct { Config c; const char* dat; } cases[] = {
      {{1, 23, "0.2", 6, 2, 3, 3, 4, 5, 11, "0.1", "0.3", "0.2", 0},
       "S1_1 1 1 1 1 0 0 1 2 2 2 1 1\r\nS1_2 1 1 1 1 1 1 1 2 2 2 1 1\r\n"
       "S1_3 2 2 1 1 1 1 1 1 0 0 1 1\r\nS1_4 1 1 1 2 1 1 1 1 1 2 2 2\r\n"
       "S2_1 1 1 1 1 0 0 1 1 2 2 1 1\r\nS2_2 2 2 1 1 1 1 2 2 2 2 1 2\r\n"
       "S2_3 2 2 1 1 1 1 1 2 2 2 1 1\r\nS2_4 1 2 1 1 1 1 2 2 2 2 1 2\r\n"
       "S2_5 1 2 1 1 1 2 2 2 0 0 1 1\r\nS0_1 1 2 1 1 1 1 2 2 2 2 0 0\r\n"
       "S0_2 1 1 2 2 2 2 1 2 2 2 1 1\r\nS0_3 1 1 1 2 1 1 0 0 2 2 1 2\r\n"},
      {{1, 23, "0.2", 5, 3, 2, 3, 4, 5, -12, "0.1", "0.3", "0.2", 0},
       "S1_1 1 1 2 3 2 3 2 2 3 3\r\nS1_2 3 3 1 3 2 1 2 2 1 3\r\nS1_3 3 2 2 2 0 0 3 1 1 1\r\n"
       "S1_4 2 2 1 1 2 3 2 3 3 3\r\nS2_1 1 3 1 2 2 2 0 0 1 2\r\nS2_2 3 3 2 3 3 2 2 2 2 2\r\n"
       "S2_3 1 1 2 2 2 3 1 3 3 3\r\nS2_4 1 2 0 0 2 2 0 0 3 2\r\nS2_5 0 0 2 3 2 2 2 2 2 2\r\n"
       "S0_1 3 1 3 2 1 2 2 3 2 2\r\nS0_2 1 1 2 2 2 2 1 2 2 2\r\nS0_3 1 2 1 1 3 1 2 2 0 0\r\n"},
      {{1, 12, "1.0", 4, 12, 1, 2, 2, 2, 3, "0.2", "0.5", "0.5", 0},
       "S1_1 0 0 7 8 6 6 3 3\r\nS1_2 5 11 4 12 5 12 3 3\r\nS2_1 0 0 2 2 0 0 0 0\r\n"
       "S2_2 10 11 12 12 8 1 5 5\r\nS0_1 3 4 0 0 1 12 4 8\r\nS0_2 6 6 2 5 11 12 7 12\r\n"},
      // Three whole bytes per row: batches go byte by byte, ten offspring
      // within each byte.
      {{0, 150, "0.0", 13, 2, 2, 1, 3, 3, 21, "0.0", "0.0", "0.0", 0},
       "S1_1 1 1 1 1 1 1 2 2 1 1 2 2 1 1 2 2 2 2 1 2 1 2 2 2 1 1\r\n"
       "S1_2 1 2 1 1 1 1 2 2 2 2 1 2 1 1 2 2 2 2 1 2 2 2 2 2 1 1\r\n"
       "S1_3 1 1 1 2 1 1 2 2 2 2 1 2 1 1 2 2 2 2 1 2 2 2 2 2 1 1\r\n"
       "S2_1 2 2 1 1 1 1 2 2 1 2 1 2 1 1 2 2 2 2 1 2 2 2 2 2 1 1\r\n"
       "S2_2 1 1 1 1 1 1 2 2 1 1 1 2 1 1 2 2 2 2 1 2 2 2 2 2 1 1\r\n"
       "S2_3 1 1 1 1 1 1 2 2 1 1 1 2 1 1 2 2 2 2 1 2 2 2 2 2 1 1\r\n"},
  };
  // Each expected file lists N1 rows S1_ and N2 rows S2_, then N0 source rows S0_ only under model
  // 1, with two allele values per locus and CR LF line ends. The first case has 4 + 5 + 3 rows of
  // 12 values. Pairs 0 0 appear only in the cases with nonzero error rates.
  ScratchDir dir;
  for (const auto& c : cases) {
    const SimRun run = Simulate(dir, c.c, "ref");
    ASSERT_EQ(run.status, 0) << run.screen;
    // The seed in the message tells which case failed.
    EXPECT_EQ(ReadTextFile(dir.File("ref.dat")), c.dat) << "seed " << c.c.IDUM;
  }
}

TEST(SimulatorMain, ScreenSequenceUnderIsolation) {
  ScratchDir dir;
  // Model 0 with FreqDist 1 and one generation between samples; N0 = 9 is set, but no source rows
  // are written.
  const Config c = {0, 4, "0", 3, 2, 1, 9, 2, 2, 5, "0", "0", "0", 1};
  const SimRun run = Simulate(dir, c, "iso");
  ASSERT_EQ(run.status, 0);
  std::string expected = "Reading parameter file: " + dir.File("set.txt") +
                         "\r\nInitialize variables...\r\n"
                         "  Uniform allele frequency of locus 1 to 3...\r\n"
                         "  Initial genotypes at 3 loci of 4 individuals...\r\n";
  // 250 generations run before the first sample, then NumGen = 1 more before the second.
  for (int g = 1; g <= 250; ++g) expected += "Simulating generation = " + std::to_string(g) + "\r\n";
  expected += "Taking the 1st sample...\r\nSimulating generation = 251\r\n"
              "Taking the 2ed sample...\r\n"
              "Generating genotyping errors & missing data...\r\n"
              "Write genotype data to file...\r\nWrite parameters to file...\r\n"
              "Simulation completed.\r\nData file = " + dir.File("iso") + ".dat\r\n"
              "Parameter file = " + dir.File("iso") + ".par\r\n\r\nTime_Taken = ";
  ASSERT_GT(run.screen.size(), expected.size());
  EXPECT_EQ(run.screen.substr(0, expected.size()), expected);
  // Time_Taken varies between runs, so only its digits and line end are checked.
  EXPECT_TRUE(std::regex_match(run.screen.substr(expected.size()), std::regex("[0-9]+\r\n")));
  // Two focal samples only.
  const std::string dat = ReadTextFile(dir.File("iso.dat"));
  EXPECT_EQ(dat.substr(0, 5), "S1_1 ");
  EXPECT_EQ(dat.find("S0_"), std::string::npos);
}

TEST(SimulatorMain, SameSettingsGiveTheSameFiles) {
  ScratchDir dir;
  Config c = {1, 40, "0.1", 9, 4, 2, 5, 6, 7, 5, "0.05", "0.1", "0.05", 0};
  // Runs a and b use identical settings and must give identical data.
  Simulate(dir, c, "a");
  Simulate(dir, c, "b");
  c.IDUM = -5;  // the sign of the seed does not matter
  Simulate(dir, c, "c");
  const std::string dat = ReadTextFile(dir.File("a.dat"));
  EXPECT_EQ(ReadTextFile(dir.File("b.dat")), dat);
  EXPECT_EQ(ReadTextFile(dir.File("c.dat")), dat);
  const std::string par = ReadTextFile(dir.File("a.par"));
  // The parameter file may differ only in the data file name it records.
  EXPECT_EQ(ReadTextFile(dir.File("c.par")), std::regex_replace(par, std::regex("a\\.dat"), "c.dat"));
  c.IDUM = 6;
  Simulate(dir, c, "d");
  EXPECT_NE(ReadTextFile(dir.File("d.dat")), dat);
}

TEST(SimulatorMain, StopInInitializeWritesNoFiles) {
  ScratchDir dir;
  // Ten loci of three alleles for 50 individuals do not fit in 100 bytes, so Initialize stops
  // before anything is written.
  const Config c = {0, 50, "0", 10, 3, 1, 1, 5, 5, 5, "0", "0", "0", 1};
  const SimRun run = Simulate(dir, c, "none", 100);
  // RunStop carries status 1, the screen names the stopping routine, and neither output file
  // exists afterwards.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.screen.find("Program stopped in subroutine Initialize\r\n"), std::string::npos);
  EXPECT_FALSE(FileExistsForTest(dir.File("none.dat")));
  EXPECT_FALSE(FileExistsForTest(dir.File("none.par")));
}
