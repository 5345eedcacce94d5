#pragma once
#include <sys/stat.h>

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

// A text file written from its start (or appended to), whose open, writes
// and close are checked and reported as untested failures naming its unit
// and file. A regular file is written under a temporary name beside it and
// takes the final name only at Close(), once complete, so that a failed
// run leaves an earlier file of that name as it was; an appended file is
// cut back to its length at the open. A failure removes the incomplete
// file, also when it ends the program through a failure report, which runs
// no destructors. Ended without Close(), the file is closed with the same
// checks, or discarded while an exception passes.
class OutputFile {
 public:
  OutputFile(const std::string& name, int unit, bool append = false);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  Channel& Out() { return channel_; }
  void Close();

 private:
  enum class Undo { kNothing, kRemove, kCutBack };

  void OpenReplacement();
  bool OpenTemporary(const struct stat* existing);
  void OpenForAppend();
  void Discard() noexcept;
  void UndoWrites() noexcept;
  // The files not complete yet, for the failure reports.
  static void DiscardAllPending();
  void Pend();
  void Unpend() noexcept;

  std::FILE* stream_ = nullptr;
  int unit_;
  std::string name_;     // the name the reports give
  std::string written_;  // the file the stream writes
  std::string final_;    // where written_ goes at the close; empty: in place
  Undo undo_ = Undo::kNothing;
  long long length_ = 0;  // of an appended file at the open
  int exceptions_at_open_;
  OutputFile* next_pending_ = nullptr;
  Channel channel_;
};
