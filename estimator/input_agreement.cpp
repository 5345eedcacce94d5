#include "input_agreement.h"

#include <string>

#include "int_text.h"
#include "run_stop.h"

namespace {
// One word into a digest. For a given digest it is a bijection of the word,
// and for a given word one of the digest, so that a single word changed
// always changes every later digest.
inline uint64_t Mix(uint64_t h, uint64_t word) {
  h ^= word * 0x9e3779b97f4a7c15ULL;
  h = (h << 27) | (h >> 37);
  return h * 0xbf58476d1ce4e5b9ULL;
}

// The splitmix64 finaliser, a bijection too.
uint64_t Finish(uint64_t h) {
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

uint64_t ListDigest(const std::vector<int32_t>& list, size_t first) {
  uint64_t h = Mix(0, list.size() - first);
  for (size_t i = first; i < list.size(); ++i) h = Mix(h, static_cast<uint32_t>(list[i]));
  return Finish(h);
}

// Four 16-bit values as one word, the same on every byte order.
inline uint64_t Word(const int16_t* v) {
  return static_cast<uint64_t>(static_cast<uint16_t>(v[0])) |
         static_cast<uint64_t>(static_cast<uint16_t>(v[1])) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(v[2])) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(v[3])) << 48;
}

// Stops every process when some process's items differ from the master's;
// `what` names the item in the master's message.
template <class What>
void RequireAgreement(const std::vector<uint64_t>& items, What what, bool line_open,
                      ParallelContext& par, Console& console) {
  const Disagreement first = par.FirstDisagreement(items);
  if (first.rank < 0) return;
  Channel& out = console.master;
  if (line_open) out.EmptyLine();
  out.EmptyLine();
  out.Record("MPI process " + IntToText(first.rank) + " of " + IntToText(par.NProcs) + " read " +
             what(first.item) + " than process 0!");
  out.Record("Program stops!");
  throw RunStop{1};
}
}  // namespace

std::vector<uint64_t> ParameterItems(const Params& p) {
  auto value = [](int32_t v) { return static_cast<uint64_t>(static_cast<uint32_t>(v)); };
  // The equilibrium option shapes only the migration model's prior.
  const int32_t equilibrium = p.Model == 1 ? p.I_Equilibrium : 0;
  return {value(p.Model),        value(equilibrium),        value(p.MaxNe),
          value(p.NLOCI_T),      value(p.DataForm),         value(p.NumSmp),
          ListDigest(p.NGen, 1), ListDigest(p.SmplSize, 0), value(p.INIT_POINT)};
}

uint64_t GenotypeDigest(const GenotypeStore& store) {
  const int16_t* v = store.Geno.data();
  const size_t n = store.Geno.size();
  // Four independent lanes, so that the multiplications overlap.
  uint64_t lane[4] = {Mix(0, static_cast<uint32_t>(store.NumLoci)),
                      Mix(1, static_cast<uint32_t>(store.NumRows)), Mix(2, n), 3};
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int k = 0; k < 4; ++k) lane[k] = Mix(lane[k], Word(v + i + 4 * k));
  }
  int16_t rest[16] = {};
  for (size_t k = 0; i + k < n; ++k) rest[k] = v[i + k];
  for (int k = 0; k < 4; ++k) lane[k] = Mix(lane[k], Word(rest + 4 * k));
  return Finish(Mix(Mix(Mix(lane[0], lane[1]), lane[2]), lane[3]));
}

void CheckParametersAgree(const Params& params, ParallelContext& par, Console& console) {
  if (par.NProcs < 2) return;
  auto what = [](int32_t item) { return std::string("another ") + kParameterKeys[item]; };
  RequireAgreement(ParameterItems(params), what, false, par, console);
}

void CheckGenotypesAgree(const GenotypeStore& store, ParallelContext& par, Console& console) {
  if (par.NProcs < 2) return;
  auto what = [](int32_t) { return std::string("other genotype data"); };
  RequireAgreement({GenotypeDigest(store)}, what, true, par, console);
}
