#include "record_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "failure_report.h"

Channel Channel::Screen(std::FILE* stream) {
  Channel c;
  c.stream_ = stream;
  return c;
}

Channel Channel::File(std::FILE* stream, int unit, std::string name) {
  Channel c;
  c.stream_ = stream;
  c.check_writes_ = true;
  c.unit_ = unit;
  c.name_ = std::move(name);
  return c;
}

Channel Channel::Memory(std::string* sink) {
  Channel c;
  c.sink_ = sink;
  return c;
}

void Channel::Put(std::string_view text) {
  if (sink_ != nullptr) {
    sink_->append(text);
    return;
  }
  if (stream_ == nullptr || text.empty()) return;
  const size_t written = std::fwrite(text.data(), 1, text.size(), stream_);
  if (written != text.size() && check_writes_) ReportFileFailure(kWriteFailure, unit_, name_);
}

void Channel::Record(std::string_view text) {
  Put(text);
  Put(kRecordEnd);
}

void Channel::FreeRecord(std::string_view text) {
  Put(" ");
  Record(text);
}

void Channel::Partial(std::string_view text) {
  Put(text);
  Flush();
}

void Channel::Flush() {
  if (stream_ != nullptr && std::fflush(stream_) != 0 && check_writes_) {
    ReportFileFailure(kWriteFailure, unit_, name_);
  }
}

namespace {
OutputFile* pending_files = nullptr;

// The name with every link resolved, or the name itself.
std::string Resolved(const std::string& name) {
  char* resolved = realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return name;
  std::string path(resolved);
  std::free(resolved);
  return path;
}

// The permissions a plain open gives a new file. The mask can only be read
// by setting it, so it is set back at once; the programs open their output
// files from one thread.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
}  // namespace

OutputFile::OutputFile(const std::string& name, int unit, bool append)
    : unit_(unit), name_(name), exceptions_at_open_(std::uncaught_exceptions()) {
  if (append) {
    OpenForAppend();
  } else {
    OpenReplacement();
  }
  if (stream_ == nullptr) ReportFileFailure(kOpenFailure, unit, name);
  Pend();
  channel_ = Channel::File(stream_, unit, name);
}

// The records go to a new file beside the final one. A device or pipe, a
// link that leads nowhere, or a folder where no new file can be made is
// written in place, as a plain open would.
void OutputFile::OpenReplacement() {
  struct stat st {};
  const bool exists = stat(name_.c_str(), &st) == 0;
  const bool regular = exists ? S_ISREG(st.st_mode) : lstat(name_.c_str(), &st) != 0;
  if (exists && regular) {
    // Refused where opening the final name for writing would be refused.
    const int probe = open(name_.c_str(), O_WRONLY);
    if (probe < 0) return;
    close(probe);
  }
  if (regular && OpenTemporary(exists ? &st : nullptr)) return;
  written_ = name_;
  stream_ = std::fopen(name_.c_str(), "wb");
  if (stream_ != nullptr && regular) undo_ = Undo::kRemove;
}

// A new file beside the final one (links resolved), with the permissions
// and, where we may, the owner that opening the final name would have kept
// or given.
bool OutputFile::OpenTemporary(const struct stat* existing) {
  const std::string final_name = existing != nullptr ? Resolved(name_) : name_;
  std::string temporary = final_name + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  if (existing != nullptr && fchown(fd, existing->st_uid, existing->st_gid) != 0) errno = 0;
  const mode_t mode = existing != nullptr ? (existing->st_mode & 0777) : NewFileMode();
  std::FILE* stream = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  stream_ = stream;
  written_ = temporary;
  final_ = final_name;
  undo_ = Undo::kRemove;
  return true;
}

// Appending keeps the file itself; a failure cuts it back to its length at
// the open, or removes it when the open created it.
void OutputFile::OpenForAppend() {
  struct stat st {};
  const bool existed = stat(name_.c_str(), &st) == 0;
  stream_ = std::fopen(name_.c_str(), "ab");
  if (stream_ == nullptr || fstat(fileno(stream_), &st) != 0 || !S_ISREG(st.st_mode)) return;
  written_ = Resolved(name_);
  length_ = st.st_size;
  undo_ = existed ? Undo::kCutBack : Undo::kRemove;
}

OutputFile::~OutputFile() {
  if (std::uncaught_exceptions() > exceptions_at_open_) {
    Discard();
  } else {
    // A file left open is closed with the same checks: records still in
    // the buffer that cannot be written must not pass as written.
    Close();
  }
}

void OutputFile::Close() {
  if (stream_ == nullptr) return;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  channel_ = Channel();
  // Buffered records that cannot be flushed were not written.
  if (std::fflush(stream) != 0) ReportFileFailure(kWriteFailure, unit_, name_);
  if (std::fclose(stream) != 0) ReportFileFailure(kCloseFailure, unit_, name_);
  if (!final_.empty() && std::rename(written_.c_str(), final_.c_str()) != 0) {
    ReportFileFailure(kCloseFailure, unit_, name_);
  }
  undo_ = Undo::kNothing;
  Unpend();
}

void OutputFile::Discard() noexcept {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  channel_ = Channel();
  UndoWrites();
  Unpend();
}

// The stream may still hold records: the failure reports end the program
// without writing them, and Discard has closed it before.
void OutputFile::UndoWrites() noexcept {
  if (undo_ == Undo::kRemove) unlink(written_.c_str());
  if (undo_ == Undo::kCutBack && truncate(written_.c_str(), length_) != 0) errno = 0;
  undo_ = Undo::kNothing;
}

void OutputFile::DiscardAllPending() {
  for (OutputFile* f = pending_files; f != nullptr; f = f->next_pending_) f->UndoWrites();
  pending_files = nullptr;
}

void OutputFile::Pend() {
  SetFailureCleanup(&OutputFile::DiscardAllPending);
  next_pending_ = pending_files;
  pending_files = this;
}

void OutputFile::Unpend() noexcept {
  for (OutputFile** link = &pending_files; *link != nullptr; link = &(*link)->next_pending_) {
    if (*link == this) {
      *link = next_pending_;
      return;
    }
  }
}
