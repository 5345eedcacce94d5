#include "record_output.h"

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

OutputFile::OutputFile(const std::string& name, int unit, bool append)
    : unit_(unit), name_(name) {
  stream_ = std::fopen(name.c_str(), append ? "ab" : "wb");
  if (stream_ == nullptr) ReportFileFailure(kOpenFailure, unit, name);
  channel_ = Channel::File(stream_, unit, name);
}

// A file left open is closed with the same checks: records still in the
// buffer that cannot be written must not pass as written.
OutputFile::~OutputFile() { Close(); }

void OutputFile::Close() {
  if (stream_ == nullptr) return;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  channel_ = Channel();
  // Buffered records that cannot be flushed were not written.
  if (std::fflush(stream) != 0) ReportFileFailure(kWriteFailure, unit_, name_);
  if (std::fclose(stream) != 0) ReportFileFailure(kCloseFailure, unit_, name_);
}
