/*
 * Checks, byte for byte, the results report that WriteResults builds from a fixture holding run
 * parameters, allele count tables and a profile record. Each test fills profile steps and end
 * markers, then calls Fixture::Write with the moment estimates and the MPI process count. It
 * compares the file read back from a scratch directory with text assembled from the banner and the
 * shared settings and run-stamp pieces. Model 0 (isolation) and model 1 (migration with a source
 * sample) differ in their settings, estimate and frequency lines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "banner.h"
#include "results_file.h"
#include "support.h"

namespace {
// Fixed clock for the finish stamp. Times print seconds first: 00:00:05 shows as 05/00/00, just as
// the start time 164109 shows as 09/41/16.
LocalDateTime AfterMidnight() { return LocalDateTime{2026, 12, 15, 0, 0, 5, 250}; }

// Captures the banner in memory so every expected report can start with it.
std::string Banner() {
  std::string text;
  Channel out = Channel::Memory(&text);
  WriteBanner(out);
  return text;
}

// Two focal samples; two polymorphic loci of 2 and 3 alleles and one
// monomorphic locus. In sample 2 every individual is missing at locus 1.
struct Fixture {
  // Index 0 of NGen and SmplSize is the source sample: the settings print only entries 1 and 2 ("0
  // 10", "50 40"), and only model 1 gets a source size, printed as 30.
  explicit Fixture(const ScratchDir& dir, int model) {
    params.ParFileName = "run.par";
    params.Model = model;
    params.I_Equilibrium = 1;
    params.MaxNe = 1000;
    params.TwoMaxNe = 2000;
    params.Monitor = 1;
    params.NumThread = 2;
    params.NLOCI_T = 3;
    params.DataFileName = "run1.dat";
    params.ResultsFileName = dir.File("run1.kVt");
    params.DataForm = 2;
    params.NumSmp = 2;
    params.NGen = {0, 0, 10};
    params.SmplSize = {model == 1 ? 30 : 0, 50, 40};
    params.INIT_POINT = 5;
    params.StartDate = "20261214    ";
    params.StartTime = "164109.123  ";
    tables.NumPolyLoci = 2;
    tables.NumMonoLoci = 1;
    tables.NumLociUsed = 2;
    tables.TotAlleles = 5;
    tables.AlleleCode = {0, 1, 2, 5, 7, 9};
    // Column 0 holds source counts and is copied only from FirstUsed() on, so source frequencies
    // (9/18 = 0.5000) appear only under model 1. A focal frequency is the count over the locus
    // total: locus 1 in sample 1 gives 1/3 = 0.3333, and sample 2 has no counts there and prints
    // NA.
    const int first = params.FirstUsed();
    tables.AlleleCountUsed = IndexTable<int32_t>(1, 5, first, 2);
    const int counts[5][3] = {{9, 1, 0}, {9, 2, 0}, {6, 50, 0}, {6, 30, 40}, {6, 20, 40}};
    for (int z = 1; z <= 5; ++z) {
      for (int s = first; s <= 2; ++s) tables.AlleleCountUsed(z, s) = counts[z - 1][s];
    }
    // Lower and upper limits of the doubled Ne (p = 1) and of m (p = 2); an interval side reported
    // at a limit prints as <1.00 or >1.0000.
    rec.Bnd(1, 1) = 2.0;
    rec.Bnd(2, 1) = 2000.0;
    rec.Bnd(1, 2) = 0.001;
    rec.Bnd(2, 2) = 1.0;
  }
  // Both console channels feed screen; the file is read back only after writing ends.
  std::string Write(float ne_mom, float m_mom, int32_t nprocs) {
    Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
    OutputFile file(params.ResultsFileName, kResultsFileUnit);
    WriteResults(file, rec, ne_mom, m_mom, params, tables, locus_slots, nprocs, console,
                 AfterMidnight);
    return ReadTextFile(params.ResultsFileName);
  }
  Params params;
  AlleleTables tables;
  std::vector<int32_t> locus_slots{0, 2, 3};
  ProfileRecord rec;
  std::string screen;
};

const char kSettingsHead[] =
    "                  Output from the program\r\n"
    "\r\n"
    "\r\n"
    "--------------------------------\r\n"
    "Parameters effective in analysis\r\n"
    "--------------------------------\r\n";
const char kSettingsTail[] =
    "#Loci : 3\r\n"
    "DataFile : run1.dat\r\n"
    "ParaFile : run.par\r\n"
    "DataForm : 2\r\n"
    "#Temporal Samples : 2\r\n"
    "#Generations : 0 10\r\n"
    "Sample Size(Focal) : 50 40\r\n"
    "\r\n"
    "Genotype data\r\n"
    "  Number polymorphic loci = 2\r\n"
    "  Number monomorphic loci = 1\r\n";
const char kRunLines[] =
    "\r\n\r\n\r\n"
    "Run started  date = Monday 14/12/2026, Time = 09/41/16\r\n"
    "Run finished date = Tuesday 15/12/2026, Time = 05/00/00\r\n";
}  // namespace

// Prof(k, 1, p) is the value of p at profile step k (0 the point, negative steps the lower side)
// and Prof(k, 2, p) its log-likelihood. Ne prints as half of row 1, so 1163.3 becomes 581.65, and
// Log(L) as the difference from the point: 50 - 51.2 = -1.2000.
TEST(WriteResults, IsolationReportWithFrequencies) {
  ScratchDir dir;
  Fixture fx(dir, 0);
  // Upper limit at step 2; the lower side ended at the bound 2.
  fx.rec.Prof(0, 1, 1) = 1000.0;
  fx.rec.Prof(0, 2, 1) = fx.rec.Prof(0, 2, 2) = 50.0;
  fx.rec.Prof(1, 1, 1) = 1100.0;
  fx.rec.Prof(1, 2, 1) = 51.2;
  fx.rec.Prof(2, 1, 1) = 1163.3;
  fx.rec.Prof(2, 2, 1) = 52.0;
  fx.rec.Prof(-1, 1, 1) = 2.0;
  fx.rec.Prof(-1, 2, 1) = 51.5;
  fx.rec.KEnd(1, 1) = 2;
  // A negative moment Ne adds the note on an infinitely large estimate; model 0 prints no m line.
  const std::string text = fx.Write(-1.0f, 0.0f, 1);
  const std::string expected =
      Banner() + kSettingsHead +
      "Model : Estimating Ne only, a single isolated population\r\n"
      "MaximumNe : 1000\r\n"
      "Monitor : 1\r\n"
      "openMP Threads/(MPI process) : 2\r\n"
      "MPI Processes : 1\r\n" +
      kSettingsTail +
      "\r\n"
      "**************** Likelihood estimates ****************\r\n"
      "PARAMETER      POINT_EST         +95%CI         -95%CI\r\n"
      "       Ne         500.00         581.65          <1.00\r\n"
      "\r\n"
      "Relative profile log-likelihood as a function of Ne\r\n"
      "              Ne          Log(L)\r\n"
      "            1.00         -1.5000\r\n"
      "          500.00          0.0000\r\n"
      "          550.00         -1.2000\r\n"
      "          581.65         -2.0000\r\n"
      "\r\n"
      "**************** Moment estimates ****************\r\n"
      "\r\n"
      "PARAMETER   POINT_EST\r\n"
      "       Ne       -1.00\r\n"
      "\r\n"
      "\n  Ne < 0 indicates an infinitely large estimate of Ne\r\n"
      "\r\n\r\n\r\n"
      "**************************\r\n"
      "Allele frequency estimates\r\n"
      "**************************\r\n"
      "#Polymorphic loci = 2  #Monomorphic loci = 1\r\n"
      "Col 1, 2, 2+i are locus index, allele, freq in focal sample i (i=1-2)\r\n"
      "1 1 0.3333     NA\n"
      "1 2 0.6667     NA\n"
      "2 5 0.5000 0.0000\n"
      "2 7 0.3000 0.5000\n"
      "2 9 0.2000 0.5000\r\n" +
      kRunLines;
  EXPECT_EQ(text, expected);
  // The screen gets only the finish notice with the results file name.
  EXPECT_EQ(fx.screen, "\r\nRun finished!\nOutput to file: " + fx.params.ResultsFileName + "\r\n");
  // The finish stamp goes into the file only; the start stamp is kept.
  EXPECT_EQ(fx.params.StartDate, "20261214    ");
  EXPECT_EQ(fx.params.StartTime, "164109.123  ");
}

TEST(WriteResults, MigrationReportWithBoundsAndOverflow) {
  ScratchDir dir;
  Fixture fx(dir, 1);
  fx.params.Monitor = 0;
  fx.params.NumThread = 4;
  // WriteFreqs = 0 drops the frequency section, so the run stamps follow the moment notes
  // directly.
  fx.params.WriteFreqs = 0;
  // 2Ne too wide for its fields; both of its sides at their bounds. The
  // upper side of m at its bound, the lower limit at step -1.
  fx.rec.Prof(0, 1, 1) = 4e13;
  fx.rec.Prof(0, 2, 1) = fx.rec.Prof(0, 2, 2) = 50.0;
  fx.rec.Prof(1, 1, 1) = 1500.0;
  fx.rec.Prof(1, 2, 1) = 51.0;
  fx.rec.Prof(0, 1, 2) = 0.2;
  fx.rec.Prof(-1, 1, 2) = 0.05;
  fx.rec.Prof(-1, 2, 2) = 52.0;
  fx.rec.Prof(1, 1, 2) = 1.0;
  fx.rec.Prof(1, 2, 2) = 51.0;
  // The lower side of m ends at step -1, printed as 0.0500 with Log(L) 50 - 52 = -2.0000.
  fx.rec.KEnd(2, 2) = -1;
  const std::string text = fx.Write(480.5f, -0.5f, 2);
  const std::string expected =
      Banner() + kSettingsHead +
      "Model : Estimating Ne and m jointly, assuming an infinite source\r\n"
      "Equilibrium : 1\r\n"
      "MaximumNe : 1000\r\n"
      "Monitor : 0\r\n"
      "openMP Threads/(MPI process) : 4\r\n"
      "MPI Processes : 2\r\n" +
      kSettingsTail +
      "Sample Size(Source) : 30\r\n"
      "INIT_POINT : 5\r\n"
      "\r\n"
      "**************** Likelihood estimates ****************\r\n"
      "PARAMETER      POINT_EST         +95%CI         -95%CI\r\n"
      "       Ne***************       >1000.00          <1.00\r\n"
      "        m         0.2000        >1.0000         0.0500\r\n"
      "\r\n"
      "Relative profile log-likelihood as a function of Ne\r\n"
      "              Ne          Log(L)\r\n"
      "****************          0.0000\r\n"
      "          750.00         -1.0000\r\n"
      "\r\n"
      "Relative profile log-likelihood as a function of  m\r\n"
      "               m          Log(L)\r\n"
      "          0.0500         -2.0000\r\n"
      "          0.2000          0.0000\r\n"
      "          1.0000         -1.0000\r\n"
      "\r\n"
      "**************** Moment estimates ****************\r\n"
      "\r\n"
      "PARAMETER   POINT_EST\r\n"
      "       Ne      480.50\r\n"
      "        m     -0.5000\r\n"
      "\r\n"
      "  m < 0 indicates NO valid m estimate\r\n" +
      kRunLines;
  EXPECT_EQ(text, expected);
}

TEST(WriteResults, MigrationFrequenciesAndBothMomentNotes) {
  ScratchDir dir;
  Fixture fx(dir, 1);
  // Ne ends inside its limits on both sides, at 1200 / 2 = 600.00 and 800 / 2 = 400.00. m, with no
  // step set, reports both limits.
  fx.rec.Prof(0, 1, 1) = 1000.0;
  fx.rec.Prof(1, 1, 1) = 1200.0;
  fx.rec.Prof(-1, 1, 1) = 800.0;
  fx.rec.KEnd(1, 1) = 1;
  fx.rec.KEnd(2, 1) = -1;
  const std::string text = fx.Write(-1.0f, -10.0f, 1);
  EXPECT_NE(text.find("       Ne         500.00         600.00         400.00\r\n"
                      "        m         0.0000        >1.0000        <0.0010\r\n"),
            std::string::npos);
  // Two negative moment estimates give both notes, the Ne note first.
  EXPECT_NE(text.find("       Ne       -1.00\r\n"
                      "        m    -10.0000\r\n"
                      "\n  Ne < 0 indicates an infinitely large estimate of Ne\r\n"
                      "  m < 0 indicates NO valid m estimate\r\n"
                      "\r\n\r\n\r\n**************************\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Col 1, 2, 3, 3+i are locus index, allele, freq in source sample and "
                      "in focal sample i (i=1-2)\r\n"
                      "1 1 0.5000 0.3333     NA\n"
                      "1 2 0.5000 0.6667     NA\n"
                      "2 5 0.3333 0.5000 0.0000\n"
                      "2 7 0.3333 0.3000 0.5000\n"
                      "2 9 0.3333 0.2000 0.5000\r\n\r\n\r\n\r\nRun started"),
            std::string::npos)
      << text;
}

TEST(WriteResults, FrequencyBufferWrittenOutBetweenLociAndNeverOverflows) {
  // 4000 two-allele loci with equal counts, then one locus of 6000 alleles
  // whose lines alone exceed the buffer.
  ScratchDir dir;
  Fixture fx(dir, 0);
  // Codes alternate 1, 2 over the 4000 small loci; the big locus keeps code 1 for every allele.
  const int loci = 4001, big = 6000;
  fx.tables.NumPolyLoci = fx.tables.NumLociUsed = loci;
  fx.params.NLOCI_T = loci;
  fx.tables.TotAlleles = 2 * (loci - 1) + big;
  fx.locus_slots.assign(loci + 1, 2);
  fx.locus_slots[loci] = big;
  fx.tables.AlleleCode.assign(fx.tables.TotAlleles + 1, 1);
  // Counts are equal, so small loci print 0.5000 and each allele of the big locus prints 1/6000,
  // rounded to 0.0002.
  fx.tables.AlleleCountUsed = IndexTable<int32_t>(1, fx.tables.TotAlleles, 1, 2, 1);
  for (int z = 2; z <= 2 * (loci - 1); z += 2) fx.tables.AlleleCode[z] = 2;
  const std::string text = fx.Write(10.0f, 0.0f, 1);

  // Lines of locus u: "u 1 0.5000 0.5000" and "u 2 0.5000 0.5000". The
  // buffer goes out after the first locus that takes it beyond 99,799.
  size_t line_len = 0;
  int split = 0;
  // line_len is the first record's length up to its closing CR LF. Lines are joined by \n and each
  // is the locus number plus 16 characters, so locus 1 adds 2 * 17 + 1 = 35 and each later locus
  // adds its two lines plus two separators.
  for (int u = 1; u < loci && split == 0; ++u) {
    const size_t one = std::to_string(u).size() + 16;
    line_len += (u == 1 ? 2 * one + 1 : 2 * one + 2);
    if (line_len > 99799) split = u;
  }
  ASSERT_GT(split, 0);
  const size_t first = text.find("\r\n1 1 0.5000 0.5000\n1 2 0.5000 0.5000\n") + 2;
  // The first record closes after locus split; the next begins with locus split + 1.
  const std::string end_of_first = "\n" + std::to_string(split) + " 2 0.5000 0.5000\r\n" +
                                   std::to_string(split + 1) + " 1 0.5000 0.5000\n";
  const size_t cut = text.find(end_of_first);
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(text.find("\r\n", cut) - first, line_len);
  // The locus of 6000 alleles stays in one record with all its lines.
  const std::string big_head = "\n" + std::to_string(loci) + " 1 0.0002 0.0002\n";
  const size_t big_at = text.find(big_head);
  ASSERT_NE(big_at, std::string::npos);
  const size_t big_end = text.find("\r\n", big_at);
  int lines = 0;
  // One \n per allele line of the big locus, counting the one before its first line.
  for (size_t i = big_at; i < big_end; ++i) lines += text[i] == '\n';
  EXPECT_EQ(lines, big);
  // Nothing follows the big record but the blank lines of the run stamps.
  EXPECT_EQ(text.compare(big_end, 7, "\r\n\r\n\r\n\r"), 0);
}

// 1001 focal samples give 1001 generation items: 999 on the first line and the other two on the
// next.
TEST(WriteResults, GenerationItemsWrapAfter999AndEveryProfileStepIsListed) {
  ScratchDir dir;
  Fixture fx(dir, 0);
  fx.params.WriteFreqs = 0;
  fx.params.NumSmp = 1001;
  fx.params.NGen.assign(1002, 7);
  fx.params.SmplSize.assign(1002, 3);
  fx.rec.Prof(0, 1, 1) = 1000.0;
  // Steps of 2 in the doubled Ne print as 501.00 to 650.00, each with Log(L) 0 since row 2 stays
  // zero.
  for (int k = 1; k <= 150; ++k) fx.rec.Prof(k, 1, 1) = 1000.0 + 2.0 * k;
  const std::string text = fx.Write(10.0f, 0.0f, 1);
  std::string gens = "#Generations :";
  for (int i = 0; i < 999; ++i) gens += " 7";
  EXPECT_NE(text.find("\r\n" + gens + "\r\n 7 7\r\nSample Size(Focal) : 3 3"), std::string::npos);
  // Each row is sought from the previous match, so the rows must come in step order.
  size_t at = text.find("          500.00");
  for (int k = 1; k <= 150; ++k) {
    char row[40];
    std::snprintf(row, sizeof row, "\r\n%16.2f%16.4f\r\n", 500.0 + k, 0.0);
    const size_t next = text.find(row, at);
    ASSERT_NE(next, std::string::npos) << k;
    at = next;
  }
}
