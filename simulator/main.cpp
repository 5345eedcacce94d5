#include <exception>

#include "failure_report.h"
#include "run_stop.h"
#include "sim_main.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  SimConsole console;
  GenotypeStores stores;
  int status = 0;
  try {
    SimulatorMain(args, console, stores);
  } catch (const RunStop& stop) {
    status = stop.status;
  } catch (const std::exception& e) {
    ReportUncaughtException(e);
  }
  CheckStandardOutput();
  return status;
}
