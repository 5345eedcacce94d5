#pragma once
#include "estimator_state.h"
#include "parallel_context.h"

// NumThread above this many threads per process is refused: the threading
// run time cannot be relied on to start many more.
inline constexpr int32_t kMaxNumThread = 1024;

// A last generation (NGEN) above this is refused: the run time grows with
// it (about 20 s per million generations on a small data set), and the
// simulator writes at most 10,000.
inline constexpr int32_t kMaxGeneration = 1000000;

// Reads and checks the thirteen records of the parameter file, echoes them
// on the master's screen, derives TwoMaxNe and ResultsFileName, and ends
// with the line that announces the genotype reading. A failed read or check
// writes its message and throws RunStop{1}.
void ReadParameterFile(Params& params, const ParallelContext& par, Console& console);

// The genotype file's name with its extension replaced by "kVt", or ".kVt"
// appended when it has none, in the genotype file's folder. The extension
// is what follows the last '.' of the file's own name (after the last '/');
// a '.' that begins that name (a hidden file) starts no extension.
std::string ResultsFileNameFor(const std::string& data_file_name);
