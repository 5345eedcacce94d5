#pragma once
// The results file: settings, genotype summary, likelihood estimates with
// their 95% limits, profile log-likelihoods, moment estimates, allele
// frequencies and the run's start and finish times.
#include <cstdint>
#include <string>
#include <vector>

#include "estimator_state.h"
#include "profile_ci.h"
#include "record_output.h"
#include "wall_clock.h"

// The column of a sample in which the locus has no gene copy.
inline constexpr const char* kNoFrequency = "     NA";

// Writes the results file into `file`, opened on ResultsFileName before the
// analysis, banner first, closes it, then writes the closing screen lines on
// console.master. locus_slots[u] (u = 1..NumPolyLoci) is the number of
// allele slots of polymorphic locus u before absent, fixed and source-only
// slots were removed: the layout of AlleleCode and AlleleCountUsed. The
// clock is read again for the finish line; StartDate and StartTime keep the
// start.
void WriteResults(OutputFile& file, const ProfileRecord& rec, float NeMom, float MMom,
                  const Params& params, const AlleleTables& tables,
                  const std::vector<int32_t>& locus_slots, int32_t NProcs, Console& console,
                  LocalDateTime (*clock)() = ReadLocalDateTime);
