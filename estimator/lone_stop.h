#pragma once
// A stop that one process of an MPI job meets alone (memory that differs
// among the nodes, an input file that one node reads differently): the
// others go on, or wait for it in a reduction, and the job would never end.
// The screen lines of the other processes than the master are kept, the
// last few thousand characters, so that such a process can still say why
// it stopped.
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "parallel_context.h"
#include "record_output.h"

class KeptScreen {
 public:
  KeptScreen() = default;
  ~KeptScreen();
  KeptScreen(const KeptScreen&) = delete;
  KeptScreen& operator=(const KeptScreen&) = delete;

  // A process other than the master: the master's lines go only here, the
  // lines of every process here and to standard output, in their order.
  void Take(Console& console);
  // The last characters written, from the start of a line.
  std::string Text() const;

 private:
  std::FILE* Open(bool to_screen);
  static ssize_t Write(void* cookie, const char* data, size_t size);
  static ssize_t WriteAndShow(void* cookie, const char* data, size_t size);
  void Keep(const char* data, size_t size);

  std::FILE* kept_ = nullptr;
  std::FILE* shown_ = nullptr;
  std::string tail_;
};

// How long a process that stopped waits for the others to stop too.
inline constexpr double kStopWaitSeconds = 5.0;

// At a stop that reached the top of the program with `status`: returns
// when every process of the job stops too (or there is only one); else
// writes on standard error which process stopped and why, and ends the
// whole job with the status (1 for 0).
void StopTogether(ParallelContext& par, const KeptScreen& kept, int status);
