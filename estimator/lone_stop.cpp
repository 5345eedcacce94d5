#include "lone_stop.h"

#include <cstring>

#include "int_text.h"

namespace {
// What a process keeps of its screen; twice that before it is cut.
constexpr size_t kKeptChars = 2048;
}  // namespace

KeptScreen::~KeptScreen() {
  for (std::FILE* stream : {kept_, shown_}) {
    if (stream != nullptr) std::fclose(stream);
  }
}

std::FILE* KeptScreen::Open(bool to_screen) {
  cookie_io_functions_t io{};
  io.write = to_screen ? WriteAndShow : Write;
  std::FILE* stream = fopencookie(this, "w", io);
  // Unbuffered, so that the two streams' lines are kept in their order.
  if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

void KeptScreen::Take(Console& console) {
  kept_ = Open(false);
  shown_ = Open(true);
  // Without a stream the master's lines are dropped, as a disabled channel
  // does, and the others go to the screen directly.
  console.master = kept_ != nullptr ? Channel::Screen(kept_) : Channel();
  if (shown_ != nullptr) console.all = Channel::Screen(shown_);
}

void KeptScreen::Keep(const char* data, size_t size) {
  tail_.append(data, size);
  if (tail_.size() > 2 * kKeptChars) tail_.erase(0, tail_.size() - kKeptChars);
}

ssize_t KeptScreen::Write(void* cookie, const char* data, size_t size) {
  static_cast<KeptScreen*>(cookie)->Keep(data, size);
  return static_cast<ssize_t>(size);
}

ssize_t KeptScreen::WriteAndShow(void* cookie, const char* data, size_t size) {
  static_cast<KeptScreen*>(cookie)->Keep(data, size);
  // A failed write marks standard output, whose check at the end reports it.
  std::fwrite(data, 1, size, stdout);
  return static_cast<ssize_t>(size);
}

std::string KeptScreen::Text() const {
  if (tail_.size() <= kKeptChars) return tail_;
  const size_t from = tail_.size() - kKeptChars;
  const size_t line = tail_.find('\n', from);
  return line == std::string::npos ? tail_.substr(from) : tail_.substr(line + 1);
}

void StopTogether(ParallelContext& par, const KeptScreen& kept, int status) {
  std::fflush(stdout);
  if (par.AllStopped(kStopWaitSeconds)) return;
  const std::string who = "MPI process " + IntToText(par.MyRank) + " of " +
                          IntToText(par.NProcs) + " stopped";
  const std::string end = "The other processes did not stop within " +
                          IntToText(static_cast<int32_t>(kStopWaitSeconds)) +
                          " seconds: the job is ended.\n";
  std::string report;
  if (par.IsMaster) {
    report = who + ", with its message on standard output.\n" + end;
  } else {
    std::string text = kept.Text();
    if (text.find_first_not_of(" \r\n") == std::string::npos) {
      report = who + ".\n" + end;
    } else {
      if (text.back() != '\n') text += '\n';
      report = who + " with this message:\n" + text + end;
    }
  }
  std::fputs(report.c_str(), stderr);
  std::fflush(stderr);
  par.Abort(status != 0 ? status : 1);
}
