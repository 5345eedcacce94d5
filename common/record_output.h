#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// The text a record ends with; a NewLine inside a record is a bare line feed.
inline constexpr std::string_view kRecordEnd = "\r\n";
inline constexpr char kNewLine = '\n';

// An output channel of records. A disabled channel discards everything, so
// that the lines only the master writes can be sent to a disabled channel on
// the other processes. A channel on a file reports a failed write with the
// untested-failure report naming its unit and file.
class Channel {
 public:
  Channel() = default;  // disabled
  static Channel Screen(std::FILE* stream);
  static Channel File(std::FILE* stream, int unit, std::string name);
  static Channel Memory(std::string* sink);

  bool Enabled() const { return stream_ != nullptr || sink_ != nullptr; }

  // One record: the text and the record end.
  void Record(std::string_view text);
  // An empty record.
  void EmptyLine() { Record(""); }
  // A record written without an explicit layout: it begins with one blank.
  void FreeRecord(std::string_view text);
  // Text without a record end (a line completed later, or a counter).
  void Partial(std::string_view text);
  void Flush();

 private:
  void Put(std::string_view text);

  std::FILE* stream_ = nullptr;
  std::string* sink_ = nullptr;
  bool check_writes_ = false;
  int unit_ = 0;
  std::string name_;
};

// A text file opened for writing from its start (or appending), whose open,
// writes and close are checked and reported as untested failures; the
// destructor closes a file left open with the same checks.
class OutputFile {
 public:
  OutputFile(const std::string& name, int unit, bool append = false);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  Channel& Out() { return channel_; }
  void Close();

 private:
  std::FILE* stream_ = nullptr;
  int unit_;
  std::string name_;
  Channel channel_;
};
