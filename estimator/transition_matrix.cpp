#include "transition_matrix.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "failure_report.h"
#include "run_stop.h"

namespace {
// The bound below which pj counts as 0 or a row as empty, and the growth
// factor of the capacity, are single-precision constants: the row search and
// the growth rule are defined with them.
constexpr double kTiny = static_cast<double>(1e-9f);
constexpr float kGrowth = 1.1f;
constexpr float kTwoTo31 = 2147483648.0f;
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t TileCount(int32_t two_n) { return two_n / kTileRows + 1; }

// The zero padding that tiles need beyond their entries, for sizing the
// storage before a build: bands move by about one state per row, so the
// union of a tile's bands is some 15 states wider than one band, and each of
// its 16 lanes is zero there. A build that needs more grows the storage.
int64_t PaddingEstimate(int32_t two_n) {
  return int64_t{TileCount(two_n)} * kTileRows * kTileRows;
}

// The scalars of one build, the same on every thread.
struct BuildArgs {
  int32_t TwoN;
  int32_t Tiles;
  double Mq;    // m q
  double Step;  // the drift term's step (1 - m) / 2N
  RowScalars Scalars;
};

BuildArgs MakeArgs(int32_t two_n, double inv_two_n, double m, int32_t k, int32_t num_class) {
  const double mq = (static_cast<double>(k) * m) / static_cast<double>(num_class);
  const double c0 = static_cast<double>(two_n) * mq;
  const double r = std::fabs(1.0 - m) < kTiny ? 1.0 : 1.0 / (1.0 - m);
  return {two_n, TileCount(two_n), mq, (1.0 - m) * inv_two_n, {two_n, c0, r}};
}

bool TableHolds(const MigFreqTab& tab, const BuildArgs& a) {
  return tab.TabTwoN == a.TwoN && tab.FillMq == a.Mq && tab.FillStep == a.Step;
}

// Fills pj for every source state and the logarithms that the rows read, all
// from the current pj (a table kept from an earlier build with another m or
// class would otherwise lend stale logarithms). The table's key is set when
// the build completes, so that until then every thread of a region finds
// the key of the last completed build.
void FillTableValues(MigFreqTab& tab, const BuildArgs& a) {
  const int32_t two_n = a.TwoN;
  const size_t n = static_cast<size_t>(two_n) + 1;
  if (tab.P.size() != n) {
    UntestedAllocation([&] {
      tab.P.assign(n, 0.0);
      tab.LogP.assign(n, 0.0);
      tab.Log1mP.assign(n, 0.0);
    });
  }
  double d = 0.0;
  for (int32_t j = 0; j <= two_n; ++j) {
    if (j > 0) d = d + a.Step;
    const double p = a.Mq + d;
    tab.P[j] = p;
    if (p > kTiny && p < 1.0) {
      tab.LogP[j] = std::log(p);
      tab.Log1mP[j] = std::log(1.0 - p);
    }
  }
}

// What the rows need in place before the loop: the table and a slot of work
// rows per thread. SetupNeeded reads only what the last completed build
// left.
bool SetupNeeded(const GtransState& state, const BuildArgs& a, int32_t threads) {
  return !TableHolds(state.Tab, a) || state.RowSlots < threads;
}

void Setup(GtransState& state, const BuildArgs& a, int32_t threads) {
  if (!TableHolds(state.Tab, a)) FillTableValues(state.Tab, a);
  if (state.Rows.size() < static_cast<size_t>(threads)) {
    UntestedAllocation([&] { state.Rows.resize(static_cast<size_t>(threads)); });
  }
}

// The 16 work rows of slot `slot` (the calling thread's number in a
// region), source states 0..2N each.
float* WorkRows(GtransState& state, const BuildArgs& a, int slot = omp_get_thread_num()) {
  FloatStore& rows = state.Rows[static_cast<size_t>(slot)];
  const size_t need = static_cast<size_t>(kTileRows) * (static_cast<size_t>(a.TwoN) + 1);
  if (rows.size() < need) UntestedAllocation([&] { rows.Grow(need); });
  return rows.data();
}

// The rows of one tile in a thread's work rows: row r at Rows + r Stride,
// band Lo[r]..Hi[r]; the union of the bands ULo..UHi.
struct TileRows {
  float* Rows;
  size_t Stride;
  int32_t N;
  int32_t Lo[kTileRows], Hi[kTileRows];
  int32_t ULo, UHi;
  int64_t Size() const { return int64_t{UHi - ULo + 1} * kTileRows; }
};

TileRows ComputeTileRows(int32_t t, const BuildArgs& a, const MigFreqTab& tab,
                         const LogGammaTable& lg, float* rows) {
  TileRows tr;
  const int32_t first = t * kTileRows;
  tr.Rows = rows;
  tr.Stride = static_cast<size_t>(a.TwoN) + 1;
  tr.N = std::min(kTileRows, a.TwoN + 1 - first);
  tr.ULo = kInt32Max;
  tr.UHi = -1;
  for (int32_t r = 0; r < tr.N; ++r) {
    ComputeTransRow(first + r, a.Scalars, tab, lg, rows + tr.Stride * static_cast<size_t>(r),
                    tr.Lo[r], tr.Hi[r]);
    tr.ULo = std::min(tr.ULo, tr.Lo[r]);
    tr.UHi = std::max(tr.UHi, tr.Hi[r]);
  }
  return tr;
}

// Writes the tile to out: for each source state of the union its 16
// entries together, 0 outside a row's band and in the lanes past 2N. The
// work rows are zeroed outside their bands first.
void WriteTile(const TileRows& tr, float* out) {
  const float* in[kTileRows];
  for (int32_t r = 0; r < tr.N; ++r) {
    float* row = tr.Rows + tr.Stride * static_cast<size_t>(r);
    std::fill(row + tr.ULo, row + tr.Lo[r], 0.0f);
    std::fill(row + tr.Hi[r] + 1, row + tr.UHi + 1, 0.0f);
    in[r] = row;
  }
  if (tr.N == kTileRows) {
    for (int32_t j = tr.ULo; j <= tr.UHi; ++j, out += kTileRows) {
      for (int32_t r = 0; r < kTileRows; ++r) out[r] = in[r][j];
    }
    return;
  }
  for (int32_t j = tr.ULo; j <= tr.UHi; ++j, out += kTileRows) {
    for (int32_t r = 0; r < tr.N; ++r) out[r] = in[r][j];
    for (int32_t r = tr.N; r < kTileRows; ++r) out[r] = 0.0f;
  }
}

// Tile t: its rows, its bands, its place from the shared counter, and its
// entries when that place lies within the storage (else the build writes it
// again once the storage has grown).
void BuildTile(int32_t t, const BuildArgs& a, TransitionMatrix& mx, GtransState& state,
               const LogGammaTable& lg, float* rows) {
  const TileRows tr = ComputeTileRows(t, a, state.Tab, lg, rows);
  for (int32_t r = 0; r < tr.N; ++r) {
    // Its length for now, as if at position 1; FinishBuild places it.
    mx.TransRow[static_cast<size_t>(t * kTileRows + r)] = {1, tr.Hi[r] - tr.Lo[r] + 1, tr.Lo[r]};
  }
  const int64_t offset = state.NextOffset.fetch_add(tr.Size(), std::memory_order_relaxed);
  mx.Tiles[static_cast<size_t>(t)] = {offset, tr.ULo, tr.UHi};
  if (offset + tr.Size() <= static_cast<int64_t>(mx.TileVal.size())) {
    WriteTile(tr, mx.TileVal.data() + offset);
  }
}

void RedoTile(int32_t t, const BuildArgs& a, TransitionMatrix& mx, const GtransState& state,
              const LogGammaTable& lg, float* rows) {
  WriteTile(ComputeTileRows(t, a, state.Tab, lg, rows),
            mx.TileVal.data() + mx.Tiles[static_cast<size_t>(t)].Offset);
}

// Grows the storage to `room` values for the tiles that found none and
// lists them in state.Redo; false (and none listed) when the storage cannot
// be had.
bool GrowForTiles(TransitionMatrix& mx, GtransState& state, int64_t room) {
  const int64_t found = static_cast<int64_t>(mx.TileVal.size());
  const bool grown = TestedAllocation([&] {
    mx.TileVal.Grow(static_cast<size_t>(room));
    for (size_t t = 0; t < mx.Tiles.size(); ++t) {
      const TransTile& tile = mx.Tiles[t];
      if (tile.Offset + int64_t{tile.SrcHi - tile.SrcLo + 1} * kTileRows > found) {
        state.Redo.push_back(static_cast<int32_t>(t));
      }
    }
  });
  if (!grown) state.Redo.clear();
  return grown;
}

// Completes a build once every tile has its place: the rows' positions,
// TransUsed and the capacity, the storage grown for the tiles beyond it,
// the setup's keys; then clears the counters for the next build.
void FinishBuild(const BuildArgs& a, TransitionMatrix& mx, GtransState& state) {
  int64_t total = 0;
  for (int32_t i = 0; i <= a.TwoN; ++i) total += mx.TransRow[static_cast<size_t>(i)].Last;
  const int32_t cap = CapacityAfter(mx.TransCap, total);
  const int64_t used = state.NextOffset.load(std::memory_order_relaxed);
  bool ok = cap >= 0;
  state.Redo.clear();
  if (ok) {
    int32_t last = 0;
    for (int32_t i = 0; i <= a.TwoN; ++i) {
      TransRowEntry& r = mx.TransRow[static_cast<size_t>(i)];
      r.First = last + 1;
      last += r.Last;
      r.Last = last;
    }
    mx.TransCap = cap;
    mx.TransUsed = last;
    // Room for the raised capacity with the padding this build needed.
    if (used > static_cast<int64_t>(mx.TileVal.size())) {
      ok = GrowForTiles(mx, state, std::max(used, int64_t{cap} + (used - total)));
    }
  }
  MigFreqTab& tab = state.Tab;
  if (!TableHolds(tab, a)) {
    tab.TabTwoN = a.TwoN;
    tab.FillMq = a.Mq;
    tab.FillStep = a.Step;
  }
  const int32_t slots = static_cast<int32_t>(state.Rows.size());
  if (state.RowSlots != slots) state.RowSlots = slots;
  state.Built = ok;
  state.NextOffset.store(0, std::memory_order_relaxed);
  state.TilesDone.store(0, std::memory_order_relaxed);
}

// One iteration of the tile loop. The thread that completes the last tile
// completes the build before the loop ends, so that no serial section
// follows.
void TileStep(int32_t t, const BuildArgs& a, TransitionMatrix& mx, GtransState& state,
              const LogGammaTable& lg, float* rows) {
  BuildTile(t, a, mx, state, lg, rows);
  if (state.TilesDone.fetch_add(1, std::memory_order_acq_rel) == a.Tiles - 1) {
    FinishBuild(a, mx, state);
  }
}

bool Threaded(int32_t threads, int32_t two_n) { return threads >= 2 && two_n >= kThreadedTwoN; }
}  // namespace

void WriteTooLargeNeMessage(Channel& master, int indent) {
  const std::string blanks(static_cast<size_t>(indent), ' ');
  master.Record("The maximum value of Ne set in your data is too large");
  master.Record(blanks + "that your computer has not enough RAM to run the program. ");
  master.Record(blanks + "Try a smaller maximum value of Ne and re-run the program");
}

bool TransitionMatrix::Reserve(int32_t two_n) {
  return TestedAllocation([&] {
    TransRow.resize(static_cast<size_t>(two_n) + 1);
    Tiles.resize(static_cast<size_t>(TileCount(two_n)));
    const int64_t room = int64_t{std::max(TransCap, 0)} + PaddingEstimate(two_n);
    if (static_cast<int64_t>(TileVal.size()) < room) {
      TileVal.Grow(static_cast<size_t>(room));
    }
  });
}

FloatStore::~FloatStore() { std::free(data_); }

void FloatStore::Grow(size_t n) {
  if (n <= size_) return;
  if (n > std::numeric_limits<size_t>::max() / sizeof(float)) throw std::bad_alloc();
  void* grown = std::realloc(data_, n * sizeof(float));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<float*>(grown);
  size_ = n;
}

double TransitionMatrix::Entry(int32_t i, int32_t j) const {
  const TransRowEntry& r = TransRow[static_cast<size_t>(i)];
  if (j < r.SrcLo || j - r.SrcLo > r.Last - r.First) return 0.0;
  const TransTile& tile = Tiles[static_cast<size_t>(i / kTileRows)];
  return TileVal[static_cast<size_t>(tile.Offset + int64_t{j - tile.SrcLo} * kTileRows +
                                     i % kTileRows)];
}

std::vector<float> TransitionMatrix::RowValues() const {
  std::vector<float> rows(static_cast<size_t>(TransUsed) + 1, 0.0f);
  for (size_t i = 0; i < TransRow.size(); ++i) {
    const TransRowEntry& r = TransRow[i];
    for (int32_t t = 0; t <= r.Last - r.First; ++t) {
      rows[static_cast<size_t>(r.First + t)] =
          static_cast<float>(Entry(static_cast<int32_t>(i), r.SrcLo + t));
    }
  }
  return rows;
}

int32_t EnlargedCapacity(int32_t cap, int32_t used) {
  if (used == kInt32Max) return used;
  const float grown = static_cast<float>(cap) * kGrowth;
  int32_t next = 0;
  if (grown >= kTwoTo31) {
    next = kInt32Max;
  } else if (grown > 0.0f) {
    next = static_cast<int32_t>(grown);
  }
  return std::max(next, used + 1);
}

int32_t CapacityAfter(int32_t cap, int64_t total) {
  if (total > kInt32Max) return -1;
  // An append enlarges when the entries filled reach the capacity.
  while (total > 0 && total > cap) {
    const int32_t used = std::max(cap, 0);
    cap = EnlargedCapacity(cap, used);
  }
  return cap;
}

void ComputeTransRow(int32_t i, const RowScalars& s, const MigFreqTab& tab,
                     const LogGammaTable& lg, float* row, int32_t& lo, int32_t& hi) {
  const int32_t two_n = s.TwoN;
  // The source state whose expected next copy number is i; clamped as a
  // real first, since (i - c0) r can leave the integer range.
  double start = std::round((static_cast<double>(i) - s.C0) * s.R);
  if (!(start >= 1.0)) start = 1.0;
  if (start > two_n - 1) start = two_n - 1;
  const int32_t jstar = static_cast<int32_t>(start);
  const int32_t near_lo = std::max(jstar - 3, 0);
  const int32_t near_hi = std::min(jstar + 3, two_n);
  const double cb = lg[two_n] - lg[i] - lg[two_n - i];
  const double di = static_cast<double>(i);
  const double dni = static_cast<double>(two_n - i);
  const double log_prob_cut = lg.LogProbCut;
  const double* p = tab.P.data();
  const double* logp = tab.LogP.data();
  const double* log1mp = tab.Log1mP.data();

  double best = -1.0, thresh = 0.0;
  int32_t arg = jstar;
  // Visits source state j; true when the pass ends there.
  auto visit = [&](int32_t j, int32_t near_limit) {
    float entry;
    double lp;
    const double pj = p[j];
    if (pj <= kTiny) {
      entry = i == 0 ? 1.0f : 0.0f;
      lp = i == 0 ? 0.0 : -1e300;
    } else if (pj >= 1.0) {
      entry = i == two_n ? 1.0f : 0.0f;
      lp = i == two_n ? 0.0 : -1e300;
    } else {
      lp = di * logp[j] + cb + dni * log1mp[j];
      entry = lp > -50.0 ? std::exp(static_cast<float>(lp)) : 0.0f;
    }
    row[j] = entry;
    if (entry > best) {
      best = entry;
      thresh = lp + log_prob_cut;
      arg = j;
    } else if (lp < thresh) {
      return true;
    }
    return best < kTiny && j == near_limit;
  };
  int32_t end1 = 0;
  for (int32_t j = jstar; j >= 0; --j) {
    if (visit(j, near_lo)) {
      end1 = j;
      break;
    }
  }
  int32_t end2 = two_n;
  for (int32_t j = jstar + 1; j <= two_n; ++j) {
    if (visit(j, near_hi)) {
      end2 = j;
      break;
    }
  }
  if (best < kTiny) {
    lo = hi = arg;
    return;
  }
  lo = end1;
  hi = end2;
  // Pass 1 cut its end against the maximum known then; pass 2 may have
  // raised it.
  const double cut = best * lg.ProbCut;
  for (int32_t j = arg - 1; j >= end1; --j) {
    if (row[j] < cut) {
      lo = j;
      break;
    }
  }
}

void GTRANS(int32_t two_n, double inv_two_n, double m, int32_t k, TransitionMatrix& matrix,
            GtransState& state, const GtransInputs& in, Channel& master) {
  const int32_t threads = std::max(in.NumThread, 1);
  GtransPrepare(two_n, inv_two_n, m, k, state, in);
  bool built = true;
#pragma omp parallel num_threads(threads) if (Threaded(threads, two_n))
  {
    if (!GtransInRegion(two_n, inv_two_n, m, k, matrix, state, in) && omp_get_thread_num() == 0) {
      built = false;
    }
  }
  if (!built) {
    WriteTooLargeNeMessage(master, 1);
    throw RunStop{1};
  }
}

void GtransPrepare(int32_t two_n, double inv_two_n, double m, int32_t k, GtransState& state,
                   const GtransInputs& in) {
  const int32_t threads = std::max(in.NumThread, 1);
  const BuildArgs a = MakeArgs(two_n, inv_two_n, m, k, in.NumClass);
  Setup(state, a, threads);
  MigFreqTab& tab = state.Tab;
  tab.TabTwoN = a.TwoN;
  tab.FillMq = a.Mq;
  tab.FillStep = a.Step;
  state.RowSlots = static_cast<int32_t>(state.Rows.size());
}

bool GtransAlone(int32_t two_n, double inv_two_n, double m, int32_t k, TransitionMatrix& matrix,
                 GtransState& state, const GtransInputs& in) {
  const BuildArgs a = MakeArgs(two_n, inv_two_n, m, k, in.NumClass);
  Setup(state, a, 1);
  float* rows = WorkRows(state, a, 0);
  for (int32_t t = 0; t < a.Tiles; ++t) TileStep(t, a, matrix, state, in.Lg, rows);
  if (!state.Built) return false;
  for (int32_t t : state.Redo) RedoTile(t, a, matrix, state, in.Lg, rows);
  return true;
}

bool GtransInRegion(int32_t two_n, double inv_two_n, double m, int32_t k,
                    TransitionMatrix& matrix, GtransState& state, const GtransInputs& in) {
  const int32_t threads = std::max({in.NumThread, omp_get_num_threads(), 1});
  const BuildArgs a = MakeArgs(two_n, inv_two_n, m, k, in.NumClass);
  // Every thread finds the same answer: only FinishBuild, after the single's
  // barrier, changes what SetupNeeded reads.
  if (SetupNeeded(state, a, threads)) {
#pragma omp single
    Setup(state, a, threads);
  }
  float* rows = WorkRows(state, a);
#pragma omp for schedule(dynamic, 1)
  for (int32_t t = 0; t < a.Tiles; ++t) TileStep(t, a, matrix, state, in.Lg, rows);
  const int32_t redo = state.Built ? static_cast<int32_t>(state.Redo.size()) : 0;
  if (redo > 0) {
#pragma omp for schedule(dynamic, 1)
    for (int32_t r = 0; r < redo; ++r) RedoTile(state.Redo[r], a, matrix, state, in.Lg, rows);
  }
  return state.Built;
}
