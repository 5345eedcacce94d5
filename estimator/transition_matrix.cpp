#include "transition_matrix.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "failure_report.h"
#include "run_stop.h"

namespace {
// 1e-9 as the single-precision constant it is.
constexpr double kTiny = static_cast<double>(1e-9f);
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// Fills pj for every source state and the logarithms that the rows read, all
// from the current pj (a table kept from an earlier build with another m or
// class would otherwise lend stale logarithms).
void FillMigFreqTab(MigFreqTab& tab, int32_t two_n, double mq, double step) {
  if (tab.TabTwoN == two_n && tab.FillMq == mq && tab.FillStep == step) return;
  const size_t n = static_cast<size_t>(two_n) + 1;
  if (tab.TabTwoN != two_n) {
    UntestedAllocation([&] {
      tab.P.assign(n, 0.0);
      tab.LogP.assign(n, 0.0);
      tab.Log1mP.assign(n, 0.0);
    });
  }
  double d = 0.0;
  for (int32_t j = 0; j <= two_n; ++j) {
    if (j > 0) d = d + step;
    const double p = mq + d;
    tab.P[j] = p;
    if (p > kTiny && p < 1.0) {
      tab.LogP[j] = std::log(p);
      tab.Log1mP[j] = std::log(1.0 - p);
    }
  }
  tab.TabTwoN = two_n;
  tab.FillMq = mq;
  tab.FillStep = step;
}

// What the threads of one build share.
struct BuildShared {
  int32_t TwoN;
  RowScalars Scalars;
  const MigFreqTab& Tab;
  const LogGammaTable& Lg;
  TransitionMatrix& Matrix;
  int64_t Room;  // positions 1..Room of TransVal exist
  std::atomic<int64_t> Used{0};
  std::atomic<bool> Failed{false};
};

// The body of the parallel loop over destination states: each row is
// computed in the thread's work row and placed at a position reserved for
// it; rows stand in the order their reservations were made.
void GtransRowLoop(BuildShared& b, std::vector<GtransThreadWork>& threads) {
  GtransThreadWork& w = threads[static_cast<size_t>(omp_get_thread_num())];
  float* row = w.RowWork.data();
  float* val = b.Matrix.TransVal.data();
#pragma omp for schedule(dynamic, 1)
  for (int32_t i = 0; i <= b.TwoN; ++i) {
    if (b.Failed.load(std::memory_order_relaxed)) continue;
    int32_t lo = 0, hi = 0;
    ComputeTransRow(i, b.Scalars, b.Tab, b.Lg, row, lo, hi);
    const int32_t len = hi - lo + 1;
    const int64_t start = b.Used.fetch_add(len, std::memory_order_relaxed);
    TransRowEntry& entry = b.Matrix.TransRow[static_cast<size_t>(i)];
    entry.SrcLo = lo;
    if (start + len <= b.Room) {
      std::memcpy(val + start + 1, row + lo, sizeof(float) * static_cast<size_t>(len));
      entry.First = static_cast<int32_t>(start + 1);
      entry.Last = static_cast<int32_t>(start + len);
    } else {
      const bool kept = TestedAllocation([&] {
        w.Pending.push_back({i, lo, start, static_cast<int64_t>(w.Values.size()), len});
        w.Values.insert(w.Values.end(), row + lo, row + hi + 1);
      });
      if (!kept) b.Failed.store(true, std::memory_order_relaxed);
    }
  }
}

// Grows the storage to the capacity the entries need and places the rows
// that found no room; false when the storage cannot grow.
bool PlacePendingRows(BuildShared& b, std::vector<GtransThreadWork>& threads) {
  TransitionMatrix& mx = b.Matrix;
  const int64_t total = b.Used.load();
  const int32_t cap = CapacityAfter(mx.TransCap, total);
  if (cap < 0) return false;
  if (total > b.Room &&
      !TestedAllocation([&] { mx.TransVal.resize(static_cast<size_t>(cap) + 1); })) {
    return false;
  }
  for (GtransThreadWork& w : threads) {
    for (const PendingRow& r : w.Pending) {
      std::memcpy(mx.TransVal.data() + r.Start + 1, w.Values.data() + r.Offset,
                  sizeof(float) * static_cast<size_t>(r.Length));
      TransRowEntry& entry = mx.TransRow[static_cast<size_t>(r.Dest)];
      entry.First = static_cast<int32_t>(r.Start + 1);
      entry.Last = static_cast<int32_t>(r.Start + r.Length);
    }
    w.Pending.clear();
    w.Values.clear();
  }
  mx.TransCap = cap;
  mx.TransUsed = static_cast<int32_t>(total);
  return true;
}
// Lays the rows of the build out as tiles; false when the storage cannot be
// had.
bool SizeTiles(TransitionMatrix& mx, int32_t two_n) {
  const int32_t tiles = two_n / kTileRows + 1;
  return TestedAllocation([&] {
    mx.Tiles.resize(static_cast<size_t>(tiles));
    int64_t offset = 0;
    for (int32_t t = 0; t < tiles; ++t) {
      const int32_t first = t * kTileRows, last = std::min(first + kTileRows - 1, two_n);
      int32_t lo = std::numeric_limits<int32_t>::max(), hi = -1;
      for (int32_t i = first; i <= last; ++i) {
        const TransRowEntry& r = mx.TransRow[static_cast<size_t>(i)];
        lo = std::min(lo, r.SrcLo);
        hi = std::max(hi, r.SrcLo + (r.Last - r.First));
      }
      mx.Tiles[static_cast<size_t>(t)] = {offset, lo, hi};
      offset += static_cast<int64_t>(hi - lo + 1) * kTileRows;
    }
    if (mx.TileVal.size() < static_cast<size_t>(offset)) {
      mx.TileVal.clear();
      mx.TileVal.shrink_to_fit();
      mx.TileVal.resize(static_cast<size_t>(offset));
    }
  });
}

void FillTiles(TransitionMatrix& mx, int32_t two_n) {
  const int32_t tiles = static_cast<int32_t>(mx.Tiles.size());
#pragma omp for schedule(dynamic, 1)
  for (int32_t t = 0; t < tiles; ++t) {
    const TransTile& tile = mx.Tiles[static_cast<size_t>(t)];
    float* out = mx.TileVal.data() + tile.Offset;
    std::fill(out, out + static_cast<int64_t>(tile.SrcHi - tile.SrcLo + 1) * kTileRows, 0.0f);
    const int32_t first = t * kTileRows, last = std::min(first + kTileRows - 1, two_n);
    for (int32_t i = first; i <= last; ++i) {
      const TransRowEntry& r = mx.TransRow[static_cast<size_t>(i)];
      const float* in = mx.TransVal.data() + r.First;
      float* lane = out + static_cast<int64_t>(r.SrcLo - tile.SrcLo) * kTileRows + (i - first);
      for (int32_t e = 0; e <= r.Last - r.First; ++e) lane[e * kTileRows] = in[e];
    }
  }
}
}  // namespace

void WriteTooLargeNeMessage(Channel& master, int indent) {
  const std::string blanks(static_cast<size_t>(indent), ' ');
  master.Record("The maximum value of Ne set in your data is too large");
  master.Record(blanks + "that your computer has not enough RAM to run the program. ");
  master.Record(blanks + "Try a smaller maximum value of Ne and re-run the program");
}

bool TransitionMatrix::Reserve(int32_t two_n) {
  return TestedAllocation([&] {
    const size_t room = TransCap >= 0 ? static_cast<size_t>(TransCap) + 1 : 0;
    if (TransVal.size() < room) {
      TransVal.clear();
      TransVal.shrink_to_fit();
      TransVal.resize(room);
    }
    TransRow.resize(static_cast<size_t>(two_n) + 1);
  });
}

double TransitionMatrix::Entry(int32_t i, int32_t j) const {
  const TransRowEntry& r = TransRow[static_cast<size_t>(i)];
  const int32_t t = j - r.SrcLo;
  if (t < 0 || t > r.Last - r.First) return 0.0;
  return TransVal[static_cast<size_t>(r.First + t)];
}

int32_t EnlargedCapacity(int32_t cap, int32_t used) {
  if (used == kInt32Max) return used;
  const float grown = static_cast<float>(cap) * 1.1f;
  int32_t next = 0;
  if (grown >= 2147483648.0f) {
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
  const int threads = std::max(in.NumThread, 1);
  UntestedAllocation([&] {
    if (state.Threads.size() < static_cast<size_t>(threads)) state.Threads.resize(threads);
    for (int t = 0; t < threads; ++t) {
      std::vector<float>& row = state.Threads[t].RowWork;
      if (row.size() < static_cast<size_t>(two_n) + 1) row.resize(static_cast<size_t>(two_n) + 1);
    }
  });
  const double mq = (static_cast<double>(k) * m) / static_cast<double>(in.NumClass);
  const double c0 = static_cast<double>(two_n) * mq;
  const double r = std::fabs(1.0 - m) < kTiny ? 1.0 : 1.0 / (1.0 - m);
  FillMigFreqTab(state.Tab, two_n, mq, (1.0 - m) * inv_two_n);
  matrix.TransUsed = 0;

  const int64_t room =
      matrix.TransVal.empty() ? 0 : static_cast<int64_t>(matrix.TransVal.size()) - 1;
  BuildShared b{two_n, {two_n, c0, r}, state.Tab, in.Lg, matrix, room};
  // Rows, then (one thread) the rows that found no room and the tile
  // layout, then the tiles, in one parallel region.
  bool placed = false;
  auto build = [&] {
    GtransRowLoop(b, state.Threads);
#pragma omp single
    placed = !b.Failed.load() && PlacePendingRows(b, state.Threads) && SizeTiles(matrix, two_n);
    if (placed) FillTiles(matrix, two_n);
  };
  if (in.NumThread >= 2) {
#pragma omp parallel num_threads(in.NumThread)
    build();
  } else {
    build();
  }
  if (!placed) {
    for (GtransThreadWork& w : state.Threads) {
      w.Pending.clear();
      w.Values.clear();
    }
    WriteTooLargeNeMessage(master, 1);
    throw RunStop{1};
  }
}
