#include "record_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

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
// "tarvel-" and six characters of [0-9A-Za-z], then ".tmp": a name that
// fits in any folder that a final name fits in.
constexpr char kTemporaryPrefix[] = "tarvel-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr int kRandomCharacters = 6;
constexpr size_t kTemporaryLength = sizeof kTemporaryPrefix - 1 + kRandomCharacters +
                                    sizeof kTemporarySuffix - 1;

uint64_t NameBits() {
  static std::atomic<uint64_t> counter{0};
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // splitmix64 of the time, the process and a count: names that differ
  // between processes and between the files of one.
  uint64_t z = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
               (static_cast<uint64_t>(getpid()) << 42) ^ (++counter * 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A new temporary name in `name`; `make` makes a file of that name and
// returns what it gives, tried again with another name while the name is
// taken (EEXIST). -1 when no name is free.
template <class Make>
int UnderNewName(char (&name)[kTemporaryLength + 1], Make make) {
  static const char kCharacters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t bits = NameBits();
    char* p = std::copy_n(kTemporaryPrefix, sizeof kTemporaryPrefix - 1, name);
    for (int i = 0; i < kRandomCharacters; ++i, bits /= 62) *p++ = kCharacters[bits % 62];
    std::copy_n(kTemporarySuffix, sizeof kTemporarySuffix, p);
    const int result = make(name);
    if (result >= 0 || errno != EEXIST) return result;
  }
  return -1;
}

// Creates a file of a new name in the folder; the name goes into `name`.
// -1 when none can be made.
int CreateTemporary(int dir_fd, char (&name)[kTemporaryLength + 1], mode_t mode) {
  return UnderNewName(name, [&](const char* n) {
    return openat(dir_fd, n, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  });
}

// The path by which the system names an open file, for linkat.
void DescriptorPath(int fd, char (&path)[32]) {
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
}

bool named_temporaries = false;

// A file without a name in the folder, which no end of the run can leave
// behind: the system drops it with its last descriptor. -1 where the file
// system makes none, or where it could not be given a name later.
int CreateUnnamed(int dir_fd, mode_t mode) {
  if (named_temporaries) return -1;
  const int fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  char path[32];
  DescriptorPath(fd, path);
  struct stat st {};
  if (stat(path, &st) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Gives the unnamed file `fd` a new temporary name in the folder; false
// when none can be given.
bool NameUnnamed(int fd, int dir_fd, char (&name)[kTemporaryLength + 1]) {
  char path[32];
  DescriptorPath(fd, path);
  return UnderNewName(name, [&](const char* n) {
    return linkat(AT_FDCWD, path, dir_fd, n, AT_SYMLINK_FOLLOW);
  }) == 0;
}

// Opens the folder of `path` and sets `base_at` to where the last name in
// it begins; -1 when the folder cannot be opened or the path ends in a
// slash. A folder that cannot be read is opened for its names only, which
// cannot bring it to the disk. Takes no memory: it also runs while
// signals are blocked.
int OpenFolderOf(const char* path, size_t& base_at, bool& syncable) noexcept {
  const char* slash = std::strrchr(path, '/');
  base_at = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  if (path[base_at] == '\0') return -1;
  char folder[PATH_MAX] = ".";
  if (slash == path) {
    folder[0] = '/';
  } else if (slash != nullptr) {
    const size_t length = static_cast<size_t>(slash - path);
    if (length >= sizeof folder) return -1;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  syncable = fd >= 0;
  if (fd < 0) fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

// Where a plain open of `name`, which leads to no file, would make its
// file: the name, or through a link that leads nowhere (and any links it
// leads to) the path the last one names, taken from the link's own
// folder. False when something stands at the end after all (made
// meanwhile), when the system would not follow a link, or when the links
// loop or grow too long.
bool PathOfNewFile(const std::string& name, std::string& path) {
  path = name;
  // The system's own limit of links followed on one path.
  for (int links = 0; links <= 40; ++links) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;  // a missing folder fails later
    if (!S_ISLNK(st.st_mode)) return false;
    // Followed only where the system itself follows it: not a link that
    // its protection of shared folders refuses (another user's link in a
    // folder with the sticky bit), which a plain open would not follow.
    if (stat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return false;
    const size_t slash = path.rfind('/');
    std::string next(target, static_cast<size_t>(length));
    // The folder as written, not tidied: the system resolves its links
    // before any "..", as it did for the link.
    if (next[0] != '/' && slash != std::string::npos) next.insert(0, path, 0, slash + 1);
    if (next.size() >= PATH_MAX) return false;
    path = std::move(next);
  }
  return false;
}

// The access list of a file, among its extended attributes.
constexpr char kAccessList[] = "system.posix_acl_access";

// Reads what `get(buffer, size)` gives (a getxattr or listxattr call)
// into `value`, again while it grows between the size and the read; false,
// with errno, when it cannot be read.
template <class Get>
bool ReadWhole(Get get, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// The attribute `name` of the file `path`; ENODATA: the file has none.
bool ReadAttribute(const char* path, const char* name, std::vector<char>& value) {
  return ReadWhole([&](char* buffer, size_t size) { return getxattr(path, name, buffer, size); },
                   value);
}

// The earlier file's extended attributes go to the new file, but for the
// access lists; one that cannot be set is passed over.
void CopyAttributes(const char* earlier, int fd) {
  std::vector<char> names;
  if (!ReadWhole([&](char* buffer, size_t size) { return listxattr(earlier, buffer, size); },
                 names)) {
    return;
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (std::strncmp(name, "system.posix_acl_", 17) == 0) continue;
    if (ReadAttribute(earlier, name, value)) fsetxattr(fd, name, value.data(), value.size(), 0);
  }
}

// The new file takes over what the earlier one grants: its owner where we
// may give it (as root), else its group where we belong to it, so that a
// file shared by a group stays the group's; then its mode, which a change
// of owner may clear, its extended attributes and its access list. Where
// the list cannot be set, the mode gives the owning group no more than the
// list did (its own entry within the mask, not the mask that the mode
// shows). False when the mode cannot be set.
bool TakeOverAccess(int fd, const char* earlier, const struct stat& st) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    errno = 0;
  }
  std::vector<char> acl;
  const bool has_list = ReadAttribute(earlier, kAccessList, acl);
  const bool has_none = !has_list && (errno == ENODATA || errno == ENOTSUP);
  mode_t mode = st.st_mode & 0777;
  if (has_none) {
    // Nor a list that the folder's default gave the new file.
    fremovexattr(fd, kAccessList);
  } else {
    const int group = has_list ? OwningGroupAccess(acl.data(), acl.size()) : -1;
    mode = (mode & ~static_cast<mode_t>(070)) | static_cast<mode_t>(std::max(group, 0) << 3);
  }
  if (fchmod(fd, mode) != 0) return false;
  CopyAttributes(earlier, fd);
  if (has_list) fsetxattr(fd, kAccessList, acl.data(), acl.size(), 0);
  errno = 0;
  return true;
}
}  // namespace

int OwningGroupAccess(const char* acl, size_t size) {
  // Little-endian on every machine: a version word, then entries of a tag,
  // the permissions and an id.
  auto word16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(acl[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(acl[at + 1])) << 8;
  };
  constexpr unsigned kVersion = 2, kGroupObj = 0x04, kMask = 0x10;
  if (size < 4 || (size - 4) % 8 != 0 || word16(0) != kVersion || word16(2) != 0) return -1;
  int group = -1;
  unsigned mask = 07;
  for (size_t at = 4; at < size; at += 8) {
    const unsigned tag = word16(at), perm = word16(at + 2) & 07;
    if (tag == kGroupObj) group = static_cast<int>(perm);
    if (tag == kMask) mask = perm;
  }
  return group < 0 ? -1 : group & static_cast<int>(mask);
}

bool SameOutputFile(const std::string& a, const std::string& b) {
  // An existing regular file by its own number; a new one by its folder's
  // and its name in it.
  struct Place {
    bool known = false;
    dev_t device = 0;
    ino_t number = 0;
    std::string name;
  };
  auto place_of = [](const std::string& output) {
    Place p;
    struct stat st {};
    if (stat(output.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) p = {true, st.st_dev, st.st_ino, ""};
      return p;
    }
    std::string path;
    if (!PathOfNewFile(output, path)) return p;
    size_t base_at = 0;
    bool syncable = false;
    const int folder = OpenFolderOf(path.c_str(), base_at, syncable);
    if (folder < 0) return p;
    if (fstat(folder, &st) == 0) p = {true, st.st_dev, st.st_ino, path.substr(base_at)};
    close(folder);
    return p;
  };
  const Place pa = place_of(a), pb = place_of(b);
  return pa.known && pb.known && pa.device == pb.device && pa.number == pb.number &&
         pa.name == pb.name;
}

OutputFile::OutputFile(const std::string& name, int unit)
    : unit_(unit), name_(name), exceptions_at_open_(std::uncaught_exceptions()) {
  Open();
  if (stream_ == nullptr) ReportFileFailure(kOpenFailure, unit, name);
  open_ = true;
  channel_ = Channel::File(stream_, unit, name);
}

void OutputFile::UseNamedTemporaries(bool on) { named_temporaries = on; }

// A regular file, or a name where no file stands yet, goes under a
// temporary name; what is not a regular file (a device, a pipe) is written
// in place, as a plain open would.
void OutputFile::Open() {
  // A name that cannot exist is found now, not at the rename after the work.
  if (name_.size() >= PATH_MAX) return;
  struct stat st {};
  if (stat(name_.c_str(), &st) != 0) {
    std::string path;
    if (PathOfNewFile(name_, path)) return OpenTemporary(path, nullptr);
    // A file that another run made there since the first look is replaced
    // as any other.
    if (stat(name_.c_str(), &st) != 0) return;
  }
  if (!S_ISREG(st.st_mode)) return OpenInPlace();
  // Refused where opening the final name for writing would be refused.
  const int probe = open(name_.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe < 0) return;
  close(probe);
  // A link stays a link: the temporary goes beside the file it leads to.
  struct stat link {};
  if (lstat(name_.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    return OpenTemporary(name_, &st);
  }
  char* resolved = realpath(name_.c_str(), nullptr);
  if (resolved == nullptr) return;
  const std::string target(resolved);
  std::free(resolved);
  OpenTemporary(target, &st);
}

// A new file in the final file's folder, with the permissions and, where
// we may, the owner that opening the final name would have kept or given.
void OutputFile::OpenTemporary(const std::string& final_name, const struct stat* existing) {
  size_t base_at = 0;
  dir_fd_ = OpenFolderOf(final_name.c_str(), base_at, dir_syncable_);
  if (dir_fd_ < 0) return;
  // In a folder with the sticky bit, only the owner of a file or of the
  // folder may replace it: found now, not after the run.
  struct stat folder {};
  const uid_t user = geteuid();
  if (existing != nullptr && user != 0 && user != existing->st_uid &&
      fstat(dir_fd_, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && user != folder.st_uid) {
    return;
  }
  final_ = final_name.substr(base_at);
  const long name_max = fpathconf(dir_fd_, _PC_NAME_MAX);
  if (name_max > 0 && final_.size() > static_cast<size_t>(name_max)) return;
  // A new file takes the mode that the process's mask leaves of 0666.
  const mode_t mode = existing != nullptr ? 0600 : 0666;
  // Unnamed until its close where the file system allows (NFS does not):
  // then not even a run killed outright leaves it behind.
  int fd = CreateUnnamed(dir_fd_, mode);
  unnamed_ = fd >= 0;
  char temporary[kTemporaryLength + 1];
  if (!unnamed_) {
    if (!pending_.Reserve()) return;
    fd = CreateTemporary(dir_fd_, temporary, mode);
  }
  bool made = fd >= 0;
  if (made && existing != nullptr) made = TakeOverAccess(fd, final_name.c_str(), *existing);
  std::FILE* stream = made ? fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) close(fd);
    if (!unnamed_) {
      if (fd >= 0) unlinkat(dir_fd_, temporary, 0);
      pending_.Release();
    }
    return;
  }
  if (!unnamed_) pending_.Arm(dir_fd_, temporary);
  stream_ = stream;
}

void OutputFile::OpenInPlace() { stream_ = std::fopen(name_.c_str(), "wb"); }

OutputFile::~OutputFile() {
  if (std::uncaught_exceptions() > exceptions_at_open_) {
    Discard();
  } else {
    // A file left open is closed with the same checks: records still in
    // the buffer that cannot be written must not pass as written.
    Close();
  }
}

void OutputFile::Finish() {
  if (stream_ == nullptr || finished_) return;
  finished_ = true;
  channel_ = Channel();
  // Buffered records that cannot be flushed were not written. The file
  // reaches the disk before it takes the final name, and the name after
  // it, so that a crash leaves the earlier file or the whole new one.
  if (std::fflush(stream_) != 0) ReportFileFailure(kWriteFailure, unit_, name_);
  if (!final_.empty() && fsync(fileno(stream_)) != 0) ReportFileFailure(kCloseFailure, unit_, name_);
}

// An unnamed file takes a temporary name, for the rename; then the stream
// is closed.
void OutputFile::Seal() {
  if (stream_ == nullptr) return;
  if (unnamed_) {
    char temporary[kTemporaryLength + 1];
    if (!pending_.Reserve()) ReportFileFailure(kCloseFailure, unit_, name_);
    if (!NameUnnamed(fileno(stream_), dir_fd_, temporary)) {
      pending_.Release();
      ReportFileFailure(kCloseFailure, unit_, name_);
    }
    pending_.Arm(dir_fd_, temporary);
    unnamed_ = false;
  }
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0) ReportFileFailure(kCloseFailure, unit_, name_);
}

void OutputFile::Close() {
  OutputFile* self = this;
  CloseAll(&self, 1);
}

void CloseTogether(OutputFile& first, OutputFile& second) {
  OutputFile* const files[] = {&first, &second};
  OutputFile::CloseAll(files, 2);
}

void OutputFile::CloseAll(OutputFile* const* files, int count) {
  constexpr int kMost = 2;  // count is 1 or 2
  // Every file complete and on the disk, the slow part, before any takes
  // a name: the named temporaries stand only from here to the rename.
  for (int i = 0; i < count; ++i) {
    if (files[i]->open_) files[i]->Finish();
  }
  for (int i = 0; i < count; ++i) {
    if (files[i]->open_) files[i]->Seal();
  }
  PendingFile* pending[kMost] = {};
  const char* final_names[kMost] = {};
  OutputFile* renamed[kMost] = {};
  int n = 0;
  for (int i = 0; i < count; ++i) {
    OutputFile& f = *files[i];
    if (!f.open_ || f.final_.empty()) continue;
    pending[n] = &f.pending_;
    final_names[n] = f.final_.c_str();
    renamed[n++] = &f;
  }
  const int failed = PendingFile::RenameAll(pending, final_names, n);
  if (failed >= 0) ReportFileFailure(kCloseFailure, renamed[failed]->unit_, renamed[failed]->name_);
  for (int i = 0; i < count; ++i) {
    OutputFile& f = *files[i];
    if (!f.open_) continue;
    // A file system that cannot bring a folder to the disk says EINVAL.
    if (!f.final_.empty() && f.dir_syncable_ && fsync(f.dir_fd_) != 0 && errno != EINVAL) {
      ReportFileFailure(kCloseFailure, f.unit_, f.name_);
    }
    f.open_ = false;
    f.CloseFolder();
  }
}

// The stream may still hold records: they are dropped with the file.
void OutputFile::Discard() noexcept {
  // An unnamed file goes with its stream.
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  open_ = false;
  channel_ = Channel();
  if (pending_.Active()) pending_.Remove();
  CloseFolder();
}

void OutputFile::CloseFolder() noexcept {
  if (dir_fd_ >= 0) close(dir_fd_);
  dir_fd_ = -1;
}
