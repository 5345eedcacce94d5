// The simulator's settings file: the input is the whole file, read by
// ReadPara as the program does, without the pause after a stop.
#include <string>

#include "fuzz_support.h"
#include "input_file.h"
#include "support.h"
#include "sim_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = ScratchFile("SimPara.txt");
  WriteTextFile(name, std::string(reinterpret_cast<const char*>(data), size));
  SimSettings s;
  std::string screen;
  SimConsole console;
  console.screen = Channel::Memory(&screen);
  console.pause = nullptr;
  if (!ReadsThrough([&] { ReadPara({name}, s, console); })) return 0;

  // What the simulation takes for granted once the file has been read.
  const bool in_range =
      s.Ne >= 2 && s.Ne <= 100000 && s.NumLoci >= 1 && s.NumLoci <= 100000000 &&
      s.NumAllele >= 2 && s.NumAllele <= 127 && s.NumGen >= 1 && s.NumGen <= 10000 &&
      s.NumIndiv[1] >= 1 && s.NumIndiv[2] >= 1 && s.NumIndiv[0] >= (s.Model == 1 ? 1 : 0) &&
      s.IDUM <= 0 && s.BitSeed == -s.IDUM && s.MaxNe >= s.Ne && s.NumThread >= 0 &&
      s.MigRate >= 0.0f && s.MigRate <= 1.0f && !s.OutName.empty() &&
      s.OutName.size() <= kMaxNameLength;
  if (!in_range) Finding("a setting out of range passed");
  return 0;
}
