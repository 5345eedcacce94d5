#pragma once

// Thrown after a stop's message has been written; main() catches it once and
// ends the program with `status` (1 for a failure, 0 for the help text).
struct RunStop {
  int status;
};
