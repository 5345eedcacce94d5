/*
 * Ends a run on unreadable input with one master message that names the parameter file, whichever
 * reader failed.
 */
#include "input_error.h"

#include <string>

#include "run_stop.h"

void StopOnInputError(const Params& params, Console& console) {
  console.master.EmptyLine();
  console.master.EmptyLine();
  // kNewLine splits the message into two records, the second indented by two spaces.
  console.master.Record(std::string("Errors in DATA INPUT. Insufficient data or incorrect") +
                        kNewLine + "  format. Please check your DATA in file " +
                        params.ParFileName + " and re-run.");
  throw RunStop{1};
}
