#include <exception>

#include "failure_report.h"
#include "pending_files.h"
#include "run_stop.h"
#include "sim_main.h"

int main(int argc, char** argv) {
  // The handlers that remove unfinished output files, for the signals at
  // their default action when the program starts.
  InstallRemovalSignals();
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
