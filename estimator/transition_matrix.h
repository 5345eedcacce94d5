#pragma once
// The one-generation Wright-Fisher transition matrix with migration from the
// source, for 2N gene copies, rate m and source class k, held as banded
// sparse rows: per destination state only the band of source states whose
// probabilities lie within ProbCut of the row's largest.
#include <cstdint>
#include <vector>

#include "estimator_state.h"
#include "log_gamma.h"
#include "record_output.h"

// Row i of the matrix: its entries stand at positions First..Last of
// TransVal and belong to the source states SrcLo, SrcLo + 1, ...
struct TransRowEntry {
  int32_t First = 1;
  int32_t Last = 0;
  int32_t SrcLo = 0;
};

// The rows of destinations 16t .. 16t + 15 side by side, for the forward
// pass: for each source state j of the union of their bands, the 16 entries
// of state j stand together at Offset + 16 (j - SrcLo), 0 where j lies
// outside a row's band. A zero entry adds exactly nothing to a forward sum,
// so a tile gives each row's sum to the bit, sixteen rows at a time.
inline constexpr int32_t kTileRows = 16;
struct TransTile {
  int64_t Offset = 0;
  int32_t SrcLo = 0;
  int32_t SrcHi = -1;
};

// The matrix of the last build. Every entry is a single-precision
// exponential widened to double, so single precision holds it exactly and
// halves the memory traffic of the forward pass. Position 0 is never
// written. The storage may hold more room than TransCap, the capacity as the
// growth rule sets it.
struct TransitionMatrix {
  std::vector<float> TransVal;
  std::vector<TransRowEntry> TransRow;  // destination states 0..2N
  int32_t TransCap = 0;
  int32_t TransUsed = 0;
  std::vector<TransTile> Tiles;  // tiles 0..2N / 16
  std::vector<float> TileVal;

  // Room for positions 0..TransCap (none when TransCap < 0) and for rows
  // 0..two_n; false when either request fails.
  bool Reserve(int32_t two_n);
  // The entry of row i for source state j, 0 outside the row's band.
  double Entry(int32_t i, int32_t j) const;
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

// A row computed by a thread that found no room for it in TransVal; it is
// placed after the parallel loop, once the storage has grown.
struct PendingRow {
  int32_t Dest;
  int32_t SrcLo;
  int64_t Start;   // its reserved place: positions Start + 1 ...
  int64_t Offset;  // where its entries stand in the thread's Values
  int32_t Length;
};

// One thread's work row (source states 0..2N) and its pending rows.
struct GtransThreadWork {
  std::vector<float> RowWork;
  std::vector<PendingRow> Pending;
  std::vector<float> Values;
};

// What GTRANS keeps between builds.
struct GtransState {
  MigFreqTab Tab;
  std::vector<GtransThreadWork> Threads;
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

// Builds the matrix for two_n (at least 2), inv_two_n = 1 / two_n, m and
// class k into `matrix`, whose Reserve(two_n) must have succeeded. Raises
// matrix.TransCap as the growth rule does when the entries do not fit. When
// the storage cannot grow, writes the three-line message on `master` and
// throws RunStop{1}.
void GTRANS(int32_t two_n, double inv_two_n, double m, int32_t k, TransitionMatrix& matrix,
            GtransState& state, const GtransInputs& in, Channel& master);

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
