// The estimator's parameter file: the input is the whole file, read by
// ReadParameterFile as the program does. A genotype-file name is looked up
// from the working directory (scripts/fuzz.sh runs the target where the
// shipped genotype files lie), so that records 8 to 13 are reached.
#include <cstdio>
#include <string>

#include "free_format.h"
#include "fuzz_support.h"
#include "support.h"
#include "parallel_context.h"
#include "parameter_file.h"

namespace {
// Known: NumSmp sizes two arrays before the records that fill them are read,
// so a small file asks for gigabytes. Inputs above this are skipped.
constexpr int32_t kMaxSamples = 100000;

// NumSmp as records 1 to 9 give it, read as ReadParameterFile reads them;
// 0 when the file stops before it.
int32_t NumSmpOf(const uint8_t* data, size_t size) {
  FreeFormatReader reader(std::string(reinterpret_cast<const char*>(data), size));
  int32_t value = 0;
  std::string name;
  for (int record = 1; record <= 9; ++record) {
    reader.BeginRecord();
    const ReadStatus status = record == 7 ? reader.ReadText(name) : reader.ReadInt(value);
    if (!ReadOk(status)) return 0;
  }
  return value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (NumSmpOf(data, size) > kMaxSamples) return -1;
  Params p;
  p.ParFileName = ScratchFile("fuzz.par");
  WriteTextFile(p.ParFileName, std::string(reinterpret_cast<const char*>(data), size));
  ParallelContext par;
  std::string screen;
  Console console{Channel::Memory(&screen), Channel::Memory(&screen)};
  if (!ReadsThrough([&] { ReadParameterFile(p, par, console); })) return 0;

  // What the later steps take for granted once the file has been read.
  const size_t samples = static_cast<size_t>(p.NumSmp) + 1;
  if (p.NumSmp < 2 || p.NGen.size() != samples || p.SmplSize.size() != samples) {
    Finding("sample tables do not match NumSmp " + std::to_string(p.NumSmp));
  }
  int64_t total = 0;
  for (int s = 0; s <= p.NumSmp; ++s) {
    if (p.SmplSize[s] < (s == 0 ? 0 : 1)) Finding("a sample size below 1 passed");
    total += p.SmplSize[s];
  }
  if (total > INT32_MAX) Finding("the sample sizes overflow");
  if ((p.Model != 0 && p.Model != 1) || p.DataForm < 0 || p.DataForm > 2 || p.NumThread < 1 ||
      p.NLOCI_T < 1 || p.MaxNe < 1 || p.TwoMaxNe != 2 * static_cast<int64_t>(p.MaxNe)) {
    Finding("a setting out of range passed");
  }
  return 0;
}
