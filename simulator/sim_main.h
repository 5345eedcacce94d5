#pragma once
// The simulator program from start to end.
#include <string>
#include <vector>

#include "error_stop.h"
#include "population.h"

// Settings, 250 generations, sample 1, NumGen generations, sample 2, the
// source sample under migration, genotyping errors, the two files and the
// closing report. `args` are the command-line arguments after the program
// name. A failure stops through ErrorStop (RunStop{1}); `stores` may carry
// a memory limit for tests.
void SimulatorMain(const std::vector<std::string>& args, SimConsole& console,
                   GenotypeStores& stores);
