#include "estimator_main.h"
#include <sys/stat.h>
#include "run_stop.h"
int EstimatorMain(int, char**) { return 0; }
void ReadCommandLine(const std::vector<std::string>&, Params&, Console&) {}
void WriteBanner(Channel&) {}
bool FileExists(const std::string&) { return false; }
void RunAnalysis(Params&, ParallelContext&, Console&) {}
