#include "pending_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "failure_report.h"

namespace {
// kBusy: its owner is changing it. kClaimed: a removal is at work on it.
enum SlotState : uint32_t { kFree, kBusy, kPending, kClaimed, kRemoved };

// A slot's state and, while it is busy, the thread that owns it, in one
// word, so that a handler reads both at once.
constexpr uint64_t Word(uint32_t state, pid_t owner = 0) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(owner)) << 32) | state;
}
uint32_t StateOf(uint64_t word) { return static_cast<uint32_t>(word); }
pid_t OwnerOf(uint64_t word) { return static_cast<pid_t>(word >> 32); }

struct Slot {
  std::atomic<uint64_t> word{Word(kFree)};
  int dir_fd = -1;
  char name[PendingFile::kMaxName + 1] = {};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler reads the slots");

// The programs keep at most two files open at a time.
constexpr int kSlots = 16;
Slot slots[kSlots];
// Set by the first removal: a change begun after it gives way at once.
std::atomic<bool> ending{false};

sigset_t removal_signals;

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void Nap() {
  const timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

// A removal is ending the program: a signal handed to this thread arrives
// here, and a failure report ends it from another.
[[noreturn]] void AwaitTheEnd() {
  pthread_sigmask(SIG_UNBLOCK, &removal_signals, nullptr);
  for (;;) Nap();
}

// Marks the end and removes every pending file. A slot that another thread
// is changing when the end is marked may be inside a lock, so it is never
// waited for: with `hand_over` nothing is removed and its owner is
// returned, else it is passed over. A change that begins later gives way
// at once, and a claimed slot is being removed by a handler: both are
// waited for. Returns 0 when the removal was made.
pid_t RemoveUnlessBusy(bool hand_over) noexcept {
  const pid_t self = ThisThread();
  ending.store(true);
  uint32_t busy = 0;
  pid_t owner = 0;
  for (int i = 0; i < kSlots; ++i) {
    const uint64_t word = slots[i].word.load();
    if (StateOf(word) == kBusy && OwnerOf(word) != self) {
      busy |= 1u << i;
      if (owner == 0) owner = OwnerOf(word);
    }
  }
  if (hand_over && owner != 0) return owner;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = slots[i];
    for (;;) {
      uint64_t word = s.word.load();
      const uint32_t state = StateOf(word);
      if (state == kFree || state == kRemoved) break;
      if (state == kPending) {
        if (s.word.compare_exchange_strong(word, Word(kClaimed))) {
          unlinkat(s.dir_fd, s.name, 0);
          s.word.store(Word(kRemoved));
          break;
        }
        continue;
      }
      // Our own slot, not yet a file, or a change that may hold a lock.
      if (state == kBusy && (OwnerOf(word) == self || (busy & (1u << i)) != 0)) break;
      Nap();
    }
  }
  return 0;
}

// A removal signal: removes the pending files, then lets the signal end
// the program as it would have. One that meets a file being changed on
// another thread goes to that thread, which has it blocked until its
// change is done.
void RemoveThenResignal(int sig) {
  const int saved_errno = errno;
  const pid_t owner = RemoveUnlessBusy(/*hand_over=*/true);
  if (owner != 0) {
    syscall(SYS_tgkill, getpid(), owner, sig);
    errno = saved_errno;
    return;
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(sig, &default_action, nullptr);
  errno = saved_errno;
  // Blocked while the handler runs: the signal takes its default action as
  // soon as the handler returns.
  raise(sig);
}

// Every signal whose default action ends the program.
void FillRemovalSignals(sigset_t& set) {
  sigemptyset(&set);
  static const int kEnding[] = {
      SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
      SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ,
      SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  for (const int sig : kEnding) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
}
}  // namespace

void InstallRemovalSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    FillRemovalSignals(removal_signals);
    SetFailureCleanup(&RemovePendingFiles);
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
      if (sigismember(&removal_signals, sig) != 1) continue;
      struct sigaction current {};
      // Ignored (nohup), or handled by someone else: left as it is.
      if (sigaction(sig, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
          current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = RemoveThenResignal;
      action.sa_mask = removal_signals;
      // A signal handed over returns to the thread it came to.
      action.sa_flags = SA_RESTART;
      sigaction(sig, &action, nullptr);
    }
  });
}

void RemovePendingFiles() noexcept {
  // A signal on this thread must not interrupt a removal; the program ends
  // after this.
  pthread_sigmask(SIG_BLOCK, &removal_signals, nullptr);
  RemoveUnlessBusy(/*hand_over=*/false);
}

void PendingFile::Block() { pthread_sigmask(SIG_BLOCK, &removal_signals, &saved_mask_); }
void PendingFile::Unblock() { pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr); }

bool PendingFile::Reserve() {
  InstallRemovalSignals();
  Block();
  const uint64_t mine = Word(kBusy, ThisThread());
  for (int i = 0; i < kSlots; ++i) {
    uint64_t expected = Word(kFree);
    if (!slots[i].word.compare_exchange_strong(expected, mine)) continue;
    if (ending.load()) {
      slots[i].word.store(Word(kFree));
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
  s.word.store(Word(kPending));
  Unblock();
}

void PendingFile::Release() {
  slots[slot_].word.store(Word(kFree));
  slot_ = -1;
  Unblock();
}

bool PendingFile::Hold() {
  Block();
  uint64_t expected = Word(kPending);
  // Claimed or removed by a removal, or left to one that has begun.
  bool held = slots[slot_].word.compare_exchange_strong(expected, Word(kBusy, ThisThread()));
  if (held && ending.load()) {
    slots[slot_].word.store(Word(kPending));
    held = false;
  }
  if (!held) Unblock();
  return held;
}

int PendingFile::RenameAll(PendingFile* const* files, const char* const* final_names, int count) {
  int held = 0;
  while (held < count && files[held]->Hold()) ++held;
  if (held < count) {
    // Given back whole to the removal that is ending the program.
    for (int i = held - 1; i >= 0; --i) {
      slots[files[i]->slot_].word.store(Word(kPending));
      files[i]->Unblock();
    }
    AwaitTheEnd();
  }
  int failed = -1;
  for (int i = 0; i < count && failed < 0; ++i) {
    const Slot& s = slots[files[i]->slot_];
    if (renameat(s.dir_fd, s.name, s.dir_fd, final_names[i]) != 0) failed = i;
  }
  // Released in the reverse order of their holds, each mask as it found it.
  for (int i = count - 1; i >= 0; --i) {
    if (failed >= 0 && i >= failed) {
      slots[files[i]->slot_].word.store(Word(kPending));
      files[i]->Unblock();
    } else {
      files[i]->Release();
    }
  }
  return failed;
}

void PendingFile::Remove() {
  if (!Hold()) AwaitTheEnd();
  unlinkat(slots[slot_].dir_fd, slots[slot_].name, 0);
  Release();
}
