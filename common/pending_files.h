#pragma once
#include <signal.h>

// The files that a run removes when it ends before they are complete: the
// temporaries of the output files, and a file created through a link that
// led nowhere. Each is kept in a fixed slot as a folder descriptor and a
// name in that folder, so that removing them takes no memory and no lock:
// the failure reports remove them before they end the program, and so does
// a handler of SIGINT, SIGTERM and SIGHUP, on whatever thread the signal
// arrives, before the signal ends the program as it would have. A signal
// that is ignored when the first file is pended stays ignored (nohup).
//
// Only the thread that owns a slot changes it, with these signals blocked
// on that thread; a removal on another thread waits for the change to end.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  static constexpr int kMaxName = 255;

  // Takes a free slot for a file about to be created; false when none is
  // free. The signals stay blocked on this thread until Arm or Release.
  bool Reserve();
  // The file `name` (at most kMaxName characters) in folder `dir_fd` is
  // now removed by an early end; the folder stays open until the slot is
  // freed.
  void Arm(int dir_fd, const char* name);
  // Frees a reserved slot whose file was not made.
  void Release();

  // The owner's ways out, each freeing the slot. The pending file takes
  // the name `final_name` in its folder (false, and still pending, when
  // the rename fails), stays where it is, or is removed.
  bool RenameTo(const char* final_name);
  void Keep();
  void Remove();

  bool Active() const { return slot_ >= 0; }

 private:
  void Hold();
  void Block();
  void Unblock();

  int slot_ = -1;
  sigset_t saved_mask_{};
};

// Removes every pending file. Async-signal-safe; run by the failure reports
// and by the signal handlers.
void RemovePendingFiles() noexcept;
