#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "pending_files.h"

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

// True when output files of the two names would be one file: one regular
// file that both lead to, or one place where both would make a new file,
// through any links (also links that lead nowhere yet). A device or a pipe
// is no such file.
bool SameOutputFile(const std::string& a, const std::string& b);

// The access that an access list (in the system's stored form, `size`
// bytes) gives a file's owning group: its own entry within the mask, as
// the three permission bits; -1 for a list that this does not read.
int OwningGroupAccess(const char* acl, size_t size);

// A text file written from its start, whose open, writes and close are
// checked and reported as untested failures naming its unit and file. A
// regular file is written as a file without a name in the final file's
// folder, which the system drops however the run ends, or where the file
// system has none under a temporary name of its own there; it takes the
// final name only at Close(), once complete and on the disk, so that a
// failed run leaves an earlier file of that name as it was. Where no such
// file can be made, the open fails. A name that is a link stays one: the
// file goes where the link leads, also where nothing stands there yet. A
// file that replaces an earlier one grants what that one granted (owner or
// group, mode, extended attributes, access list). A failure, or a signal
// that ends the program, removes a named temporary, also when no
// destructor runs. Ended without Close(), the file is closed with the same
// checks, or discarded while an exception passes.
class OutputFile {
 public:
  // Named temporaries from the open on, as on a file system that makes no
  // files without a name; for tests of that path.
  static void UseNamedTemporaries(bool on);

  OutputFile(const std::string& name, int unit);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  Channel& Out() { return channel_; }
  // The records are complete: written and on the disk, still without the
  // final name; Close() then gives it.
  void Finish();
  void Close();
  // Both files finished, then both given their final names at once: a
  // failure or a signal before that leaves both earlier files as they were.
  friend void CloseTogether(OutputFile& first, OutputFile& second);

 private:
  static void CloseAll(OutputFile* const* files, int count);
  void Seal();
  void Open();
  void OpenTemporary(const std::string& final_name, const struct stat* existing);
  void OpenInPlace();
  void Discard() noexcept;
  void CloseFolder() noexcept;

  std::FILE* stream_ = nullptr;
  bool open_ = false;      // made, and not yet closed or discarded
  bool finished_ = false;  // complete and on the disk
  bool unnamed_ = false;   // a file without a name yet
  int unit_;
  std::string name_;   // the name the reports give
  int dir_fd_ = -1;    // the folder of the pending file
  bool dir_syncable_ = false;
  std::string final_;  // the final name in that folder; empty: written in place
  PendingFile pending_;
  int exceptions_at_open_;
  Channel channel_;
};
