/*
 * Reads the simulator settings file. ReadPara picks the file name, checks its length and
 * existence, opens the file and hands a SettingsReader to ReadRecords. ReadRecords takes the
 * values in a fixed order, each by Read, most followed at once by a Range test. The order matters:
 * Model is read before the counts and INIT_POINT that depend on it, and Ne before MaxNe. The first
 * failed read or test stops the run through ErrorStop.
 */
#include "sim_settings.h"


#include "fixed_format.h"
#include "free_format.h"
#include "input_file.h"
#include "int_text.h"
#include "record_output.h"

namespace {
constexpr int kSettingsUnit = 10;

// Trailing blanks are cut and leading ones kept, so "run.txt  " gives "run.txt". An empty or
// all-blank argument gives the default.
std::string SettingsFileName(const std::string& buffer) {
  const size_t last = buffer.find_last_not_of(' ');
  return last == std::string::npos ? "SimPara.txt" : buffer.substr(0, last + 1);
}

// One record of one value, with its tests; every failure ends in ErrorStop.
class SettingsReader {
 public:
  SettingsReader(std::FILE* stream, const std::string& name, SimConsole& console)
      : reader_(stream), name_(name), console_(console) {}

  void Stop(const std::string& msg) { ErrorStop(msg, "ReadPara", console_); }
  const std::string& Name() const { return name_; }

  template <class T>
  void Read(T& target, const char* label) {
    reader_.BeginRecord();
    // Fails when the value was not read or when the stream reports an error.
    if (!ReadOk(Take(target)) || reader_.StreamError()) {
      Stop(std::string("Error reading ") + label + " in input file: " + name_ + "!");
    }
  }

  // Stops with `msg` unless lo <= value <= hi.
  template <class T>
  void Range(T value, T lo, T hi, const char* msg) {
    // Written as a negated test, so a NaN real counts as out of range.
    if (!(value >= lo && value <= hi)) Stop(msg);
  }

 private:
  ReadStatus Take(int32_t& v) { return reader_.ReadInt(v); }
  ReadStatus Take(float& v) { return reader_.ReadReal(v); }
  ReadStatus Take(std::string& v) {
    std::string text;
    const ReadStatus status = reader_.ReadText(text);
    // The target keeps its old value unless a value was read.
    if (status == ReadStatus::Value) v = text;
    return status;
  }

  FreeFormatReader reader_;
  // Held by reference, so the name string must outlive the reader, as it does in ReadPara, where
  // it is declared first.
  const std::string& name_;
  SimConsole& console_;
};

void ReadRecords(SettingsReader& in, SimSettings& s) {
  in.Read(s.Model, "Model (=0/1)");
  in.Range(s.Model, 0, 1, "Model value must be 0 (isolation) or 1 (migration)!");
  in.Read(s.Ne, "Ne");
  in.Range(s.Ne, 2, 100000, "parameter Ne value out of range [2, 100000]!");
  in.Read(s.MigRate, "parameter MigRate");
  in.Range(s.MigRate, 0.0f, 1.0f, "MigRate value out of range [0, 1]!");
  in.Read(s.NumLoci, "parameter NumLoci");
  in.Range(s.NumLoci, 1, 100000000, "NumLoci value out of range [1, 100000000]!");
  in.Read(s.NumAllele, "parameter NumAllele");
  in.Range(s.NumAllele, 2, 127, "NumAllele value out of range [2, 127]!");
  in.Read(s.NumGen, "parameter NumGen");
  in.Range(s.NumGen, 1, 10000, "NumGen value out of range [1, 10000]!");
  const char* kIndivRange = "NumIndiv value out of range [1, 1000000]!";
  for (int k = 0; k < 3; ++k) {
    in.Read(s.NumIndiv[k], "parameter NumIndiv");
    // Three counts are read under either model, keeping the file layout fixed. The source count is
    // tested only under migration and is zeroed under isolation, which leaves no source rows.
    if (k > 0 || s.Model == 1) in.Range(s.NumIndiv[k], 1, 1000000, kIndivRange);
  }
  if (s.Model == 0) s.NumIndiv[0] = 0;

  in.Read(s.IDUM, "parameter IDUM");
  // From magnitude 2147483647 on, the seed counter would leave the positive
  // range and the uniform stream would reseed at every draw.
  in.Range(s.IDUM, -2147483646, 2147483646,
           "Parameter IDUM out of range [-2147483646, 2147483646]!");
  // Positive seeds are negated so the uniform stream seeds on its first draw, and BitSeed keeps
  // the magnitude: 12345 gives IDUM -12345 and BitSeed 12345. The range above also keeps this
  // negation from overflowing.
  if (s.IDUM >= 1) s.IDUM = -s.IDUM;
  s.BitSeed = -s.IDUM;

  // ArgBuffer, which held the settings file name, is reused for the raw OutFile text.
  in.Read(s.ArgBuffer, "parameter OutFile");
  s.OutName = StripBlanks(s.ArgBuffer);
  if (s.OutName.empty()) in.Stop("Parameter OutFile must not be empty!");
  if (s.OutName.size() > kMaxNameLength) {
    in.Stop("Parameter OutFile must be at most " + IntToText(static_cast<int32_t>(kMaxNameLength)) +
            " characters!");
  }
  // The two files written at the end must never replace the settings.
  for (const char* extension : {".dat", ".par"}) {
    const std::string out = s.OutName + extension;
    if (SameFile(out, in.Name())) {
      in.Stop("Output file, " + out + ", would replace the parameter file, " + in.Name() + "!");
    }
  }
  // Nor the parameter file the genotype file, written just before it.
  const std::string dat = s.OutName + ".dat", par = s.OutName + ".par";
  if (SameOutputFile(dat, par)) {
    in.Stop("Output file, " + par + ", would replace the genotype file, " + dat + "!");
  }

  in.Read(s.INIT_POINT, "parameter INIT_POINT");
  if (s.Model == 1 && s.INIT_POINT < 1) in.Stop("Parameter INIT_POINT < 1!");
  // Under isolation, any value read is replaced by 1.
  if (s.Model == 0) s.INIT_POINT = 1;
  in.Read(s.MaxNe, "parameter MaxNe");
  // Tested against Ne before its own range, so a MaxNe below Ne reports that failure first.
  if (s.MaxNe < s.Ne) in.Stop("Parameter MaxNe < Simulated Ne!");
  in.Range(s.MaxNe, 2, 1000000, "Parameter MaxNe out of Range[2, 1000000]!");
  in.Read(s.Monitor, "parameter Monitor");
  in.Range(s.Monitor, 0, 3, "Parameter Monitor out of range {0,1,2,3}!");
  in.Read(s.NumThread, "parameter NumThread");
  if (s.NumThread < 0) in.Stop("Parameter NumThread must be >= 0!");
  // Passed on to the estimator, which refuses more.
  if (s.NumThread > kMaxPassedThreads) in.Stop("Parameter NumThread must be <= 1024!");
  const struct { float* rate; const char* label; const char* msg; } rates[] = {
      {&s.MisRate, "parameter MisRate", "Parameter MisRate out of range [0, 1]!"},
      {&s.DropRate, "parameter DropRate", "Parameter DropRate out of range [0, 1]!"},
      {&s.FalseRate, "parameter FalseRate", "Parameter FalseRate out of range [0, 1]!"}};
  // Read in the file order MisRate, DropRate, FalseRate, which differs from the order in which the
  // errors are applied.
  for (const auto& r : rates) {
    in.Read(*r.rate, r.label);
    in.Range(*r.rate, 0.0f, 1.0f, r.msg);
  }
  in.Read(s.FreqDist, "parameter FreqDist");
  in.Range(s.FreqDist, 0, 1, "Parameter FreqDist out of range {0, 1}!");
}
}  // namespace

void ReadPara(const std::vector<std::string>& args, SimSettings& settings, SimConsole& console) {
  // Taken whole: a name is refused rather than cut to another file's.
  settings.ArgBuffer = args.empty() ? std::string() : args[0];
  const std::string name = SettingsFileName(settings.ArgBuffer);
  if (name.size() > kMaxNameLength) {
    ErrorStop("Parameter file name must be at most " +
                  IntToText(static_cast<int32_t>(kMaxNameLength)) + " characters!",
              "ReadPara", console);
  }
  // The length test comes first, so an overlong name is refused without being looked up.
  if (!FileExists(name)) ErrorStop("Parameter file, " + name + ", does not exist!", "ReadPara", console);
  console.screen.Record("Reading parameter file: " + name);

  InputFile file(name, kSettingsUnit);
  SettingsReader in(file.Stream(), name, console);
  ReadRecords(in, settings);
}
