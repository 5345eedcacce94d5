#include "pending_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "failure_report.h"

namespace {
// kBusy: its owner is changing it. kClaimed: a removal is at work on it.
enum SlotState : int { kFree, kBusy, kPending, kClaimed, kRemoved };

struct Slot {
  std::atomic<int> state{kFree};
  int dir_fd = -1;
  char name[PendingFile::kMaxName + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

// The programs keep at most two files open at a time.
constexpr int kSlots = 16;
Slot slots[kSlots];
// Set by the first removal; a slot taken after it is given back at once.
std::atomic<bool> ending{false};

constexpr int kRemovalSignals[] = {SIGINT, SIGTERM, SIGHUP};
sigset_t removal_signals;

void Nap() {
  const timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

// The removal that took a slot first ends the program.
[[noreturn]] void AwaitTheEnd() {
  for (;;) Nap();
}

void RemoveThenResignal(int sig) {
  const int saved_errno = errno;
  RemovePendingFiles();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(sig, &default_action, nullptr);
  errno = saved_errno;
  // Blocked while the handler runs: the signal takes its default action as
  // soon as the handler returns.
  raise(sig);
}

void InstallRemoval() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigemptyset(&removal_signals);
    for (const int sig : kRemovalSignals) sigaddset(&removal_signals, sig);
    SetFailureCleanup(&RemovePendingFiles);
    for (const int sig : kRemovalSignals) {
      struct sigaction current {};
      // Ignored (nohup), or handled by someone else: left as it is.
      if (sigaction(sig, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
          current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = RemoveThenResignal;
      action.sa_mask = removal_signals;
      sigaction(sig, &action, nullptr);
    }
  });
}
}  // namespace

void RemovePendingFiles() noexcept {
  // A signal on this thread must not interrupt a removal that it would
  // then wait for; the program ends after this.
  pthread_sigmask(SIG_BLOCK, &removal_signals, nullptr);
  ending.store(true);
  for (Slot& s : slots) {
    for (;;) {
      int state = s.state.load();
      if (state == kFree || state == kRemoved) break;
      if (state == kPending && s.state.compare_exchange_strong(state, kClaimed)) {
        unlinkat(s.dir_fd, s.name, 0);
        s.state.store(kRemoved);
        break;
      }
      Nap();
    }
  }
}

void PendingFile::Block() { pthread_sigmask(SIG_BLOCK, &removal_signals, &saved_mask_); }
void PendingFile::Unblock() { pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr); }

bool PendingFile::Reserve() {
  InstallRemoval();
  Block();
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
    if (ending.load()) {
      slots[i].state.store(kFree);
      AwaitTheEnd();
    }
    slot_ = i;
    return true;
  }
  Unblock();
  return false;
}

void PendingFile::Arm(int dir_fd, const char* name) {
  Slot& s = slots[slot_];
  s.dir_fd = dir_fd;
  std::strncpy(s.name, name, kMaxName);
  s.name[kMaxName] = '\0';
  s.state.store(kPending);
  Unblock();
}

void PendingFile::Release() {
  slots[slot_].state.store(kFree);
  slot_ = -1;
  Unblock();
}

void PendingFile::Hold() {
  Block();
  int expected = kPending;
  if (!slots[slot_].state.compare_exchange_strong(expected, kBusy)) AwaitTheEnd();
}

bool PendingFile::RenameTo(const char* final_name) {
  Hold();
  const Slot& s = slots[slot_];
  if (renameat(s.dir_fd, s.name, s.dir_fd, final_name) != 0) {
    slots[slot_].state.store(kPending);
    Unblock();
    return false;
  }
  Release();
  return true;
}

void PendingFile::Keep() {
  Hold();
  Release();
}

void PendingFile::Remove() {
  Hold();
  unlinkat(slots[slot_].dir_fd, slots[slot_].name, 0);
  Release();
}
