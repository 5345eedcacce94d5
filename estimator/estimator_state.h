#pragma once
// The estimator's program-wide state, held in plain structs that main owns
// and passes by reference to each step.
#include <cstdint>
#include <string>
#include <vector>

#include "index_table.h"
#include "record_output.h"

// Screen output: lines that only the master writes go to `master`, which is
// a disabled channel on the other processes; lines that every process
// writes go to `all`.
struct Console {
  Channel master;
  Channel all;
};

// The command line and the parameter file.
struct Params {
  // Command line.
  std::string ParFileName = "KVT_DATA";
  int32_t UseMpi = 0;
  int32_t WriteFreqs = 1;
  // Start of the run: "YYYYMMDD    " and "hhmmss.sss  ".
  std::string StartDate;
  std::string StartTime;

  // Parameter file, in record order.
  int32_t Model = 0;          // M_ESTIMATE: 0 isolation, 1 migration
  int32_t I_Equilibrium = 0;
  int32_t MaxNe = 0;          // MaximumNe
  int32_t TwoMaxNe = 0;
  int32_t Monitor = 0;
  int32_t NumThread = 0;
  int32_t NLOCI_T = 0;
  std::string DataFileName;
  std::string ResultsFileName;
  int32_t DataForm = 0;
  int32_t NumSmp = 0;
  std::vector<int32_t> NGen;      // focal samples 1..NumSmp (entry 0 unused)
  std::vector<int32_t> SmplSize;  // samples 0..NumSmp, 0 the source sample
  int32_t INIT_POINT = 0;

  // First used sample: the source sample (0) under migration, else sample 1.
  int FirstUsed() const { return 1 - Model; }
};

// The allele tables built from the genotype file, by slot. The input step
// writes them; every later step reads them as they stand.
struct AlleleTables {
  int32_t NumPolyLoci = 0;
  int32_t NumMonoLoci = 0;
  int32_t NumLociUsed = 0;
  int32_t TotAlleles = 0;
  std::vector<int32_t> LocusAlleles;  // loci 1..NumPolyLoci (entry 0 unused)
  // Slots of each polymorphic locus as first found, before absent, fixed and
  // source-only slots are removed: the layout of AlleleCode and
  // AlleleCountUsed.
  std::vector<int32_t> LocusSlotsRead;
  std::vector<int32_t> AlleleCode;    // slots 1..TotAlleles (entry 0 unused)
  IndexTable<int32_t> AlleleCount;    // (slot, sample 0..NumSmp)
  IndexTable<int32_t> GeneCount;      // (slot, sample 0..NumSmp)
  IndexTable<int32_t> AlleleCountUsed;  // (slot, used samples), before pooling
};

// File units named in the reports of untested file failures.
inline constexpr int kParameterFileUnit = 10;
inline constexpr int kGenotypeFileUnit = 11;
inline constexpr int kResultsFileUnit = 12;

// The allele units after weighting and merging. Before the unit step
// NumUnits is the number of kept slots.
struct UnitTables {
  int32_t NumUnits = 0;
  std::vector<double> UnitWeight;  // 1..TotAlleles (entry 0 unused)
  IndexTable<int32_t> ClassWin;    // (slot 1..TotAlleles, 1..2)
  // The units' copy counts, in minor-allele form, and gene counts:
  // (unit 1..NumUnits, used sample 1-Model..NumSmp).
  IndexTable<int32_t> AlleleCount;
  IndexTable<int32_t> GeneCount;
};

// Source-frequency class steps at the start; the source-frequency step
// doubles them (and extends the log-gamma table itself) when it must.
inline constexpr int32_t kInitialNumClass = 100;

// The source-frequency classes of the migration model and the 4Nm estimate.
struct SourceDistribution {
  int32_t NumClass = kInitialNumClass;
  IndexTable<double> SrcDist;  // (unit 1..NumUnits, class 0..NumClass)
  double FourNm = 0.0;
};
