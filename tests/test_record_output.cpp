#include <gtest/gtest.h>

#include <limits.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "failure_report.h"
#include "pending_files.h"
#include "record_output.h"
#include "run_stop.h"
#include "support.h"

namespace {

// The same records through every kind of channel give the same bytes.
void WriteSample(Channel& out) {
  out.Record("Run finished!");
  out.Record("line 1\nline 2");  // a NewLine inside a record is a bare LF
  out.EmptyLine();
  out.FreeRecord("Program stops!");
  out.Partial("Preprocessing of genotype data...");
  out.Record(" Done.");
  out.Partial("\r  Indiv:100");
  out.Partial("\r  Indiv:200");
  out.Record("");
}

const char kSampleBytes[] =
    "Run finished!\r\n"
    "line 1\nline 2\r\n"
    "\r\n"
    " Program stops!\r\n"
    "Preprocessing of genotype data... Done.\r\n"
    "\r  Indiv:100\r  Indiv:200\r\n";

TEST(Channel, MemoryChannelRecords) {
  std::string sink;
  Channel out = Channel::Memory(&sink);
  EXPECT_TRUE(out.Enabled());
  WriteSample(out);
  EXPECT_EQ(sink, kSampleBytes);
}

TEST(Channel, StreamChannelRecords) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  Channel out = Channel::Screen(f);
  WriteSample(out);
  out.Flush();
  std::rewind(f);
  std::string got;
  for (int c; (c = std::fgetc(f)) != EOF;) got.push_back(static_cast<char>(c));
  std::fclose(f);
  EXPECT_EQ(got, kSampleBytes);
}

TEST(Channel, DisabledChannelDiscards) {
  Channel out;
  EXPECT_FALSE(out.Enabled());
  WriteSample(out);  // nothing to see, nothing to fail
  out.Flush();
}

TEST(OutputFile, WritesFromTheStart) {
  ScratchDir dir;
  const std::string name = dir.File("run.kVt");
  WriteTextFile(name, "old contents that must go\n");
  {
    OutputFile file(name, 10);
    WriteSample(file.Out());
  }  // closed by its end
  EXPECT_EQ(ReadTextFile(name), kSampleBytes);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
std::vector<std::string> Names(const ScratchDir& dir) { return Names(dir.Path()); }

const char kEarlier[] = "earlier results\n";

bool IsTemporaryName(const std::string& name) {
  return std::regex_match(name, std::regex("tarvel-[0-9A-Za-z]{6}\\.tmp"));
}

// The path, through this process's descriptors, of an open file without a
// name in the folder; empty when there is none.
std::string UnnamedFileIn(const ScratchDir& dir) {
  const std::string prefix = std::filesystem::canonical(dir.Path()).string() + "/#";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(prefix, 0) == 0 &&
        target.size() > 10 && target.compare(target.size() - 10, 10, " (deleted)") == 0) {
      return entry.path().string();
    }
  }
  return "";
}

// Until the close the records stand in a file of the final one's folder
// that has no name, or, where the file system makes none, a short name of
// its own; the close puts them under the final name, earlier file or none.
// Also where the final name is as long as a name can be.
TEST(OutputFile, FinalFileTakesTheRecordsOnlyAtTheClose) {
  for (const bool named : {false, true}) {
    OutputFile::UseNamedTemporaries(named);
    for (const std::string& base : {std::string("run.kVt"), std::string(NAME_MAX, 'g')}) {
      for (const bool earlier : {true, false}) {
        ScratchDir dir;
        const std::string name = dir.File(base);
        if (earlier) WriteTextFile(name, kEarlier);
        OutputFile file(name, 12);
        WriteSample(file.Out());
        file.Out().Flush();
        std::vector<std::string> names = Names(dir);
        std::string written;
        if (named) {
          ASSERT_EQ(names.size(), earlier ? 2u : 1u) << earlier;
          const auto temporary = std::find_if(names.begin(), names.end(), IsTemporaryName);
          ASSERT_NE(temporary, names.end()) << names.front();
          written = dir.File(*temporary);
        } else {
          EXPECT_EQ(names, earlier ? std::vector<std::string>{base} : std::vector<std::string>{});
          written = UnnamedFileIn(dir);
          ASSERT_FALSE(written.empty());
        }
        EXPECT_EQ(ReadTextFile(written), kSampleBytes) << named;
        if (earlier) {
          EXPECT_EQ(ReadTextFile(name), kEarlier);
        }
        file.Close();
        EXPECT_EQ(ReadTextFile(name), kSampleBytes);
        EXPECT_EQ(Names(dir), std::vector<std::string>{base});
      }
    }
  }
  OutputFile::UseNamedTemporaries(false);
}

// A run killed outright while it writes leaves the earlier file of the
// name, or none, and nothing beside it.
TEST(OutputFileDeathTest, AKilledRunLeavesNothing) {
  for (const bool earlier : {true, false}) {
    ScratchDir dir;
    const std::string name = dir.File("run.kVt");
    if (earlier) WriteTextFile(name, kEarlier);
    EXPECT_EXIT(
        {
          OutputFile file(name, 12);
          file.Out().Record("a complete line");
          file.Out().Flush();
          raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(Names(dir), earlier ? std::vector<std::string>{"run.kVt"} : std::vector<std::string>{});
    if (earlier) {
      EXPECT_EQ(ReadTextFile(name), kEarlier);
    }
  }
}

// A stop (RunStop or any exception) while the file is open leaves the
// earlier file of that name, or none, and nothing beside it.
TEST(OutputFile, AnExceptionLeavesTheEarlierFile) {
  for (const bool earlier : {true, false}) {
    ScratchDir dir;
    const std::string name = dir.File("run.kVt");
    if (earlier) WriteTextFile(name, kEarlier);
    try {
      OutputFile file(name, 12);
      WriteSample(file.Out());
      file.Out().Flush();
      throw RunStop{1};
    } catch (const RunStop&) {
    }
    const auto expected = earlier ? std::vector<std::string>{"run.kVt"} : std::vector<std::string>{};
    EXPECT_EQ(Names(dir), expected) << earlier;
    if (earlier) {
      EXPECT_EQ(ReadTextFile(name), kEarlier);
    }
  }
}

// The final file has the permissions that a plain open would give it: a new
// file those of the mask, a replaced file its own.
TEST(OutputFile, PermissionsAsAPlainOpenGivesThem) {
  const struct { mode_t mask; int earlier_mode; } cases[] = {
      {022, -1}, {077, -1}, {002, -1}, {077, 0664}, {022, 0600},
  };
  const mode_t saved = umask(022);
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string plain = dir.File("plain.kVt"), ours = dir.File("ours.kVt");
    umask(c.mask);
    for (const std::string& name : {plain, ours}) {
      if (c.earlier_mode < 0) continue;
      WriteTextFile(name, kEarlier);
      ASSERT_EQ(chmod(name.c_str(), static_cast<mode_t>(c.earlier_mode)), 0);
    }
    std::FILE* f = std::fopen(plain.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    OutputFile(ours, 12).Close();
    struct stat plain_st {}, our_st {};
    ASSERT_EQ(stat(plain.c_str(), &plain_st), 0);
    ASSERT_EQ(stat(ours.c_str(), &our_st), 0);
    EXPECT_EQ(our_st.st_mode & 07777, plain_st.st_mode & 07777) << c.mask << " " << c.earlier_mode;
  }
  umask(saved);
}

// A final name that is a link stays a link: the file it leads to is
// replaced, or made where the link leads nowhere yet (through a chain of
// such links, each taken from its own folder), as a plain open writes
// through the link. Either takes that name only at the close: until then,
// and after a stop, the earlier file or nothing stands there.
TEST(OutputFile, WritesThroughALink) {
  for (const bool earlier : {true, false}) {
    for (const bool stop : {false, true}) {
      for (const bool chain : {false, true}) {
        ScratchDir dir;
        ASSERT_EQ(mkdir(dir.File("results").c_str(), 0755), 0);
        const std::string target = dir.File("results/run.kVt"), link = dir.File("run.kVt");
        if (earlier) WriteTextFile(target, kEarlier);
        if (chain) {
          ASSERT_EQ(symlink("run.kVt", dir.File("results/hop.kVt").c_str()), 0);
          ASSERT_EQ(symlink("results/hop.kVt", link.c_str()), 0);
        } else {
          ASSERT_EQ(symlink("results/run.kVt", link.c_str()), 0);
        }
        try {
          OutputFile file(link, 12);
          WriteSample(file.Out());
          file.Out().Flush();
          EXPECT_EQ(FileExistsForTest(target), earlier);
          if (stop) throw RunStop{1};
          file.Close();
        } catch (const RunStop&) {
        }
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(Names(dir), (std::vector<std::string>{"results", "run.kVt"}));
        const bool left = earlier || !stop;
        EXPECT_EQ(FileExistsForTest(target), left) << earlier << stop << chain;
        if (left) {
          EXPECT_EQ(ReadTextFile(target), stop ? kEarlier : kSampleBytes) << earlier << stop;
        }
        EXPECT_EQ(Names(dir.File("results")).size(), size_t{left} + size_t{chain});  // nothing beside
      }
    }
  }
}

// Two runs through a link that leads nowhere: the one that finishes last
// stands, and one that gives up takes nothing of the other's away.
TEST(OutputFile, RunsThroughALinkThatLeadsNowhere) {
  for (const bool first_gives_up : {false, true}) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("other").c_str(), 0755), 0);
    const std::string link = dir.File("iso.kVt"), target = dir.File("other/res.kVt");
    ASSERT_EQ(symlink("other/res.kVt", link.c_str()), 0);
    try {
      OutputFile first(link, 12);
      first.Out().Record("first");
      {
        OutputFile second(link, 12);
        second.Out().Record("second");
      }
      EXPECT_EQ(ReadTextFile(target), "second\r\n");
      if (first_gives_up) throw RunStop{1};
    } catch (const RunStop&) {
    }
    EXPECT_EQ(ReadTextFile(target), first_gives_up ? "second\r\n" : "first\r\n");
    EXPECT_EQ(Names(dir.File("other")), std::vector<std::string>{"res.kVt"});
  }
}

// Names that lead to one output file, through links that lead somewhere or
// nowhere yet, or as two links of one file; and names that do not.
TEST(SameOutputFile, NamesThatWouldBeOneFile) {
  ScratchDir dir;
  const std::string dat = dir.File("run.dat");
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../run.dat", dir.File("sub/up.par").c_str()), 0);
  ASSERT_EQ(symlink("run.dat", dir.File("near.par").c_str()), 0);
  ASSERT_EQ(symlink("sub/up.par", dir.File("chain.par").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", dir.File("null.dat").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", dir.File("null.par").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere.dat", dir.File("away.par").c_str()), 0);
  const struct { std::string a, b; bool same; } cases[] = {
      {dat, dir.File("near.par"), true},
      {dat, dir.File("sub/up.par"), true},
      {dat, dir.File("chain.par"), true},
      {dat, dir.File("sub/../run.dat"), true},
      {dat, dir.File("./run.dat"), true},
      {dir.File("sub/up.par"), dir.File("near.par"), true},
      {dat, dir.File("run.par"), false},
      {dat, dir.File("away.par"), false},
      {dir.File("null.dat"), dir.File("null.par"), false},  // written in place
      {dat, dir.File("sub/run.dat"), false},
      {dat, dir.File("missing/run.dat"), false},
  };
  for (const bool exists : {false, true}) {
    if (exists) WriteTextFile(dat, kEarlier);
    for (const auto& c : cases) {
      EXPECT_EQ(SameOutputFile(c.a, c.b), c.same) << c.a << " " << c.b << " " << exists;
      EXPECT_EQ(SameOutputFile(c.b, c.a), c.same) << c.b << " " << c.a << " " << exists;
    }
  }
  ASSERT_EQ(link(dat.c_str(), dir.File("hard.par").c_str()), 0);
  EXPECT_TRUE(SameOutputFile(dat, dir.File("hard.par")));
}

// An access list as the system stores it: version 2, then (tag,
// permissions, id) entries.
std::string AccessList(const std::vector<std::array<unsigned, 3>>& entries) {
  std::string acl = {2, 0, 0, 0};
  for (const auto& e : entries) {
    for (const unsigned v : {e[0] & 0xffff, e[1] & 0xffff}) acl += {char(v & 0xff), char(v >> 8)};
    for (int k = 0; k < 4; ++k) acl += char((e[2] >> (8 * k)) & 0xff);
  }
  return acl;
}
constexpr unsigned kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                   kOther = 0x20, kNoId = 0xffffffff;

// The owning group's access is its own entry within the mask, never the
// mask alone.
TEST(OwningGroupAccess, OwnEntryWithinTheMask) {
  const struct { std::string acl; int access; } cases[] = {
      {AccessList({{kUserObj, 6, kNoId}, {kUser, 6, 65534}, {kGroupObj, 0, kNoId},
                   {kMask, 6, kNoId}, {kOther, 0, kNoId}}), 0},
      {AccessList({{kUserObj, 6, kNoId}, {kGroupObj, 6, kNoId}, {kGroup, 7, 100},
                   {kMask, 4, kNoId}, {kOther, 4, kNoId}}), 4},
      {AccessList({{kUserObj, 7, kNoId}, {kGroupObj, 5, kNoId}, {kOther, 0, kNoId}}), 5},
      {AccessList({{kUserObj, 6, kNoId}, {kGroupObj, 7, kNoId}, {kMask, 3, kNoId}}), 3},
      {AccessList({{kUserObj, 6, kNoId}, {kMask, 6, kNoId}}), -1},  // no group entry
      {std::string("\x01\0\0\0", 4), -1},                           // another version
      {AccessList({{kUserObj, 6, kNoId}}) + "xyz", -1},               // cut
      {"", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OwningGroupAccess(c.acl.data(), c.acl.size()), c.access) << c.access;
  }
}

// A value of an extended attribute; empty when the file has none.
std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? std::string() : std::string(value, static_cast<size_t>(size));
}

// A replaced file keeps the earlier one's access list and extended
// attributes; one that had no list takes none from the folder's default.
TEST(OutputFile, ReplacedFileKeepsItsAccessListAndAttributes) {
  const std::string acl = AccessList({{kUserObj, 6, kNoId}, {kUser, 6, 65534},
                                      {kGroupObj, 0, kNoId}, {kMask, 6, kNoId},
                                      {kOther, 0, kNoId}});
  const std::string folder_default = AccessList({{kUserObj, 7, kNoId}, {kUser, 7, 65534},
                                                 {kGroupObj, 5, kNoId}, {kMask, 7, kNoId},
                                                 {kOther, 5, kNoId}});
  for (const bool named : {false, true}) {
    OutputFile::UseNamedTemporaries(named);
    ScratchDir dir;
    const std::string name = dir.File("run.kVt"), plain = dir.File("plain.kVt");
    WriteTextFile(name, kEarlier);
    WriteTextFile(plain, kEarlier);
    ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
    if (setxattr(name.c_str(), "user.note", "kept", 4, 0) != 0 ||
        setxattr(name.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        setxattr(dir.Path().c_str(), "system.posix_acl_default", folder_default.data(),
                 folder_default.size(), 0) != 0) {
      OutputFile::UseNamedTemporaries(false);
      GTEST_SKIP() << "no access lists or user attributes here: " << std::strerror(errno);
    }
    for (const std::string& file : {name, plain}) {
      OutputFile out(file, 12);
      out.Out().Record("new");
      out.Close();
    }
    EXPECT_EQ(ReadTextFile(name), "new\r\n");
    EXPECT_EQ(Attribute(name, "user.note"), "kept");
    EXPECT_EQ(Attribute(name, "system.posix_acl_access"), acl);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);  // the group class shows the mask
    EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), "");
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  OutputFile::UseNamedTemporaries(false);
}

// Failures that the programs do not test themselves end the run with a
// report on standard error and the failure's number as exit status. The
// death tests fork (the default style), so the child sees the parent's
// scratch directory.
using FailureReportDeathTest = ::testing::Test;

TEST_F(FailureReportDeathTest, WriteFailureAtClose) {
  EXPECT_EXIT(
      {
        OutputFile file("/dev/full", 10);
        file.Out().Record("short");  // still in the buffer
        file.Close();
      },
      ::testing::ExitedWithCode(38), "^error during write, unit 10, file /dev/full\n$");
}

TEST_F(FailureReportDeathTest, WriteFailureWhileWriting) {
  EXPECT_EXIT(
      {
        OutputFile file("/dev/full", 12);
        const std::string line(1000, 'x');
        for (int i = 0; i < 1000; ++i) file.Out().Record(line);  // past any buffer
        std::_Exit(0);  // not reached
      },
      ::testing::ExitedWithCode(38), "error during write, unit 12, file /dev/full");
}

TEST_F(FailureReportDeathTest, WriteFailureOfAFileLeftOpen) {
  // Buffered records are flushed when the file object ends; a failure then
  // must not pass as success.
  EXPECT_EXIT(
      {
        { OutputFile file("/dev/full", 10); file.Out().Record("short"); }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(38), "error during write, unit 10, file /dev/full");
}

TEST_F(FailureReportDeathTest, WriteFailureOfAPartialLine) {
  EXPECT_EXIT(
      {
        OutputFile file("/dev/full", 10);
        file.Out().Partial("no line end");  // written at once
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(38), "error during write, unit 10, file /dev/full");
}

TEST_F(FailureReportDeathTest, OpenFailure) {
  ScratchDir dir;
  // A missing folder; a final name longer than its folder allows, and a
  // path past the longest, which the rename after the work would refuse.
  // A link that leads nowhere into a missing folder, or to itself.
  ASSERT_EQ(symlink("no/such/res.kVt", dir.File("lost.kVt").c_str()), 0);
  ASSERT_EQ(symlink("loop.kVt", dir.File("loop.kVt").c_str()), 0);
  const std::string names[] = {dir.File("no/such/dir/out.dat"),
                               dir.File(std::string(NAME_MAX + 1, 'g')),
                               MakeLongPath(dir.Path(), PATH_MAX), dir.File("lost.kVt"),
                               dir.File("loop.kVt")};
  for (const std::string& name : names) {
    EXPECT_EXIT({ OutputFile file(name, 10); },
                ::testing::ExitedWithCode(30), "^error during open, unit 10, file " + name + "\n$");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
      // No file made.
      EXPECT_TRUE(entry.is_symlink() || entry.is_directory()) << entry.path();
    }
  }
}

TEST_F(FailureReportDeathTest, CloseFailure) {
  // The file's descriptor is the lowest free one; closing it behind the
  // stream's back makes the stream's own close fail.
  ScratchDir dir;
  const std::string name = dir.File("out.dat");
  EXPECT_EXIT(
      {
        const int probe = dup(0);
        close(probe);
        OutputFile file(name, 11);
        close(probe);
        file.Close();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(28), "^error during close, unit 11, file " + name + "\n$");
}

TEST_F(FailureReportDeathTest, LostStandardOutput) {
  const struct { const char* device; int status; const char* report; } cases[] = {
      {"/dev/full", 38, "^error during write, unit 6, file standard output\n$"},
      {"/dev/null", 0, "^$"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (std::freopen(c.device, "w", stdout) == nullptr) std::_Exit(2);
          std::fputs("a screen line\n", stdout);
          CheckStandardOutput();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.status), c.report)
        << c.device;
  }
}

// A failed write, close or memory request while the file is open ends the
// run without destructors; the earlier file of that name, or none, is left
// and nothing beside it.
TEST_F(FailureReportDeathTest, AFailureLeavesTheEarlierFile) {
  // Past a size cap a write fails (the signal of the cap ignored).
  auto past_cap = [](int, OutputFile& file, const std::string&) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{4096, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) std::_Exit(2);
    for (int i = 0; i < 100; ++i) file.Out().Record(std::string(1000, 'x'));
  };
  auto close_fails = [](int file_fd, OutputFile& file, const std::string&) {
    file.Out().Flush();
    close(file_fd);
    file.Close();
  };
  // A folder made under the final name meanwhile: the rename fails.
  auto rename_fails = [](int, OutputFile& file, const std::string& name) {
    if (mkdir(name.c_str(), 0755) != 0) std::_Exit(2);
    file.Close();
  };
  auto memory_fails = [](int, OutputFile&, const std::string&) { ReportMemoryFailure(); };
  const struct {
    bool earlier;
    std::function<void(int, OutputFile&, const std::string&)> fail;
    int status;
    const char* operation;
  } cases[] = {
      {true, past_cap, 38, "write"},     {false, past_cap, 38, "write"},
      {true, close_fails, 28, "close"},  {false, rename_fails, 28, "close"},
      {true, memory_fails, 41, nullptr}, {false, memory_fails, 41, nullptr},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string name = dir.File("run.kVt");
    if (c.earlier) WriteTextFile(name, kEarlier);
    const std::string report = c.operation == nullptr
                                   ? std::string("^insufficient virtual memory\n$")
                                   : std::string("^error during ") + c.operation +
                                         ", unit 12, file " + name + "\n$";
    EXPECT_EXIT(
        {
          // The folder and then the file take the lowest free descriptors.
          const int folder_fd = dup(0);
          const int file_fd = dup(0);
          close(folder_fd);
          close(file_fd);
          OutputFile file(name, 12);
          file.Out().Record("a complete line");
          c.fail(file_fd, file, name);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.status), report);
    // The earlier file, or the folder that failed the rename, and nothing else.
    const bool stands = c.earlier || c.status == kCloseFailure;
    EXPECT_EQ(Names(dir), stands ? std::vector<std::string>{"run.kVt"} : std::vector<std::string>{})
        << c.earlier << c.status;
    if (c.earlier) {
      EXPECT_EQ(ReadTextFile(name), kEarlier) << c.status;
    }
  }
}

// Two files closed together take their final names together: the second
// failing, once the first is complete, leaves both earlier files.
TEST_F(FailureReportDeathTest, FilesClosedTogetherChangeTogether) {
  ScratchDir dir;
  const std::string first = dir.File("run.dat"), second = dir.File("run.par");
  WriteTextFile(first, kEarlier);
  WriteTextFile(second, kEarlier);
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        OutputFile a(first, 10);
        OutputFile b(second, 10);
        a.Out().Record("new genotypes");
        a.Finish();
        rlimit cap = {};
        cap.rlim_cur = 4096;
        cap.rlim_max = RLIM_INFINITY;
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0) std::_Exit(2);
        b.Out().Record(std::string(5000, 'x'));
        CloseTogether(a, b);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(38), "^error during write, unit 10, file " + second + "\n$");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"run.dat", "run.par"}));
  EXPECT_EQ(ReadTextFile(first), kEarlier);
  EXPECT_EQ(ReadTextFile(second), kEarlier);
  {
    OutputFile a(first, 10), b(second, 10);
    a.Out().Record("new genotypes");
    b.Out().Record("new parameters");
    CloseTogether(a, b);
    EXPECT_EQ(ReadTextFile(first), "new genotypes\r\n");
    EXPECT_EQ(ReadTextFile(second), "new parameters\r\n");
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"run.dat", "run.par"}));
}

// Where no file can be made beside an existing one (its folder closed to
// the user, who may write the file itself), the open fails and the file
// stays as it was: it is never written over in place.
TEST_F(FailureReportDeathTest, NoTemporaryNoOverwrite) {
  ScratchDir dir;
  const std::string folder = dir.File("closed"), name = folder + "/run.kVt";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteTextFile(name, kEarlier);
  // As root, the folder is closed to another user who owns the file.
  const bool root = geteuid() == 0;
  const uid_t user = 65534;
  if (root) {
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chown(name.c_str(), user, user), 0);
  } else {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
  EXPECT_EXIT(
      {
        if (root && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
          std::_Exit(2);
        }
        OutputFile file(name, 12);
        file.Out().Record("must not reach the file");
        file.Close();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(30), "^error during open, unit 12, file " + name + "\n$");
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadTextFile(name), kEarlier);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"run.kVt"});
}

// SIGINT, SIGTERM and SIGHUP, on the thread that writes or on another one,
// remove a named temporary and then end the program as they would have.
TEST(OutputFileDeathTest, ASignalRemovesTheTemporary) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool other_thread : {false, true}) {
      ScratchDir dir;
      const std::string name = dir.File("run.kVt");
      WriteTextFile(name, kEarlier);
      EXPECT_EXIT(
          {
            OutputFile::UseNamedTemporaries(true);
            OutputFile file(name, 12);
            file.Out().Record("a complete line");
            file.Out().Flush();
            if (other_thread) {
              std::thread([sig] { raise(sig); }).join();
            } else {
              raise(sig);
            }
            std::_Exit(0);
          },
          ::testing::KilledBySignal(sig), "");
      EXPECT_EQ(Names(dir), std::vector<std::string>{"run.kVt"}) << sig << other_thread;
      EXPECT_EQ(ReadTextFile(name), kEarlier) << sig << other_thread;
    }
  }
}

// Every signal that ends a program removes a named temporary and then ends
// it as it would have.
TEST(OutputFileDeathTest, EveryEndingSignalRemovesTheTemporary) {
  for (const int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXFSZ, SIGXCPU, SIGRTMIN}) {
    ScratchDir dir;
    const std::string name = dir.File("run.kVt");
    EXPECT_EXIT(
        {
          rlimit no_core = {};
          setrlimit(RLIMIT_CORE, &no_core);
          OutputFile::UseNamedTemporaries(true);
          OutputFile file(name, 12);
          file.Out().Record("a complete line");
          file.Out().Flush();
          raise(sig);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_EQ(Names(dir), std::vector<std::string>{}) << sig;
  }
}

// A signal taken on another thread while the writing thread is making its
// file (which may need a lock that the other thread holds: the allocator's
// in an open) is handed to the writing thread, which takes it once the file
// is made: nobody waits for anybody, the file is removed, the signal ends
// the program.
TEST(OutputFileDeathTest, ASignalMeetingAFileBeingMadeIsHandedOver) {
  ScratchDir dir;
  EXPECT_EXIT(
      {
        // A hang ends the child otherwise than the test expects.
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(20));
          std::_Exit(99);
        }).detach();
        std::mutex lock;
        std::atomic<bool> reserved(false);
        std::atomic<bool> locked(false);
        PendingFile pending;
        // Started before the slot is taken, as the program's threads are:
        // it takes the signals.
        std::thread other([&] {
          while (!reserved) std::this_thread::yield();
          std::lock_guard<std::mutex> hold(lock);
          locked = true;
          raise(SIGTERM);
        });
        if (!pending.Reserve()) std::_Exit(2);
        reserved = true;
        while (!locked) std::this_thread::yield();
        lock.lock();  // free only once the other thread's handler returned
        const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        const int fd = openat(folder, "tarvel-test00.tmp", O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) std::_Exit(3);
        close(fd);
        pending.Arm(folder, "tarvel-test00.tmp");  // the signal arrives here
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Names(dir), std::vector<std::string>{});
}

TEST_F(FailureReportDeathTest, MemoryFailure) {
  EXPECT_EXIT(ReportMemoryFailure(), ::testing::ExitedWithCode(41),
              "^insufficient virtual memory\n$");
}

// An exception that reaches the top of a program: a failed memory request
// gives the memory report, anything else the internal-error report; the
// screen lines still held in the buffer are written first.
TEST_F(FailureReportDeathTest, UncaughtExceptions) {
  ScratchDir dir;
  const std::string screen = dir.File("screen.txt");
  const struct {
    std::function<void()> report;
    int status;
    std::string message;
  } cases[] = {
      {[] { ReportUncaughtException(std::bad_alloc()); }, 41, "^insufficient virtual memory\n$"},
      {[] { ReportUncaughtException(std::length_error("vector::_M_default_append")); }, 41,
       "^insufficient virtual memory\n$"},
      {[] { ReportUncaughtException(std::out_of_range("vector::_M_range_check")); }, 70,
       "^internal error: vector::_M_range_check\n$"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (std::freopen(screen.c_str(), "w", stdout) == nullptr) std::_Exit(99);
          std::fputs("Reading genotype data...", stdout);  // held in the buffer
          c.report();
        },
        ::testing::ExitedWithCode(c.status), c.message);
    EXPECT_EQ(ReadTextFile(screen), "Reading genotype data...") << c.message;
  }
}

TEST_F(FailureReportDeathTest, FileFailureNamesTheUnit) {
  EXPECT_EXIT(ReportFileFailure(kWriteFailure, 7, "a b.dat"), ::testing::ExitedWithCode(38),
              "^error during write, unit 7, file a b.dat\n$");
}

}  // namespace
