#pragma once
// The one-generation Wright-Fisher transition matrix with migration from the
// source, for 2N gene copies, rate m and source class k, held as banded
// sparse rows: per destination state only the band of source states whose
// probabilities lie within ProbCut of the row's largest.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "estimator_state.h"
#include "log_gamma.h"
#include "record_output.h"

// Row i of the matrix: the band of source states SrcLo, SrcLo + 1, ... with
// Last - First + 1 entries. First..Last are the positions the row would hold
// if all rows stood one after another in ascending order of i from position
// 1, so that TransUsed is the last row's Last.
struct TransRowEntry {
  int32_t First = 1;
  int32_t Last = 0;
  int32_t SrcLo = 0;
};

// The rows of destinations 16t .. 16t + 15 side by side, for the forward
// pass: for each source state j of the union of their bands, the 16 entries
// of state j stand together at Offset + 16 (j - SrcLo), 0 where j lies
// outside a row's band (and in the lanes past 2N of the last tile). A zero
// entry adds exactly nothing to a forward sum, so a tile gives each row's
// sum to the bit, sixteen rows at a time. Tiles may stand in TileVal in any
// order; only Offset locates them.
inline constexpr int32_t kTileRows = 16;
struct TransTile {
  int64_t Offset = 0;
  int32_t SrcLo = 0;
  int32_t SrcHi = -1;
};

// Storage for values that are written before they are read: new room is
// not initialised, so that growing costs no zeroing and no page faults for
// room a build never reaches, and growing keeps the pages already in use (a
// large block's pages are moved, not copied).
class FloatStore {
 public:
  FloatStore() = default;
  FloatStore(const FloatStore&) = delete;
  FloatStore& operator=(const FloatStore&) = delete;
  FloatStore(FloatStore&& other) noexcept { Swap(other); }
  FloatStore& operator=(FloatStore&& other) noexcept {
    FloatStore gone(std::move(*this));
    Swap(other);
    return *this;
  }
  ~FloatStore();

  float* data() { return data_; }
  const float* data() const { return data_; }
  size_t size() const { return size_; }
  float& operator[](size_t i) { return data_[i]; }
  const float& operator[](size_t i) const { return data_[i]; }

  // Room for at least n values, the contents kept; throws std::bad_alloc
  // (the store unchanged) when the room cannot be had.
  void Grow(size_t n);

 private:
  void Swap(FloatStore& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  float* data_ = nullptr;
  size_t size_ = 0;
};

// The matrix of the last build, as tiles. Every entry is a single-precision
// exponential widened to double, so single precision holds it exactly and
// halves the memory traffic of the forward pass. TransCap is the capacity in
// entries as the growth rule sets it; the tile storage holds room for
// TransCap entries and the tiles' zero padding, and only grows.
struct TransitionMatrix {
  std::vector<TransRowEntry> TransRow;  // destination states 0..2N
  int32_t TransCap = 0;
  int32_t TransUsed = 0;
  std::vector<TransTile> Tiles;  // tiles 0..2N / 16
  FloatStore TileVal;

  // Room for TransCap entries (none when TransCap < 0) with their tiles'
  // padding, and for rows 0..two_n; false when a request fails.
  bool Reserve(int32_t two_n);
  // The entry of row i for source state j, 0 outside the row's band.
  double Entry(int32_t i, int32_t j) const;
  // The entries row after row in ascending order of i, at the positions
  // TransRow gives (position 0 holds 0): the matrix as banded rows.
  std::vector<float> RowValues() const;
};

// pj, ln pj and ln(1 - pj) per source state 0..TabTwoN; the logarithms only
// where 1e-9 < pj < 1. Kept from one build to the next.
struct MigFreqTab {
  int32_t TabTwoN = -1;
  std::vector<double> P, LogP, Log1mP;
  // The migration term and drift step of the last fill: a build with the
  // same 2N and the same two values finds the table as it would fill it.
  double FillMq = -1.0;
  double FillStep = -1.0;
};

// What GTRANS keeps between builds, and what the threads of one build share.
// The counters are 0 between builds: the thread that finishes a build's last
// tile completes the build and clears them.
struct GtransState {
  MigFreqTab Tab;
  std::vector<FloatStore> Rows;  // per thread, 16 work rows over source states 0..2N
  int32_t RowSlots = 0;          // Rows.size() as the last completed build left it
  std::atomic<int64_t> NextOffset{0};
  std::atomic<int32_t> TilesDone{0};
  bool Built = false;         // the last build succeeded
  std::vector<int32_t> Redo;  // its tiles placed beyond the storage it found
};

// The tables and settings a build reads besides its arguments.
struct GtransInputs {
  const LogGammaTable& Lg;
  int32_t NumClass;
  int32_t NumThread;
};

// The three lines written when the matrix cannot be had. Its second and
// third lines begin with `indent`: two blanks after a failed first request
// (the engine's), one after a failed enlargement (GTRANS's).
void WriteTooLargeNeMessage(Channel& master, int indent);

// Below this 2N a build runs in the calling thread: its 20 or so tiles take
// under 0.2 ms on one thread, and starting threads that sleep between
// regions costs as much as they save.
inline constexpr int32_t kThreadedTwoN = 300;

// Builds the matrix for two_n (at least 2), inv_two_n = 1 / two_n, m and
// class k into `matrix`, whose Reserve(two_n) must have succeeded. Called
// from outside any parallel region; opens one of in.NumThread threads from
// 2N = kThreadedTwoN on. Raises matrix.TransCap as the growth rule does when the
// entries do not fit. When the storage cannot grow, writes the three-line
// message on `master` and throws RunStop{1}.
void GTRANS(int32_t two_n, double inv_two_n, double m, int32_t k, TransitionMatrix& matrix,
            GtransState& state, const GtransInputs& in, Channel& master);

// The same build, called with the same arguments by every thread of an
// enclosing parallel region (worksharing inside, no region of its own; it
// returns after the loop's barrier), after Reserve(two_n) outside it. Gives
// the matrix GTRANS gives. Returns false on every thread when the storage
// cannot grow; the caller then writes the message. Two calls must be
// separated by a barrier, as the loop that reads the matrix ends with one.
bool GtransInRegion(int32_t two_n, double inv_two_n, double m, int32_t k,
                    TransitionMatrix& matrix, GtransState& state, const GtransInputs& in);

// What GtransInRegion would set up first for these arguments (the table of
// pj and its logarithms, a slot of work rows per thread), done by one thread
// alone, so that the build that follows needs no setup: no single section
// and no barrier. To be called where no build reads the table, and seen by
// every thread of the build (through a barrier) before it starts.
void GtransPrepare(int32_t two_n, double inv_two_n, double m, int32_t k, GtransState& state,
                   const GtransInputs& in);

// The same build in the calling thread alone, inside a parallel region or
// outside one (no worksharing), with work-row slot 0 of `state`, which no
// other thread may use meanwhile. Gives the matrix GTRANS gives; false when
// the storage cannot grow (nothing written).
bool GtransAlone(int32_t two_n, double inv_two_n, double m, int32_t k, TransitionMatrix& matrix,
                 GtransState& state, const GtransInputs& in);

// The capacity after one enlargement of `cap` with `used` entries filled:
// the single-precision 1.1-fold of cap, truncated, but always above `used`
// and within 32 bits. Returns `used` itself when no larger value fits.
int32_t EnlargedCapacity(int32_t cap, int32_t used);

// The capacity that entry-by-entry appends of `total` entries leave, starting
// from `cap`; -1 when `total` does not fit in 32 bits.
int32_t CapacityAfter(int32_t cap, int64_t total);

// One row of a build, exposed for the tests: computes row i into `row`
// (source states 0..2N) from the table and returns its band lo..hi.
struct RowScalars {
  int32_t TwoN;
  double C0;  // 2N * m q
  double R;   // 1 / (1 - m), or 1 when m lies within 1e-9 of 1
};
void ComputeTransRow(int32_t i, const RowScalars& s, const MigFreqTab& tab,
                     const LogGammaTable& lg, float* row, int32_t& lo, int32_t& hi);
