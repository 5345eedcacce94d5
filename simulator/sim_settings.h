#pragma once
// The simulator's nineteen settings, read and checked by ReadPara.
#include <cstdint>
#include <string>
#include <vector>

#include "error_stop.h"

// The most threads per process that the estimator accepts.
inline constexpr int32_t kMaxPassedThreads = 1024;

struct SimSettings {
  int32_t Model = 0;       // 0 isolation, 1 migration from a fixed source
  int32_t Ne = 0;          // diploid individuals, constant over the run
  float MigRate = 0.0f;
  int32_t NumLoci = 0;
  int32_t NumAllele = 0;
  int32_t NumGen = 0;      // generations between sample 1 and sample 2
  int32_t NumIndiv[3] = {0, 0, 0};  // source sample, sample 1, sample 2
  int32_t IDUM = 0;        // after ReadPara: 0 or negative
  std::string ArgBuffer;   // the command-line argument, then OutFile
  int32_t INIT_POINT = 0;  // passed on to the estimator, as are the next three
  int32_t MaxNe = 0;
  int32_t Monitor = 0;
  int32_t NumThread = 0;
  float MisRate = 0.0f;
  float DropRate = 0.0f;
  float FalseRate = 0.0f;
  int32_t FreqDist = 0;    // 0 random source frequencies, 1 all equal

  int32_t BitSeed = 0;     // |IDUM|
  std::string OutName;     // OutFile without leading and trailing blanks

  int32_t SampleTotal() const { return NumIndiv[0] + NumIndiv[1] + NumIndiv[2]; }
};

// Reads the settings file named by the first argument (default
// "SimPara.txt"), testing each setting as it is read; stops through
// ErrorStop at the first failure.
void ReadPara(const std::vector<std::string>& args, SimSettings& settings, SimConsole& console);
