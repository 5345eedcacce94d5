#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "failure_report.h"
#include "record_output.h"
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

TEST(OutputFile, WritesFromTheStartOrAppends) {
  ScratchDir dir;
  const std::string name = dir.File("run.kVt");
  WriteTextFile(name, "old contents that must go\n");
  {
    OutputFile file(name, 10);
    WriteSample(file.Out());
    file.Close();
  }
  EXPECT_EQ(ReadTextFile(name), kSampleBytes);
  {
    OutputFile file(name, 10, /*append=*/true);
    file.Out().Record("appended");
  }  // closed by its end
  EXPECT_EQ(ReadTextFile(name), std::string(kSampleBytes) + "appended\r\n");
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
  const std::string name = dir.File("no/such/dir/out.dat");
  EXPECT_EXIT({ OutputFile file(name, 10); },
              ::testing::ExitedWithCode(30), "^error during open, unit 10, file " + name + "\n$");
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
