// ReadPara: every message, the overrides under isolation, null values and
// the seed handling; ErrorStop's screen lines and status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <utility>
#include <vector>

#include "free_format.h"
#include "run_stop.h"
#include "input_file.h"
#include "sim_settings.h"
#include "support.h"

namespace {
// A valid migration-model settings file, one record a line with a comment.
const std::vector<std::string> kBase = {
    "1", "50", "0.1", "10", "2", "3", "5", "6", "7", "5", "out",
    "2", "100", "1", "2", "0.01", "0.02", "0.03", "0"};

// Each record is followed by blanks and a "!" comment. The reader must therefore end each value at
// the blanks and ignore the rest of the line. The comment numbers records from 1, while the tests
// index them from 0.
std::string SettingsText(const std::vector<std::string>& records) {
  std::string text;
  for (size_t i = 0; i < records.size(); ++i) {
    text += records[i] + "        ! record " + std::to_string(i + 1) + "\n";
  }
  return text;
}

// status and pauses are filled from the RunStop and the console's pause callback. settings keeps
// whatever ReadPara stored before it stopped.
struct Outcome {
  int status = 0;      // 0 when ReadPara returned
  int pauses = 0;
  std::string screen;
  SimSettings settings;
};

// ReadPara either returns, leaving status 0, or throws a RunStop whose status is recorded. Output
// goes to the screen string rather than a terminal.
Outcome Read(const std::vector<std::string>& args) {
  Outcome o;
  SimConsole console{Channel::Memory(&o.screen), [&o] { ++o.pauses; }};
  try {
    ReadPara(args, o.settings, console);
  } catch (const RunStop& stop) {
    o.status = stop.status;
  }
  return o;
}

// set.txt is rewritten for each call, so the cases within one test share a single file name.
Outcome ReadRecords(const ScratchDir& dir, const std::vector<std::string>& records) {
  const std::string name = dir.File("set.txt");
  WriteTextFile(name, SettingsText(records));
  return Read({name});
}

// After a refusal the screen holds: the reading line, a blank line, the message, a blank line, and
// the stop line. Every line ends in \r\n.
std::string StopScreen(const std::string& name, const std::string& msg) {
  return "Reading parameter file: " + name + "\r\n\r\n" + msg +
         "\r\n\r\nProgram stopped in subroutine ReadPara\r\n";
}
}  // namespace

// Each case must give status 1 and exactly one pause. {1, "2"}, {12, "1"} gives MaxNe 1, which is
// below both Ne and the [2, 1000000] range, yet the MaxNe < Ne message appears. So that comparison
// is made before the range check.
TEST(ReadPara, RefusedValuesStopWithTheirMessage) {
  const struct {
    std::vector<std::pair<int, const char*>> changes;  // record (0-based), value
    const char* msg;
  } cases[] = {
      {{{0, "2"}}, "Model value must be 0 (isolation) or 1 (migration)!"},
      {{{0, "-1"}}, "Model value must be 0 (isolation) or 1 (migration)!"},
      {{{1, "1"}}, "parameter Ne value out of range [2, 100000]!"},
      {{{1, "100001"}}, "parameter Ne value out of range [2, 100000]!"},
      {{{1, ","}}, "parameter Ne value out of range [2, 100000]!"},  // null keeps 0
      {{{2, "1.01"}}, "MigRate value out of range [0, 1]!"},
      {{{2, "-0.1"}}, "MigRate value out of range [0, 1]!"},
      {{{3, "0"}}, "NumLoci value out of range [1, 100000000]!"},
      {{{3, "100000001"}}, "NumLoci value out of range [1, 100000000]!"},
      {{{4, "1"}}, "NumAllele value out of range [2, 127]!"},
      {{{4, "128"}}, "NumAllele value out of range [2, 127]!"},
      {{{5, "0"}}, "NumGen value out of range [1, 10000]!"},
      {{{5, "10001"}}, "NumGen value out of range [1, 10000]!"},
      {{{6, "0"}}, "NumIndiv value out of range [1, 1000000]!"},
      {{{7, "1000001"}}, "NumIndiv value out of range [1, 1000000]!"},
      {{{8, "0"}}, "NumIndiv value out of range [1, 1000000]!"},
      {{{0, "0"}, {8, "0"}}, "NumIndiv value out of range [1, 1000000]!"},
      {{{9, "2147483647"}}, "Parameter IDUM out of range [-2147483646, 2147483646]!"},
      {{{9, "-2147483647"}}, "Parameter IDUM out of range [-2147483646, 2147483646]!"},
      {{{9, "-2147483648"}}, "Parameter IDUM out of range [-2147483646, 2147483646]!"},
      {{{11, "0"}}, "Parameter INIT_POINT < 1!"},
      {{{12, "49"}}, "Parameter MaxNe < Simulated Ne!"},
      {{{1, "2"}, {12, "1"}}, "Parameter MaxNe < Simulated Ne!"},  // also out of range
      {{{12, "1000001"}}, "Parameter MaxNe out of Range[2, 1000000]!"},
      {{{13, "4"}}, "Parameter Monitor out of range {0,1,2,3}!"},
      {{{13, "-1"}}, "Parameter Monitor out of range {0,1,2,3}!"},
      {{{14, "-1"}}, "Parameter NumThread must be >= 0!"},
      {{{14, "1025"}}, "Parameter NumThread must be <= 1024!"},
      {{{15, "1.5"}}, "Parameter MisRate out of range [0, 1]!"},
      {{{16, "-0.01"}}, "Parameter DropRate out of range [0, 1]!"},
      {{{17, "2"}}, "Parameter FalseRate out of range [0, 1]!"},
      {{{18, "2"}}, "Parameter FreqDist out of range {0, 1}!"},
      {{{18, "-1"}}, "Parameter FreqDist out of range {0, 1}!"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    std::vector<std::string> records = kBase;
    // Changes are applied in order onto a fresh copy of kBase, so a case may alter several
    // records.
    for (const auto& change : c.changes) records[change.first] = change.second;
    const Outcome o = ReadRecords(dir, records);
    EXPECT_EQ(o.status, 1) << c.msg;
    EXPECT_EQ(o.pauses, 1) << c.msg;
    EXPECT_EQ(o.screen, StopScreen(dir.File("set.txt"), c.msg));
  }
}

// Each label is the one named in the message. Ne's label carries no "parameter" prefix, unlike
// most others. The long cases are one character past kMaxValueLength, and are refused even though
// they would read as a number or a name.
TEST(ReadPara, UnreadableRecordsNameTheirLabel) {
  const struct { int record; std::string value; const char* label; } cases[] = {
      {0, "x", "Model (=0/1)"},         {1, "1.5", "Ne"},
      {2, "fast", "parameter MigRate"}, {3, "'7'", "parameter NumLoci"},
      {9, "seed", "parameter IDUM"},    {15, "none", "parameter MisRate"},
      {18, "one", "parameter FreqDist"},
      // Values past the reader's bound, and a NUL byte.
      {1, std::string(kMaxValueLength, '0') + "5", "Ne"},
      {10, std::string(kMaxValueLength + 1, 'o'), "parameter OutFile"},
      {0, std::string("1\0", 2), "Model (=0/1)"},
  };
  ScratchDir dir;
  const std::string name = dir.File("set.txt");
  for (const auto& c : cases) {
    std::vector<std::string> records = kBase;
    records[c.record] = c.value;
    const Outcome o = ReadRecords(dir, records);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.screen, StopScreen(name, std::string("Error reading ") + c.label +
                                             " in input file: " + name + "!"));
  }
  // A file of six records ends at the source-sample record.
  const Outcome short_file = ReadRecords(dir, {kBase.begin(), kBase.begin() + 6});
  // Record 6 is missing, and it is reported under the NumIndiv label.
  EXPECT_EQ(short_file.screen,
            StopScreen(name, "Error reading parameter NumIndiv in input file: " + name + "!"));
}

// A missing file stops before the "Reading parameter file" line. The screen then begins with \r\n
// and the message names the argument as given.
TEST(ReadPara, MissingFileStopsBeforeAnyLine) {
  ScratchDir dir;
  const std::string name = dir.File("none.txt");
  const Outcome o = Read({name});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.screen, "\r\nParameter file, " + name +
                          ", does not exist!\r\n\r\nProgram stopped in subroutine ReadPara\r\n");
}

// The IDUM record "5" is stored as IDUM -5, and its magnitude 5 becomes BitSeed.
TEST(ReadPara, ValidFileAndDerivedValues) {
  ScratchDir dir;
  const Outcome o = ReadRecords(dir, kBase);
  ASSERT_EQ(o.status, 0) << o.screen;
  EXPECT_EQ(o.screen, "Reading parameter file: " + dir.File("set.txt") + "\r\n");
  const SimSettings& s = o.settings;
  EXPECT_EQ(s.Model, 1);
  EXPECT_EQ(s.Ne, 50);
  EXPECT_EQ(s.MigRate, 0.1f);
  EXPECT_EQ(s.NumIndiv[0], 5);
  EXPECT_EQ(s.NumIndiv[2], 7);
  EXPECT_EQ(s.IDUM, -5);
  EXPECT_EQ(s.BitSeed, 5);
  EXPECT_EQ(s.OutName, "out");
  EXPECT_EQ(s.INIT_POINT, 2);
  EXPECT_EQ(s.FalseRate, 0.03f);
}

// MaxNe equal to Ne (50) passes, as do the end points of each range. The long Ne record is
// kMaxValueLength - 2 zeros followed by "50", which reads as 50. A quoted name with blanks around
// it is trimmed to exactly kMaxNameLength.
TEST(ReadPara, BoundaryValuesPass) {
  const std::vector<std::pair<int, std::string>> passing = {
      {12, "50"}, {12, "1000000"}, {14, "0"}, {14, "1024"}, {15, "0.0"}, {16, "1.0"}, {17, "1"},
      {2, "0"},   {2, "1.0"},      {9, "0"},  {9, "-2147483646"}, {9, "2147483646"},
      // The longest values the reader keeps.
      {1, std::string(kMaxValueLength - 2, '0') + "50"},
      // The longest name taken, also with blanks about it.
      {10, std::string(kMaxNameLength, 'o')},
      {10, "'  " + std::string(kMaxNameLength, 'o') + "  '"}};
  ScratchDir dir;
  for (const auto& change : passing) {
    std::vector<std::string> records = kBase;
    records[change.first] = change.second;
    const Outcome o = ReadRecords(dir, records);
    EXPECT_EQ(o.status, 0) << change.first << " " << change.second << o.screen;
  }
}

// A positive seed is stored negated and 0 stays 0. BitSeed is the magnitude in each case, up to
// 2147483646.
TEST(ReadPara, SeedSignAndBitSeed) {
  ScratchDir dir;
  const struct { const char* idum; int32_t IDUM, BitSeed; } cases[] = {
      {"5", -5, 5}, {"-5", -5, 5}, {"0", 0, 0}, {"2147483646", -2147483646, 2147483646}};
  for (const auto& c : cases) {
    std::vector<std::string> records = kBase;
    records[9] = c.idum;
    const Outcome o = ReadRecords(dir, records);
    EXPECT_EQ(o.settings.IDUM, c.IDUM) << c.idum;
    EXPECT_EQ(o.settings.BitSeed, c.BitSeed) << c.idum;
  }
}

// Under isolation, any readable source-sample size, including a negative one, becomes 0, and
// INIT_POINT -3 becomes 1. Both records are still read, so an unreadable value stops the run.
TEST(ReadPara, IsolationOverridesSourceSampleAndStartingPoints) {
  ScratchDir dir;
  for (const char* source : {"0", "-5", "25"}) {
    std::vector<std::string> records = kBase;
    records[0] = "0";
    records[6] = source;
    records[11] = "-3";
    const Outcome o = ReadRecords(dir, records);
    ASSERT_EQ(o.status, 0) << o.screen;
    EXPECT_EQ(o.settings.NumIndiv[0], 0);
    EXPECT_EQ(o.settings.INIT_POINT, 1);
  }
  // The records must still be readable.
  std::vector<std::string> records = kBase;
  records[0] = "0";
  records[6] = "many";
  EXPECT_EQ(ReadRecords(dir, records).status, 1);
}

// A null value leaves a setting as it was. Model defaults to 0, so a null Model means isolation,
// and the source sample size is then zeroed as well.
TEST(ReadPara, NullValuesKeepWhatTheSettingHeld) {
  ScratchDir dir;
  const std::string name = dir.File("set.txt");
  std::vector<std::string> records = kBase;
  records[0] = ",";        // Model stays 0: isolation
  records[10] = "/";       // OutFile keeps the command-line argument
  const Outcome o = ReadRecords(dir, records);
  ASSERT_EQ(o.status, 0) << o.screen;
  EXPECT_EQ(o.settings.Model, 0);
  EXPECT_EQ(o.settings.NumIndiv[0], 0);
  // With a null OutFile the name falls back to the settings-file argument, which here is the full
  // scratch path.
  EXPECT_EQ(o.settings.OutName, name);

  records = kBase;
  records[10] = "'my run, v1/a'";  // quoted: blanks, comma and slash kept
  // Inside quotes the blanks, comma and slash stay part of the name. Only leading and trailing
  // blanks are trimmed, as the padded case shows.
  EXPECT_EQ(ReadRecords(dir, records).settings.OutName, "my run, v1/a");
  records[10] = "'   padded   '";
  EXPECT_EQ(ReadRecords(dir, records).settings.OutName, "padded");
}

// An OutFile whose .dat or .par file is the settings file (under any
// spelling, or through a link), or that is empty, is refused before anything
// is written.
TEST(ReadPara, RefusedOutFile) {
  ScratchDir dir;
  const struct {
    const char* settings;  // the settings file's name in the folder
    std::string out;       // the OutFile record
    std::string msg;       // empty: accepted
  } cases[] = {
      {"run.par", "run", "Output file, run.par, would replace the parameter file, run.par!"},
      {"run.dat", "run", "Output file, run.dat, would replace the parameter file, run.dat!"},
      {"run.par", "'./sub/../run'",
       "Output file, ./sub/../run.par, would replace the parameter file, run.par!"},
      {"run.par", "'" + dir.File("run") + "'",
       "Output file, " + dir.File("run.par") + ", would replace the parameter file, run.par!"},
      {"real.txt", "link", "Output file, link.par, would replace the parameter file, real.txt!"},
      {"run.par", "''", "Parameter OutFile must not be empty!"},
      {"run.par", "'    '", "Parameter OutFile must not be empty!"},
      // Longer than a name may be: refused, not cut to another file's name.
      {"run.par", std::string(kMaxNameLength + 1, 'o'),
       "Parameter OutFile must be at most 999 characters!"},
      {"run.par", std::string(kMaxValueLength, 'o'),
       "Parameter OutFile must be at most 999 characters!"},
      {"run.txt", "run", ""},
      {"run.par", "other", ""},
  };
  // sub must exist so that ./sub/../run is a real path leading back to run in the folder.
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  // link.par points at real.txt, so OutFile "link" gives a .par file that is the settings file
  // under another name.
  ASSERT_EQ(symlink("real.txt", dir.File("link.par").c_str()), 0);
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  // The cases name their files relative to the scratch folder.
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  for (const auto& c : cases) {
    std::vector<std::string> records = kBase;
    records[10] = c.out;
    const std::string text = SettingsText(records);
    WriteTextFile(c.settings, text);
    const Outcome o = Read({c.settings});
    EXPECT_EQ(o.status, c.msg.empty() ? 0 : 1) << c.out;
    EXPECT_EQ(o.screen, c.msg.empty() ? "Reading parameter file: " + std::string(c.settings) + "\r\n"
                                      : StopScreen(c.settings, c.msg));
    // The settings file must be unchanged after every case, whether the OutFile was accepted or
    // refused.
    EXPECT_EQ(ReadTextFile(c.settings), text) << c.out;
    // Removing the file keeps one case's file from lingering into the next; for example, run.par
    // is still present when run.dat is tested.
    std::remove(c.settings);
  }
  // A null OutFile keeps the command-line argument, none without one.
  std::vector<std::string> records = kBase;
  records[10] = ",";
  // With no argument, SimPara.txt in the current folder is read. A null OutFile then has no
  // argument to fall back on, so the name is empty.
  WriteTextFile("SimPara.txt", SettingsText(records));
  const Outcome none = Read({});
  // The folder is restored before the checks, so later tests run from where they started.
  ASSERT_EQ(chdir(old_dir), 0);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.screen, StopScreen("SimPara.txt", "Parameter OutFile must not be empty!"));
}

// A settings-file name longer than a name may be is refused, even where
// its first 999 characters name a settings file, which a cut would read.
TEST(ReadPara, LongerNameIsRefusedNotCut) {
  ScratchDir dir;
  // The path is one character longer than kMaxNameLength. Its cut prefix is written as a valid
  // settings file and read with status 0, which shows that the longer names are refused for their
  // length, not for their content.
  const std::string name = MakeLongPath(dir.Path(), kMaxNameLength + 1);
  const std::string cut = name.substr(0, kMaxNameLength);
  WriteTextFile(cut, SettingsText(kBase));
  EXPECT_EQ(Read({cut}).status, 0);
  // Names one character over the limit and 2000 characters over both get the length message. The
  // screen starts with \r\n, with no reading line.
  for (const std::string& arg : {name, name + std::string(2000, 'x')}) {
    const Outcome o = Read({arg});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.screen, "\r\nParameter file name must be at most 999 characters!\r\n\r\n"
                        "Program stopped in subroutine ReadPara\r\n");
  }
  // Trailing blanks are no part of the name.
  EXPECT_EQ(Read({cut + std::string(10, ' ')}).status, 0);
}

// No argument and an all-blank argument both fall back to SimPara.txt in the current folder.
TEST(ReadPara, DefaultFileNameWithoutArgument) {
  ScratchDir dir;
  WriteTextFile(dir.File("SimPara.txt"), SettingsText(kBase));
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  const Outcome none = Read({});
  const Outcome blanks = Read({"    "});
  ASSERT_EQ(chdir(old_dir), 0);
  EXPECT_EQ(none.screen, "Reading parameter file: SimPara.txt\r\n");
  EXPECT_EQ(none.settings.OutName, "out");
  EXPECT_EQ(blanks.screen, "Reading parameter file: SimPara.txt\r\n");
}
