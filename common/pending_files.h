#pragma once
#include <signal.h>

// The files that a run removes when it ends before they are complete: the
// named temporaries of the output files. Each is kept in a fixed slot as a
// folder descriptor and a name in that folder, so that removing them takes
// no memory and no lock: the failure reports remove them before they end the
// program, and so does a handler of every signal that ends the program by
// default (the removal signals), on whatever thread the signal arrives,
// before the signal ends the program as it would have. A signal that is
// ignored or handled by someone else when the handlers are installed stays
// as it is.
//
// Only the thread that owns a slot changes it, with the removal signals
// blocked on that thread. A removal never waits for such a change, which
// may hold a lock (an open takes the allocator's): a signal that meets one
// is handed to the owner, which takes it as soon as its change is done.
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

  // The owner's way out when the file is given up: it is removed and the
  // slot freed.
  void Remove();

  // The other way out: renames `count` pending files to their final names
  // in their folders with all of them held at once, so that a removal
  // meets all pending or none; each is freed. Returns the index of a
  // rename that failed (that file and those after it still pending), or -1.
  static int RenameAll(PendingFile* const* files, const char* const* final_names, int count);

  bool Active() const { return slot_ >= 0; }

 private:
  bool Hold();
  void Block();
  void Unblock();

  int slot_ = -1;
  sigset_t saved_mask_{};
};

// Installs the handlers of the removal signals that are at their default
// action; called at the start of a program, before it starts threads, and
// by the first Reserve otherwise. Once per process.
void InstallRemovalSignals();

// Removes every pending file that no other thread is changing.
// Async-signal-safe; run by the failure reports and the signal handlers.
void RemovePendingFiles() noexcept;
