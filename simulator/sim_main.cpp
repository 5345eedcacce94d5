/*
 * The stages share one seeded random stream and one set of stores, so their order fixes every
 * value written. Moving a sample or the source draw changes all later results. Generation numbers
 * run on across the two simulation spans, which keeps the slot parity continuous.
 */
#include "sim_main.h"

#include "int_text.h"
#include "reproduction.h"
#include "sampling.h"
#include "sim_random.h"
#include "sim_settings.h"
#include "sim_writers.h"
#include "wall_clock.h"

namespace {
constexpr int32_t kBurnIn = 250;

// Generations first..last; returns the slot of the last one.
int SimulateGenerations(int32_t first, int32_t last, const SimSettings& settings,
                        GenotypeStores& stores, SimRandom& rng, SimConsole& console) {
  // Returned as 0 if first > last, though both callers pass a span of at least one generation.
  int parity = 0;
  for (int32_t g = first; g <= last; ++g) {
    console.screen.Record("Simulating generation = " + IntToText(g));
    // Generation g is written to slot g % 2 from the other slot. Generation 250 lands in slot 0,
    // so sample 1 reads slot 0; with NumGen 3 the last generation is 253, so sample 2 reads slot
    // 1.
    parity = g % 2;
    Reproduce(settings, stores, rng, parity, console);
    Mutate(stores, rng, parity);
  }
  return parity;
}
}  // namespace

void SimulatorMain(const std::vector<std::string>& args, SimConsole& console,
                   GenotypeStores& stores) {
  Channel& out = console.screen;
  const int32_t start_seconds = WallSeconds();
  SimSettings settings;
  ReadPara(args, settings, console);
  // ReadPara leaves IDUM at 0 or below, so the uniform stream seeds itself on its first draw.
  SimRandom rng = SeededRandom(settings.IDUM, settings.BitSeed);

  out.Record("Initialize variables...");
  Initialize(settings, stores, rng, console);
  // Both files are made now, so that a folder where they cannot be made
  // stops the run before the simulation, not after it.
  OutputFile genotype_file(settings.OutName + ".dat", kSimOutputUnit);
  OutputFile parameter_file(settings.OutName + ".par", kSimOutputUnit);
  // Sample 1 is drawn between the two spans, so its draws come before those of generation 251 in
  // the stream.
  int parity = SimulateGenerations(1, kBurnIn, settings, stores, rng, console);
  out.Record("Taking the 1st sample...");
  TakeSample(settings, stores, rng, 1, parity);
  parity = SimulateGenerations(kBurnIn + 1, kBurnIn + settings.NumGen, settings, stores, rng, console);
  out.Record("Taking the 2ed sample...");
  TakeSample(settings, stores, rng, 2, parity);
  if (settings.Model == 1) {
    out.Record("Taking the source population sample...");
    // The source rows are filled only under migration, after both temporal samples have been
    // taken.
    TakeSourceSample(settings, stores, rng);
  }
  out.Record("Generating genotyping errors & missing data...");
  AddGenotypingErrors(settings, stores, rng);
  out.Record("Write genotype data to file...");
  WriteGenotypeFile(settings, stores, genotype_file);
  out.Record("Write parameters to file...");
  WriteEstimatorParams(settings, parameter_file);
  CloseTogether(genotype_file, parameter_file);

  out.Record("Simulation completed.");
  out.Record("Data file = " + settings.OutName + ".dat");
  out.Record("Parameter file = " + settings.OutName + ".par");
  out.EmptyLine();
  // Elapsed wall-clock seconds, counted from before the settings were read.
  out.Record("Time_Taken = " + IntToText(WallSeconds() - start_seconds));
  out.Flush();
}
