// The estimator's genotype file in codings 0, 1 and 2, read and turned into
// the allele tables by ReadGenotypeFile as the program does.
//
// Input: a header line that stands in for the parameter file, "DataForm
// Model NLOCI_T NumSmp SmplSize(1) ... SmplSize(NumSmp) SmplSize(0)", then
// the genotype file. Values are brought into range: 2 to 4 focal samples,
// 1 to 128 loci and 1 to 64 individuals a sample, which keeps the reads
// fast and away from the known overflow of NLOCI_T times the sample sizes.
#include <string>

#include "estimator_state.h"
#include "fuzz_support.h"
#include "support.h"
#include "genotype_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeaderedInput input;
  if (!SplitHeader(data, size, input)) return -1;
  Params p;
  p.ParFileName = "fuzz.par";
  p.DataForm = HeaderInt(input, 0, 0, 2, 2);
  p.Model = HeaderInt(input, 1, 0, 1, 0);
  p.NLOCI_T = HeaderInt(input, 2, 1, 128, 1);
  p.NumSmp = HeaderInt(input, 3, 2, 4, 2);
  p.NGen.assign(static_cast<size_t>(p.NumSmp) + 1, 0);
  p.SmplSize.assign(static_cast<size_t>(p.NumSmp) + 1, 0);
  for (int s = 1; s <= p.NumSmp; ++s) {
    p.NGen[s] = s - 1;
    p.SmplSize[s] = HeaderInt(input, 3 + static_cast<size_t>(s), 1, 64, 1);
  }
  if (p.Model == 1) p.SmplSize[0] = HeaderInt(input, 4 + static_cast<size_t>(p.NumSmp), 1, 64, 1);
  bool some_pair = false;
  for (int s = p.FirstUsed(); s <= p.NumSmp; ++s) some_pair = some_pair || p.SmplSize[s] >= 2;
  if (!some_pair) return -1;  // the parameter file refuses that
  p.DataFileName = ScratchFile("fuzz.dat");
  WriteTextFile(p.DataFileName, input.text);

  AlleleTables t;
  std::string screen;
  Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
  if (!ReadsThrough([&] { ReadGenotypeFile(p, t, console); })) return 0;

  // The tables' own consistency, which every later step relies on.
  int32_t slots = 0;
  for (int32_t u = 1; u <= t.NumPolyLoci; ++u) {
    if (t.LocusSlotsRead[u] < 2) Finding("a polymorphic locus with fewer than two values");
    slots += t.LocusSlotsRead[u];
  }
  if (t.NumPolyLoci > p.NLOCI_T || t.NumLociUsed > t.NumPolyLoci || slots != t.TotAlleles) {
    Finding("locus and slot counts disagree");
  }
  for (int32_t z = 1; z <= t.TotAlleles; ++z) {
    if (t.AlleleCode[z] < 1 || t.AlleleCode[z] > 9999) Finding("an allele code out of range");
  }
  int32_t kept = 0;
  for (int32_t u = 1; u <= t.NumLociUsed; ++u) kept += t.LocusAlleles[u];
  for (int32_t z = 1; z <= kept; ++z) {
    for (int s = p.FirstUsed(); s <= p.NumSmp; ++s) {
      if (t.AlleleCount(z, s) < 0 || t.AlleleCount(z, s) > t.GeneCount(z, s)) {
        Finding("a kept slot counts more copies than its locus holds");
      }
    }
  }
  return 0;
}
