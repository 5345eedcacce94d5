#include "parameter_file.h"

#include <omp.h>

#include "fixed_format.h"
#include "free_format.h"
#include "genotype_file.h"
#include "input_error.h"
#include "input_file.h"
#include "int_text.h"
#include "run_stop.h"

namespace {
// Label from column 1, value from column 35; the value replaces whatever a
// longer label holds from column 35 on.
std::string EchoLine(const std::string& label, const std::string& value) {
  std::string line = label;
  line.resize(34, ' ');
  return line + value;
}

class RecordReader {
 public:
  RecordReader(FreeFormatReader& reader, const Params& params, Console& console)
      : reader_(reader), params_(params), console_(console) {}

  void Begin() { reader_.BeginRecord(); }

  // One integer of the current record; returns false for an empty value.
  bool Int(int32_t& target) { return Check(reader_.ReadInt(target)); }
  bool Text(std::string& target) { return Check(reader_.ReadText(target)); }
  // Reads `count` integers and keeps none; returns false when one is empty.
  bool Skip(int64_t count) { return Check(reader_.SkipInts(count)); }

 private:
  bool Check(ReadStatus status) {
    if (!ReadOk(status)) StopOnInputError(params_, console_);
    return status == ReadStatus::Value;
  }

  FreeFormatReader& reader_;
  const Params& params_;
  Console& console_;
};

[[noreturn]] void StopWith(Console& console, const std::string& line) {
  console.master.Record(line);
  console.master.Record("Program stops!");
  throw RunStop{1};
}

std::string InFile(const Params& params) { return " in file " + params.ParFileName + "!"; }

void RequireValue(bool given, const char* key, const Params& params, Console& console) {
  if (!given) StopWith(console, std::string("No value is given for ") + key + InFile(params));
}

// Reads the `count` integers of one record into entries 1..count of
// `target`, which keeps its entry 0 and grows as values come: a count that
// the file does not back costs no memory. Every value must be given. Returns
// false when a value fails `acceptable(i, value, entry i - 1)`. Once a value
// is empty or fails, the record cannot pass, so the rest is read without
// being kept; a read failure there still stops first, and an empty value
// there still gives its message.
template <class Acceptable>
bool ReadIntList(RecordReader& rec, std::vector<int32_t>& target, int32_t count,
                 const char* key, Acceptable acceptable, const Params& params, Console& console) {
  rec.Begin();
  target.resize(1);
  for (int32_t i = 1; i <= count; ++i) {
    int32_t value = 0;
    const bool given = rec.Int(value);
    if (given && acceptable(i, value, target.back())) {
      target.push_back(value);
      continue;
    }
    RequireValue(rec.Skip(int64_t{count} - i) && given, key, params, console);
    return false;
  }
  return true;
}
}  // namespace

std::string ResultsFileNameFor(const std::string& data_file_name) {
  // A '.' in a folder's name is no extension: run.1/genos and run.2/genos
  // must not both give run.kVt.
  const size_t slash = data_file_name.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = data_file_name.rfind('.');
  if (dot == std::string::npos || dot <= base) return data_file_name + ".kVt";
  return data_file_name.substr(0, dot + 1) + "kVt";
}

void ReadParameterFile(Params& p, const ParallelContext& par, Console& console) {
  Channel& out = console.master;
  out.EmptyLine();
  out.Record(std::string(10, '-'));
  out.Record("Parameters");
  out.Record(std::string(10, '-'));

  InputFile file(p.ParFileName, kParameterFileUnit);
  FreeFormatReader reader(file.Stream());
  RecordReader rec(reader, p, console);

  // 1. M_ESTIMATE
  rec.Begin();
  rec.Int(p.Model);
  if (p.Model != 0 && p.Model != 1) {
    StopWith(console, "The indicator for the model (M_ESTIMATE) should be 0/1" + InFile(p));
  }
  out.Record(EchoLine("Model : ", p.Model == 1 ? "Migration" : "Isolation"));

  // 2. I_Equilibrium
  rec.Begin();
  rec.Int(p.I_Equilibrium);
  if (p.I_Equilibrium != 0 && p.I_Equilibrium != 1) {
    StopWith(console, "The indicator for drift-migration equilibrium should be 0/1!");
  }
  if (p.Model == 1) out.Record(EchoLine("Equilibrium : ", p.I_Equilibrium == 1 ? "Yes" : "No "));

  // 3. MaximumNe
  rec.Begin();
  rec.Int(p.MaxNe);
  if (p.MaxNe < 1 || p.MaxNe > INT32_MAX / 2) {
    StopWith(console, "The maximal Ne (MaximumNe) should lie between 1 and " +
                          IntToText(INT32_MAX / 2) + InFile(p));
  }
  out.Record(EchoLine("Maximal Ne : ", IntToText(p.MaxNe)));
  p.TwoMaxNe = 2 * p.MaxNe;

  // 4. Monitor
  rec.Begin();
  rec.Int(p.Monitor);

  // 5. NumThread
  rec.Begin();
  rec.Int(p.NumThread);
  // The bound applies to the value asked for; below 1 takes the machine's
  // processors, however many it has.
  if (p.NumThread > kMaxNumThread) {
    StopWith(console, "The number of threads (NumThread) should be at most " +
                          IntToText(kMaxNumThread) + InFile(p));
  }
  if (p.NumThread < 1) p.NumThread = omp_get_num_procs();
  out.Record(EchoLine("#OpenMP threads/(MPI process) : ", IntToText(p.NumThread)));
  out.Record(EchoLine("#MPI processes : ", IntToText(par.NProcs)));

  // 6. NLOCI_T
  rec.Begin();
  RequireValue(rec.Int(p.NLOCI_T), "NLOCI_T", p, console);
  if (p.NLOCI_T < 1) StopWith(console, "The number of loci (NLOCI_T) should be at least 1" + InFile(p));
  out.Record(EchoLine("#Loci : ", IntToText(p.NLOCI_T)));

  // 7. DataFile
  rec.Begin();
  std::string name;
  RequireValue(rec.Text(name), "the genotype file (DataFile)", p, console);
  p.DataFileName = StripBlanks(name);
  if (p.DataFileName.size() > kMaxNameLength) {
    StopWith(console, "The name of the genotype file (DataFile) should be at most " +
                          IntToText(static_cast<int32_t>(kMaxNameLength)) + " characters" +
                          InFile(p));
  }
  if (!FileExists(p.DataFileName)) {
    out.Record("Genotype file, " + p.DataFileName + ", does not exist!");
    out.Record("Program stops!");
    throw RunStop{1};
  }
  out.Record(EchoLine("Data file : ", p.DataFileName));
  p.ResultsFileName = ResultsFileNameFor(p.DataFileName);
  // The results file, written at the end, must never replace an input.
  const struct { const std::string& name; const char* kind; } inputs[] = {
      {p.DataFileName, "genotype"}, {p.ParFileName, "parameter"}};
  for (const auto& input : inputs) {
    if (SameFile(p.ResultsFileName, input.name)) {
      StopWith(console, "Results file, " + p.ResultsFileName + ", would replace the " +
                            input.kind + " file, " + input.name + "!");
    }
  }

  // 8. DataForm
  rec.Begin();
  rec.Int(p.DataForm);
  if (p.DataForm < 0 || p.DataForm > 2) {
    console.all.FreeRecord(std::string("Errors in DataForm. It is out of range [0,1,2] for ") +
                           "{GenePop, 0/1/2/3, 2 alleles/genotype]" + kNewLine +
                           " Please check your DATA in file " + p.ParFileName + " and re-run.");
    throw RunStop{1};
  }
  out.Record("Genotype format [0:GenePop, 1:0/1/2/3, 2:2Alleles/genotype]: " +
             IntToText(p.DataForm));

  // 9. NumSmp
  rec.Begin();
  rec.Int(p.NumSmp);
  if (p.NumSmp < 2) {
    StopWith(console, "The number of focal samples (NumSmp) should be at least 2" + InFile(p));
  }
  out.Record(EchoLine("#Focal samples : ", IntToText(p.NumSmp)));
  p.NGen.assign(1, 0);
  p.SmplSize.assign(1, 0);

  // 10. NGEN
  RecordReader list_rec(reader, p, console);
  auto increasing = [](int32_t i, int32_t v, int32_t before) { return i == 1 ? v == 0 : v > before; };
  if (!ReadIntList(list_rec, p.NGen, p.NumSmp, "NGEN", increasing, p, console)) {
    StopWith(console, "The generations of the focal samples (NGEN) should start at 0 and "
                      "increase" + InFile(p));
  }
  if (p.NGen[p.NumSmp] > kMaxGeneration) {
    StopWith(console, "The last generation (NGEN) should be at most " + IntToText(kMaxGeneration) +
                          InFile(p));
  }
  for (int i = 1; i <= p.NumSmp; ++i) {
    out.Record(EchoLine("#Generations of focal sample " + IntToText(i) + " : ",
                        IntToText(p.NGen[i])));
  }

  // 11. SmplSize of the focal samples
  // NGEN's distinct values have backed NumSmp entries by now.
  p.SmplSize.reserve(static_cast<size_t>(p.NumSmp) + 1);
  auto positive = [](int32_t, int32_t v, int32_t) { return v >= 1; };
  if (!ReadIntList(list_rec, p.SmplSize, p.NumSmp, "SmplSize", positive, p, console)) {
    StopWith(console, "The size of every focal sample (SmplSize) should be at least 1" + InFile(p));
  }
  for (int i = 1; i <= p.NumSmp; ++i) {
    out.Record(EchoLine("#Individuals of focal sample " + IntToText(i) + " : ",
                        IntToText(p.SmplSize[i])));
  }

  // 12. SmplSize of the source sample
  rec.Begin();
  const bool source_given = rec.Int(p.SmplSize[0]);
  if (p.Model == 0) {
    p.SmplSize[0] = 0;
  } else {
    RequireValue(source_given, "the source sample size (SmplSize)", p, console);
    if (p.SmplSize[0] < 1) {
      StopWith(console, "The size of the source sample (SmplSize) should be at least 1 under "
                        "the migration model" + InFile(p));
    }
  }
  // The log-gamma shift needs one used sample of two or more individuals.
  bool some_pair = false;
  for (int s = p.FirstUsed(); s <= p.NumSmp; ++s) some_pair = some_pair || p.SmplSize[s] >= 2;
  if (!some_pair) {
    StopWith(console, "At least one sample should hold two or more individuals (SmplSize)" + InFile(p));
  }
  int64_t total = 0;
  for (int s = 0; s <= p.NumSmp; ++s) total += p.SmplSize[s];
  if (total > INT32_MAX) {
    StopWith(console, "The sample sizes (SmplSize) add up to more than " + IntToText(INT32_MAX) +
                          " individuals" + InFile(p));
  }
  if (!GenotypeStore::Fits(p.NLOCI_T, static_cast<int32_t>(total))) {
    StopWith(console, "The number of genotypes (NLOCI_T times the sum of SmplSize) is too "
                      "large to be stored" + InFile(p));
  }
  if (p.Model == 1) out.Record(EchoLine("#Individuals source sample : ", IntToText(p.SmplSize[0])));

  // 13. INIT_POINT
  rec.Begin();
  rec.Int(p.INIT_POINT);
  if (p.Model == 0) p.INIT_POINT = 1;
  if (p.Model == 1) out.Record(EchoLine("#Initial points : ", IntToText(p.INIT_POINT)));

  out.EmptyLine();
  out.EmptyLine();
  out.EmptyLine();
  out.Record(std::string(10, '-'));
  out.Record(" Analysis ");
  out.Record(std::string(10, '-'));

  out.EmptyLine();
  out.Record("Reading genotype data (" + IntToText(static_cast<int32_t>(total)) +
             " individuals & " + IntToText(p.NLOCI_T) + " loci)...");
}
