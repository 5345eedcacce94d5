#pragma once
#include "estimator_state.h"
#include "ran2.h"

// Preparation step, before the moment estimates: allocates UnitWeight and
// ClassWin with one row per allele slot and sets NumUnits to the number of
// kept slots. (The likelihood engine allocates its own SampLogC and starts
// with an empty evaluation cache.)
void PrepareUnits(const AlleleTables& tables, UnitTables& units);

// Unit step, after the moment estimates: weights every slot, turns it into
// its minor-allele form in the first used sample, merges slots whose count
// rows agree in every used sample into one unit of summed weight, and
// writes the units' count tables units.AlleleCount and GeneCount
// (1:NumUnits, 1-Model:NumSmp); the slot tables stay as read. Restarts
// `rng` (Ran2Idum = -1) before its draws; the stream continues in the
// likelihood search. Writes the likelihood heading and "Finding duplicated
// loci..." on console.master.
void BuildAlleleUnits(const Params& params, const AlleleTables& tables, UnitTables& units,
                      Ran2State& rng, Console& console);
