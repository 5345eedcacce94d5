#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "log_gamma.h"
#include "run_stop.h"
#include "support.h"
#include "transition_matrix.h"

namespace {
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// One build of GTRANS with its own state and a capacity given up front.
struct Build {
  TransitionMatrix mx;
  GtransState state;
  std::string screen;
  Channel master = Channel::Memory(&screen);

  Build(const LogGammaTable& lg, int32_t two_n, double m, int32_t k, int32_t num_class,
        int32_t threads, int32_t cap) {
    mx.TransCap = cap;
    EXPECT_TRUE(mx.Reserve(two_n));
    Run(lg, two_n, m, k, num_class, threads);
  }
  void Run(const LogGammaTable& lg, int32_t two_n, double m, int32_t k, int32_t num_class,
           int32_t threads) {
    GTRANS(two_n, 1.0 / two_n, m, k, mx, state, GtransInputs{lg, num_class, threads}, master);
  }
};

LogGammaTable Table(int32_t top) {
  LogGammaTable lg;
  BuildLogGamma(lg, 1.0004, top);
  return lg;
}

// The tile layout the forward pass reads: each tile spans exactly the union
// of its rows' bands, every value outside a row's band and every lane past
// 2N is +0, and the tiles stand apart within the storage.
void ExpectTileLayout(const TransitionMatrix& mx, int32_t two_n) {
  ASSERT_EQ(mx.Tiles.size(), static_cast<size_t>(two_n / kTileRows + 1));
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (size_t t = 0; t < mx.Tiles.size(); ++t) {
    const TransTile& tile = mx.Tiles[t];
    int32_t lo = kMax, hi = -1;
    for (int32_t r = 0; r < kTileRows; ++r) {
      const int32_t i = static_cast<int32_t>(t) * kTileRows + r;
      if (i > two_n) break;
      const TransRowEntry& row = mx.TransRow[i];
      lo = std::min(lo, row.SrcLo);
      hi = std::max(hi, row.SrcLo + row.Last - row.First);
    }
    ASSERT_EQ(tile.SrcLo, lo) << t;
    ASSERT_EQ(tile.SrcHi, hi) << t;
    spans.push_back({tile.Offset, tile.Offset + int64_t{hi - lo + 1} * kTileRows});
    for (int32_t r = 0; r < kTileRows; ++r) {
      const int32_t i = static_cast<int32_t>(t) * kTileRows + r;
      const TransRowEntry* row = i <= two_n ? &mx.TransRow[i] : nullptr;
      for (int32_t j = lo; j <= hi; ++j) {
        if (row != nullptr && j >= row->SrcLo && j <= row->SrcLo + row->Last - row->First) continue;
        uint32_t bits = 1;
        std::memcpy(&bits, &mx.TileVal[tile.Offset + (j - lo) * kTileRows + r], sizeof bits);
        ASSERT_EQ(bits, 0u) << "tile " << t << " lane " << r << " source " << j;
      }
    }
  }
  std::sort(spans.begin(), spans.end());
  ASSERT_GE(spans.front().first, 0);
  for (size_t t = 1; t < spans.size(); ++t) ASSERT_LE(spans[t - 1].second, spans[t].first);
  ASSERT_LE(spans.back().second, static_cast<int64_t>(mx.TileVal.size()));
}

struct RowCase {
  int32_t two_n;
  double m;
  int32_t k, num_class;
};

class RowAgreement : public ::testing::TestWithParam<RowCase> {};

// Stored entries are the binomial probabilities (to single precision), and
// each row's band holds every entry above 1e-10 of the row's largest.
TEST_P(RowAgreement, EntriesAndBandsMatchTheDenseRows) {
  const RowCase c = GetParam();
  const LogGammaTable lg = Table(c.two_n);
  Build b(lg, c.two_n, c.m, c.k, c.num_class, 1, 1);
  const auto dense = DenseTransition(lg, c.two_n, c.m, static_cast<double>(c.k) / c.num_class);
  for (int32_t i = 0; i <= c.two_n; ++i) {
    const TransRowEntry& r = b.mx.TransRow[i];
    const int32_t lo = r.SrcLo, hi = r.SrcLo + r.Last - r.First;
    ASSERT_LE(lo, hi);
    double stored_max = 0.0, dense_max = 0.0;
    for (int32_t j = 0; j <= c.two_n; ++j) dense_max = std::max(dense_max, dense[i][j]);
    for (int32_t j = lo; j <= hi; ++j) {
      const double v = b.mx.Entry(i, j);
      stored_max = std::max(stored_max, v);
      EXPECT_NEAR(v, dense[i][j], 4e-6 * dense[i][j] + 2e-22) << "row " << i << " source " << j;
    }
    if (stored_max < 1e-9) {
      EXPECT_EQ(lo, hi);
      EXPECT_LT(dense_max, 1.001e-9) << "row " << i;
      continue;
    }
    for (int32_t j = 0; j <= c.two_n; ++j) {
      if (dense[i][j] > 1.0001e-10 * dense_max) {
        EXPECT_TRUE(lo <= j && j <= hi) << "row " << i << " source " << j;
      }
    }
  }
  ExpectTileLayout(b.mx, c.two_n);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowAgreement,
    ::testing::Values(RowCase{40, 0.0, 0, 4}, RowCase{40, 0.3, 2, 4}, RowCase{40, 0.3, 0, 4},
                      RowCase{40, 0.3, 4, 4}, RowCase{60, 1.0 - 1e-10, 1, 2},
                      RowCase{30, 1.0, 1, 2}, RowCase{2, 0.0, 0, 1}, RowCase{700, 0.05, 1, 2},
                      RowCase{700, 0.0, 0, 1}, RowCase{333, 0.9, 7, 10}));

// One row written step by step in double precision: the table of pj with
// the drift term added state by state, the two passes from the start state
// with their running maximum, the single-state band of a row without an
// entry of 1e-9, and the narrowed lower end.
struct PlainRow {
  int32_t lo, hi;
  std::vector<double> entries;
};

PlainRow PlainTransRow(const LogGammaTable& lg, int32_t two_n, double m, int32_t k,
                       int32_t num_class, int32_t i) {
  const double tiny = 9.999999717180685e-10;
  const double mq = (k * m) / num_class, c0 = two_n * mq;
  const double r = std::fabs(1.0 - m) < tiny ? 1.0 : 1.0 / (1.0 - m);
  const double step = (1.0 - m) * (1.0 / two_n);
  std::vector<double> p(two_n + 1);
  double d = 0.0;
  for (int32_t j = 0; j <= two_n; ++j) {
    if (j > 0) d = d + step;
    p[j] = mq + d;
  }
  double js = std::round((i - c0) * r);
  js = std::min(std::max(js, 1.0), two_n - 1.0);
  const int32_t jstar = static_cast<int32_t>(js);
  const int32_t near_lo = std::max(jstar - 3, 0), near_hi = std::min(jstar + 3, two_n);
  const double cb = lg[two_n] - lg[i] - lg[two_n - i];
  std::vector<double> work(two_n + 1, -7.0);
  double big = -1.0, t = 0.0;
  int32_t a = jstar;
  auto visit = [&](int32_t j, int32_t near) {
    double e, lp;
    if (p[j] <= tiny) {
      e = i == 0 ? 1.0 : 0.0;
      lp = i == 0 ? 0.0 : -1e300;
    } else if (p[j] >= 1.0) {
      e = i == two_n ? 1.0 : 0.0;
      lp = i == two_n ? 0.0 : -1e300;
    } else {
      lp = i * std::log(p[j]) + cb + (two_n - i) * std::log(1.0 - p[j]);
      e = lp > -50.0 ? static_cast<double>(std::exp(static_cast<float>(lp))) : 0.0;
    }
    work[j] = e;
    if (e > big) {
      big = e;
      t = lp + -23.025850929940457;
      a = j;
      return big < tiny && j == near;
    }
    if (lp < t) return true;
    return big < tiny && j == near;
  };
  int32_t end1 = 0, end2 = two_n;
  for (int32_t j = jstar; j >= 0; --j) {
    if (visit(j, near_lo)) {
      end1 = j;
      break;
    }
  }
  for (int32_t j = jstar + 1; j <= two_n; ++j) {
    if (visit(j, near_hi)) {
      end2 = j;
      break;
    }
  }
  PlainRow row{a, a, {}};
  if (!(big < tiny)) {
    row.lo = end1;
    row.hi = end2;
    for (int32_t j = a - 1; j >= end1; --j) {
      if (work[j] < big * 1e-10) {
        row.lo = j;
        break;
      }
    }
  }
  for (int32_t j = row.lo; j <= row.hi; ++j) row.entries.push_back(work[j]);
  return row;
}

class PlainRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(PlainRows, BandsAndEntriesEqualTheStepByStepRows) {
  const RowCase c = GetParam();
  const LogGammaTable lg = Table(c.two_n);
  Build b(lg, c.two_n, c.m, c.k, c.num_class, 3, 1);
  for (int32_t i = 0; i <= c.two_n; ++i) {
    const PlainRow expect = PlainTransRow(lg, c.two_n, c.m, c.k, c.num_class, i);
    const TransRowEntry& r = b.mx.TransRow[i];
    ASSERT_EQ(r.SrcLo, expect.lo) << "row " << i;
    ASSERT_EQ(r.SrcLo + r.Last - r.First, expect.hi) << "row " << i;
    for (int32_t j = expect.lo; j <= expect.hi; ++j) {
      ASSERT_EQ(b.mx.Entry(i, j), expect.entries[j - expect.lo]) << "row " << i << " source " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainRows,
    ::testing::Values(RowCase{40, 0.0, 0, 4}, RowCase{40, 0.3, 2, 4}, RowCase{40, 0.3, 4, 4},
                      RowCase{60, 1.0 - 1e-10, 1, 2}, RowCase{30, 1.0, 1, 2}, RowCase{2, 0.0, 0, 1},
                      RowCase{700, 0.05, 1, 2}, RowCase{333, 0.9, 7, 10}, RowCase{5000, 0.0, 0, 1},
                      RowCase{3000, 1e-12, 1, 100}));

// Rows 0 and 2N meet the states whose pj is 0 or 1, which give exactly 1.
TEST(Gtrans, EndRowsAndEndClasses) {
  const LogGammaTable lg = Table(40);
  struct EndCase {
    double m;
    int32_t k;
    bool lost_exact;  // pj = 0 at state 0: Entry(0, 0) is exactly 1
  };
  const EndCase cases[] = {{0.0, 3, true}, {0.3, 0, true}, {0.3, 4, false}};
  for (const EndCase& c : cases) {
    Build b(lg, 40, c.m, c.k, 4, 1, 1);
    const auto dense = DenseTransition(lg, 40, c.m, c.k / 4.0);
    for (const int32_t i : {0, 40}) {
      const double v = b.mx.Entry(i, i);
      if (i == 0 && c.lost_exact) {
        EXPECT_EQ(v, 1.0) << c.m << " " << c.k;
      } else {
        EXPECT_NEAR(v, dense[i][i], 4e-6 * dense[i][i]) << c.m << " " << c.k << " " << i;
      }
    }
  }
  Build drift(lg, 40, 0.0, 0, 4, 1, 1);
  EXPECT_EQ(drift.mx.Entry(5, 0), 0.0);
  EXPECT_NEAR(drift.mx.Entry(40, 40), 1.0, 1e-6);
}

TEST(Gtrans, OneThreadStoresRowsInOrder) {
  const LogGammaTable lg = Table(300);
  Build b(lg, 300, 0.1, 1, 2, 1, 1000000);
  EXPECT_EQ(b.mx.TransRow[0].First, 1);
  for (int32_t i = 1; i <= 300; ++i) EXPECT_EQ(b.mx.TransRow[i].First, b.mx.TransRow[i - 1].Last + 1);
  EXPECT_EQ(b.mx.TransRow[300].Last, b.mx.TransUsed);
}

TEST(Gtrans, ThreadsGiveTheSameRows) {
  const int32_t two_n = 900;
  const LogGammaTable lg = Table(two_n);
  Build one(lg, two_n, 0.02, 3, 5, 1, 1);
  for (int32_t threads : {2, 4}) {
    Build many(lg, two_n, 0.02, 3, 5, threads, 1);
    ASSERT_EQ(many.mx.TransUsed, one.mx.TransUsed);
    EXPECT_EQ(many.mx.TransCap, one.mx.TransCap);
    for (int32_t i = 0; i <= two_n; ++i) {
      ASSERT_EQ(many.mx.TransRow[i].SrcLo, one.mx.TransRow[i].SrcLo);
      ASSERT_EQ(many.mx.TransRow[i].Last - many.mx.TransRow[i].First,
                one.mx.TransRow[i].Last - one.mx.TransRow[i].First);
      for (int32_t j = 0; j <= two_n; ++j) ASSERT_EQ(many.mx.Entry(i, j), one.mx.Entry(i, j));
    }
    ExpectTileLayout(many.mx, two_n);
  }
}

// The matrix as the forward pass sees it, whatever the tiles' places: the
// counts, every row's band and positions, every tile's span and the bits of
// its values (padding included), tile after tile.
struct TileImage {
  std::vector<int64_t> shape;
  std::vector<uint32_t> bits;
  bool operator==(const TileImage& o) const { return shape == o.shape && bits == o.bits; }
};

TileImage Image(const TransitionMatrix& mx) {
  TileImage im;
  im.shape = {mx.TransUsed, mx.TransCap};
  for (const TransRowEntry& r : mx.TransRow) im.shape.insert(im.shape.end(), {r.First, r.Last, r.SrcLo});
  for (const TransTile& tile : mx.Tiles) {
    im.shape.insert(im.shape.end(), {tile.SrcLo, tile.SrcHi});
    const size_t n = static_cast<size_t>(tile.SrcHi - tile.SrcLo + 1) * kTileRows;
    const size_t at = im.bits.size();
    im.bits.resize(at + n);
    std::memcpy(im.bits.data() + at, mx.TileVal.data() + tile.Offset, n * sizeof(float));
  }
  return im;
}

struct Step {
  double m;
  int32_t k;
};

// The matrices of `steps`, built one after another with the in-region entry
// by every thread of one parallel region, each copied out between builds.
std::vector<TileImage> InRegionImages(const LogGammaTable& lg, int32_t two_n, int32_t num_class,
                                      const std::vector<Step>& steps, int32_t threads,
                                      int32_t cap) {
  TransitionMatrix mx;
  mx.TransCap = cap;
  EXPECT_TRUE(mx.Reserve(two_n));
  GtransState state;
  std::vector<TileImage> images(steps.size());
  bool built = true;
#pragma omp parallel num_threads(threads)
  for (size_t s = 0; s < steps.size(); ++s) {
    const bool ok = GtransInRegion(two_n, 1.0 / two_n, steps[s].m, steps[s].k, mx, state,
                                   GtransInputs{lg, num_class, threads});
#pragma omp single
    {
      built = built && ok;
      images[s] = Image(mx);
    }
  }
  EXPECT_TRUE(built);
  return images;
}

// The matrices of `steps`, built one after another by GTRANS on `threads`
// threads with one state.
std::vector<TileImage> GtransImages(const LogGammaTable& lg, int32_t two_n, int32_t num_class,
                                    const std::vector<Step>& steps, int32_t threads) {
  std::vector<TileImage> images;
  Build b(lg, two_n, steps[0].m, steps[0].k, num_class, threads, 1);
  for (size_t s = 0; s < steps.size(); ++s) {
    if (s > 0) b.Run(lg, two_n, steps[s].m, steps[s].k, num_class, threads);
    ExpectTileLayout(b.mx, two_n);
    images.push_back(Image(b.mx));
  }
  return images;
}

// Every way of building gives the same matrices: one thread, the threaded
// build on 2 to 4 threads and the in-region entry on 1 to 4 threads, at 2N
// around tile boundaries and around the size below which builds stay serial,
// for classes 0, k and NumClass, with the table kept or refilled between
// builds.
TEST(Gtrans, EveryBuildGivesTheSameTiles) {
  const int32_t above = (kThreadedTwoN / kTileRows + 1) * kTileRows;
  const int32_t sizes[] = {2,  15, 16, 17, 31, 32, 33, kThreadedTwoN - 1, kThreadedTwoN,
                           kThreadedTwoN + 1, above - 1, above, above + 1};
  const LogGammaTable lg = Table(above + 1);
  const std::vector<Step> steps = {{0.0, 0}, {0.2, 0}, {0.2, 0}, {0.2, 3}, {0.2, 5}};
  for (const int32_t two_n : sizes) {
    SCOPED_TRACE(two_n);
    const std::vector<TileImage> serial = GtransImages(lg, two_n, 5, steps, 1);
    for (int32_t threads : {1, 2, 3, 4}) {
      const std::vector<TileImage> many = GtransImages(lg, two_n, 5, steps, threads);
      const std::vector<TileImage> region = InRegionImages(lg, two_n, 5, steps, threads, 1);
      for (size_t s = 0; s < steps.size(); ++s) {
        EXPECT_TRUE(many[s] == serial[s]) << threads << " threads, step " << s;
        EXPECT_TRUE(region[s] == serial[s]) << threads << " threads in a region, step " << s;
      }
    }
  }
}

// Storage that turns out too small for the tiles (by one value, or nearly
// all of them) grows and gives the same tiles, on one thread, on three and
// in a region.
TEST(Gtrans, TilesBeyondTheStorageAreWrittenOnceItGrows) {
  const int32_t two_n = 1000;
  const LogGammaTable lg = Table(two_n);
  Build ample(lg, two_n, 0.1, 1, 2, 1, 10000000);
  const TileImage expect = Image(ample.mx);
  int64_t used = 0;
  for (const TransTile& t : ample.mx.Tiles) used += int64_t{t.SrcHi - t.SrcLo + 1} * kTileRows;
  TransitionMatrix probe;
  probe.TransCap = 0;
  ASSERT_TRUE(probe.Reserve(two_n));
  const int64_t padding = static_cast<int64_t>(probe.TileVal.size());
  const int32_t one_short = static_cast<int32_t>(used - 1 - padding);
  for (const int32_t cap : {one_short, -1}) {
    SCOPED_TRACE(cap);
    for (int32_t threads : {1, 3}) {
      Build b(lg, two_n, 0.1, 1, 2, threads, cap);
      ExpectTileLayout(b.mx, two_n);
      EXPECT_EQ(b.mx.TransCap, CapacityAfter(cap, ample.mx.TransUsed));
      ASSERT_GE(static_cast<int64_t>(b.mx.TileVal.size()), used);
      TileImage im = Image(b.mx);
      im.shape[1] = expect.shape[1];  // the capacity, checked above
      EXPECT_TRUE(im == expect) << threads << " threads";
    }
    const std::vector<TileImage> region = InRegionImages(lg, two_n, 2, {{0.1, 1}}, 3, cap);
    TileImage im = region[0];
    im.shape[1] = expect.shape[1];
    EXPECT_TRUE(im == expect) << "in a region";
  }
}

// A capacity of exactly the entries needed does not grow; one entry less
// grows once by 10 %; small and negative capacities grow until all fit.
TEST(Gtrans, CapacityGrowsAsEntriesArrive) {
  const LogGammaTable lg = Table(200);
  Build ample(lg, 200, 0.1, 1, 2, 1, 100000);
  const int32_t total = ample.mx.TransUsed;
  struct CapCase {
    int32_t cap, expect;
  };
  const CapCase cases[] = {{total, total},
                           {total - 1, static_cast<int32_t>(static_cast<float>(total - 1) * 1.1f)},
                           {5, CapacityAfter(5, total)},
                           {0, CapacityAfter(0, total)},
                           {-1, CapacityAfter(-1, total)}};
  for (const CapCase& c : cases) {
    for (int32_t threads : {1, 3}) {
      Build b(lg, 200, 0.1, 1, 2, threads, c.cap);
      EXPECT_EQ(b.mx.TransCap, c.expect) << c.cap;
      EXPECT_GE(b.mx.TransCap, total);
      ASSERT_EQ(b.mx.TransUsed, total);
      for (int32_t i = 0; i <= 200; ++i) {
        for (int32_t j = 0; j <= 200; ++j) ASSERT_EQ(b.mx.Entry(i, j), ample.mx.Entry(i, j));
      }
    }
  }
}

TEST(Gtrans, EnlargedCapacity) {
  struct Case {
    int32_t cap, used, expect;
  };
  const Case cases[] = {{1000, 1000, 1100}, {10, 10, 11}, {9, 9, 10},       {1, 1, 2},
                        {0, 0, 1},          {-1, 0, 1},   {2000000000, 2000000000, kMax},
                        {kMax, kMax, kMax}};
  for (const Case& c : cases) EXPECT_EQ(EnlargedCapacity(c.cap, c.used), c.expect) << c.cap;
  EXPECT_EQ(CapacityAfter(-1, 0), -1);
  EXPECT_EQ(CapacityAfter(10, 12), 12);  // 10 -> 11 -> 12
  EXPECT_EQ(CapacityAfter(1000, 1001), 1100);
  EXPECT_EQ(CapacityAfter(1, int64_t{kMax} + 1), -1);
}

// A build with the same 2N after another class or rate computes its rows
// from the logarithms of its own pj.
TEST(Gtrans, KeptTableGivesTheRowsOfAFreshOne) {
  const LogGammaTable lg = Table(50);
  struct Step {
    double m;
    int32_t k;
  };
  const Step before[] = {{0.3, 2}, {0.3, 3}, {1e-12, 4}};
  const Step after[] = {{0.3, 0}, {0.3, 1}, {1e-12, 1}};
  for (size_t c = 0; c < 3; ++c) {
    Build kept(lg, 50, before[c].m, before[c].k, 4, 1, 1);
    kept.Run(lg, 50, after[c].m, after[c].k, 4, 1);
    Build fresh(lg, 50, after[c].m, after[c].k, 4, 1, 1);
    for (int32_t i = 0; i <= 50; ++i) {
      ASSERT_EQ(kept.mx.TransRow[i].SrcLo, fresh.mx.TransRow[i].SrcLo);
      for (int32_t j = 0; j <= 50; ++j) ASSERT_EQ(kept.mx.Entry(i, j), fresh.mx.Entry(i, j)) << c;
    }
  }
}

// Storage that cannot grow ends the build with the message and status 1;
// the in-region entry (region_threads > 0) returns false on every thread
// and leaves the message to its caller.
void RunWithTooLittleMemory(int32_t region_threads) {
#ifdef __GLIBC__
  // One arena: another thread's arena keeps room reserved in the address
  // space that the limit below would not hold back.
  mallopt(M_ARENA_MAX, 1);
#endif
  const int32_t two_n = 20000;
  const LogGammaTable lg = Table(two_n);
  Build warm(lg, two_n, 0.0, 0, 1, 1, 1);  // work rows and table in place
  if (region_threads > 0) InRegionImages(lg, two_n, 1, {{0.0, 0}}, region_threads, 1);
  warm.mx = TransitionMatrix{};
  warm.mx.TransCap = 10;
  warm.mx.Reserve(two_n);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (16 << 20);
  setrlimit(RLIMIT_AS, &limit);
  if (region_threads > 0) {
    int32_t built = 0;
#pragma omp parallel num_threads(region_threads) reduction(+ : built)
    built += GtransInRegion(two_n, 1.0 / two_n, 0.0, 0, warm.mx, warm.state,
                            GtransInputs{lg, 1, region_threads});
    if (built != 0) std::exit(0);
    WriteTooLargeNeMessage(warm.master, 1);
    std::fputs(warm.screen.c_str(), stderr);
    std::exit(1);
  }
  try {
    warm.Run(lg, two_n, 0.0, 0, 1, 1);
  } catch (const RunStop& stop) {
    std::fputs(warm.screen.c_str(), stderr);
    std::exit(stop.status);
  }
  std::exit(0);
}

TEST(GtransDeathTest, StorageThatCannotGrowStops) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address-space cap leaves the sanitizer no room";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int32_t region_threads : {0, 2}) {
    EXPECT_EXIT(RunWithTooLittleMemory(region_threads), ::testing::ExitedWithCode(1),
                "The maximum value of Ne set in your data is too large\r\n that your computer has "
                "not enough RAM to run the program. \r\n Try a smaller maximum value of Ne and "
                "re-run the program\r\n")
        << region_threads;
  }
}
}  // namespace
