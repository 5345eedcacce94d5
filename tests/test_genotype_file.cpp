#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "estimator_fixture.h"
#include "genotype_file.h"
#include "support.h"

namespace {
Params MakeParams(int model, int coding, int loci, std::vector<int32_t> sizes /* 0..S */,
                  const std::string& data) {
  Params p;
  p.Model = model;
  p.DataForm = coding;
  p.NLOCI_T = loci;
  p.NumSmp = static_cast<int32_t>(sizes.size()) - 1;
  p.SmplSize = sizes;
  p.NGen.assign(sizes.size(), 0);
  for (int i = 1; i <= p.NumSmp; ++i) p.NGen[i] = 5 * (i - 1);
  p.DataFileName = data;
  p.ParFileName = "test.par";
  return p;
}

struct Loaded {
  AlleleTables t;
  CapturedRun run;
};

Loaded Load(const Params& p, const std::string& text, const ScratchDir& dir) {
  WriteTextFile(p.DataFileName, text);
  Loaded l;
  l.run = CaptureRun([&](Console& console) { ReadGenotypeFile(p, l.t, console); });
  (void)dir;
  return l;
}

std::vector<int32_t> Column(const IndexTable<int32_t>& table, int col, int rows) {
  std::vector<int32_t> v;
  for (int r = 1; r <= rows; ++r) v.push_back(table(r, col));
  return v;
}
}  // namespace

// Two focal samples of two individuals, three loci: locus 1 has values 3
// and 1, locus 2 is monomorphic, locus 3 has 2, 4 and 5 with one missing
// allele.
TEST(GenotypeFile, CountsInAllThreeCodingsAgree) {
  ScratchDir dir;
  const char* coding2 =
      "a1 3 1  7 7  2 4\n"
      "a2 3 3  7 7  4 0\n"
      "b1 1 1  7 7  5 5\n"
      "b2 1 3  7 7  2 2\n";
  Params p = MakeParams(0, 2, 3, {0, 2, 2}, dir.File("g.dat"));
  const Loaded l = Load(p, coding2, dir);
  ASSERT_EQ(l.run.status, -1) << l.run.all << l.run.master;
  EXPECT_EQ(l.t.NumPolyLoci, 2);
  EXPECT_EQ(l.t.NumMonoLoci, 1);
  EXPECT_EQ(l.t.NumLociUsed, 2);
  EXPECT_EQ(l.t.TotAlleles, 5);
  EXPECT_EQ(l.t.LocusAlleles, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(l.t.AlleleCode, (std::vector<int32_t>{0, 3, 1, 2, 4, 5}));
  EXPECT_EQ(Column(l.t.AlleleCount, 1, 5), (std::vector<int32_t>{3, 1, 1, 2, 0}));
  EXPECT_EQ(Column(l.t.AlleleCount, 2, 5), (std::vector<int32_t>{1, 3, 2, 0, 2}));
  EXPECT_EQ(Column(l.t.GeneCount, 1, 5), (std::vector<int32_t>{4, 4, 3, 3, 3}));
  EXPECT_EQ(Column(l.t.GeneCount, 2, 5), (std::vector<int32_t>{4, 4, 4, 4, 4}));
  EXPECT_EQ(Column(l.t.AlleleCountUsed, 2, 5), (std::vector<int32_t>{1, 3, 2, 0, 2}));
  EXPECT_EQ(l.run.master,
            "\r  Done for indiv = 1 to 4\r\n\r\nPreprocessing of genotype data... Done.\r\n");

  // The same genotypes as coding-0 tokens, over several lines per record.
  p.DataForm = 0;
  const Loaded l0 = Load(p,
                         "a1 0301 0707\n 0204\n"
                         "a2 0303 0707 0400\n"
                         "b1 0101 0707 0505\n"
                         "b2 0103 '0707' 0202 trailing words\n",
                         dir);
  ASSERT_EQ(l0.run.status, -1) << l0.run.all << l0.run.master;
  EXPECT_EQ(l0.t.AlleleCode, l.t.AlleleCode);
  EXPECT_EQ(Column(l0.t.AlleleCount, 2, 5), Column(l.t.AlleleCount, 2, 5));
  EXPECT_EQ(Column(l0.t.GeneCount, 1, 5), Column(l.t.GeneCount, 1, 5));
}

TEST(GenotypeFile, CodingOneDigitsAndCodingZeroHalves) {
  ScratchDir dir;
  // Coding 1: 0 -> (2,2), 1 -> (1,2), 2 -> (1,1), anything else missing.
  Params p = MakeParams(0, 1, 5, {0, 1, 1}, dir.File("g.dat"));
  const Loaded l = Load(p, "x 01023\ny 2109x\n", dir);
  ASSERT_EQ(l.run.status, -1) << l.run.all;
  // Locus 1: (2,2) then (1,1); locus 2: (1,2) twice; locus 3 only shows
  // 2; locus 4 shows 1 and a missing genotype; locus 5 is all missing.
  EXPECT_EQ(l.t.AlleleCode, (std::vector<int32_t>{0, 2, 1, 1, 2}));
  EXPECT_EQ(l.t.NumPolyLoci, 2);
  EXPECT_EQ(l.t.NumMonoLoci, 3);
  EXPECT_EQ(Column(l.t.AlleleCount, 1, 4), (std::vector<int32_t>{2, 0, 1, 1}));
  EXPECT_EQ(Column(l.t.AlleleCount, 2, 4), (std::vector<int32_t>{0, 2, 1, 1}));

  // Coding 0: 101 gives 1 and 0 (the odd character is ignored).
  p = MakeParams(0, 0, 1, {0, 1, 1}, dir.File("g0.dat"));
  const Loaded l0 = Load(p, "x 101\ny 1216\n", dir);
  ASSERT_EQ(l0.run.status, -1) << l0.run.all;
  EXPECT_EQ(l0.t.AlleleCode, (std::vector<int32_t>{0, 1, 12, 16}));
  EXPECT_EQ(Column(l0.t.GeneCount, 1, 3), (std::vector<int32_t>{1, 1, 1}));
}

TEST(GenotypeFile, MessagesNameTheStorageRow) {
  ScratchDir dir;
  const std::string input_error =
      "\r\n\r\nErrors in DATA INPUT. Insufficient data or incorrect\n"
      "  format. Please check your DATA in file test.par and re-run.\r\n";
  const struct {
    int model, coding, loci;
    std::vector<int32_t> sizes;
    std::string text;
    std::string all;     // every process
    std::string master;  // end of the master's output
  } cases[] = {
      // The source sample comes last in the file but first in storage:
      // the first record of the file is row 4.
      {1, 0, 2, {3, 1, 1}, "f1 0102 1\n", "\r\n\r\nError reading genotype at locus 2 of individual 4.\r\n", ""},
      {0, 0, 1, {0, 1, 1}, "f1 0x02\n", "\r\n\r\nError reading genotype at locus 1 of individual 1.\r\n", ""},
      // An empty quoted token has an empty first half.
      {0, 0, 2, {0, 1, 1}, "f1 0102 ''\n", "\r\n\r\nError reading genotype at locus 2 of individual 1.\r\n", ""},
      {0, 1, 5, {0, 1, 1}, "x 01023\ny 0102\n",
       "\r\n\r\nError reading genotype data of individual 2.\n"
       "The number of genotypes should be 5, but is found to be 4!\r\n", ""},
      {0, 1, 5, {0, 1, 1}, "x 0102312\n",
       "\r\n\r\nError reading genotype data of individual 1.\n"
       "The number of genotypes should be 5, but is found to be >= 6!\r\n", ""},
      {0, 2, 1, {0, 1, 1}, "x 1 2\ny 10000 1\n",
       "\r\n\r\nAllele value 10000 at locus 1 of individual 2 is above 9999.\r\n", ""},
      {0, 2, 1, {0, 1, 1}, "x 1 2\ny -40000 1\n",
       "\r\n\r\nAllele value -40000 at locus 1 of individual 2 is below -32768.\r\n", ""},
      {0, 2, 1, {0, 2, 1}, "x 1 2\n", "", input_error},            // too few records
      // The whole record is read before a token is judged: a read failure
      // wins, else the first locus whose token fails.
      {0, 0, 2, {0, 1, 1}, "f1 0x02\n", "", input_error},
      {0, 0, 3, {0, 1, 1}, "f1 0102 0x02 7\nf2 0101 0101 0101\n",
       "\r\n\r\nError reading genotype at locus 2 of individual 1.\r\n", ""},
      // Sample sizes far beyond the file: the reading stops at its end.
      {0, 2, 1000, {0, 1000000000, 1000000000}, "x 1 2\n", "", input_error},
      {1, 1, 3, {2000000000, 1, 1}, "x 012\ny 210\nz 111\n", "", input_error},
      {0, 2, 2, {0, 1, 1}, "x 1 2 3 q\ny 1 1 1 1\n", "", input_error},  // not an integer
  };
  for (const auto& c : cases) {
    Params p = MakeParams(c.model, c.coding, c.loci, c.sizes, dir.File("m.dat"));
    const Loaded l = Load(p, c.text, dir);
    EXPECT_EQ(l.run.status, 1) << c.text;
    EXPECT_EQ(l.run.all, c.all) << c.text;
    if (!c.master.empty()) {
      ASSERT_GE(l.run.master.size(), c.master.size());
      EXPECT_EQ(l.run.master.substr(l.run.master.size() - c.master.size()), c.master);
    }
  }
}

// Records are stored as they are read and the source sample's rows, last in
// the file, are moved first; a usual file gets its whole store at once. A
// file far short of its sample sizes stops without their memory.
TEST(GenotypeFile, StoreRowsFollowTheFile) {
  ScratchDir dir;
  Params p = MakeParams(1, 2, 2, {2, 1, 2}, dir.File("s.dat"));
  WriteTextFile(p.DataFileName, "f1 1 2 3 4\nf2 5 6 7 8\nf3 9 10 11 12\ns1 13 14 15 16\n"
                                "s2 17 18 19 20\n");
  GenotypeStore store;
  const CapturedRun run = CaptureRun([&](Console& c) { ReadGenotypes(p, store, c); });
  ASSERT_EQ(run.status, -1) << run.all;
  ASSERT_EQ(store.NumRows, 5);
  std::vector<int16_t> by_storage_row;
  for (int32_t j = 1; j <= 5; ++j) {
    for (int32_t l = 1; l <= 2; ++l) {
      for (int a = 1; a <= 2; ++a) by_storage_row.push_back(store(a, l, j));
    }
  }
  EXPECT_EQ(by_storage_row, (std::vector<int16_t>{13, 14, 15, 16, 17, 18, 19, 20, 1, 2, 3, 4,
                                                   5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(store.Geno.capacity(), store.Geno.size());

  p = MakeParams(0, 2, 100000, {0, 1000000, 1000000}, dir.File("short.dat"));
  WriteTextFile(p.DataFileName, "x 1 2\n");
  GenotypeStore unbacked;
  EXPECT_EQ(CaptureRun([&](Console& c) { ReadGenotypes(p, unbacked, c); }).status, 1);
  EXPECT_LE(unbacked.Geno.capacity(), size_t{2} * 100000);
}

TEST(GenotypeFile, MoreThan127DistinctValuesAtALocusStops) {
  ScratchDir dir;
  std::string text;
  for (int i = 1; i <= 64; ++i) {
    text += "r" + std::to_string(i) + " " + std::to_string(2 * i - 1) + " " + std::to_string(2 * i) + "\n";
  }
  Params p = MakeParams(0, 2, 1, {0, 64, 0}, dir.File("d.dat"));
  p.SmplSize = {0, 32, 32};
  const Loaded l = Load(p, text, dir);
  EXPECT_EQ(l.run.status, 1);
  EXPECT_EQ(l.run.all, "\r\n\r\nLocus 1 has more than 127 distinct allele values (individual 64).\r\n");
}

TEST(GenotypeFile, ProgressCounterEveryHundredRecords) {
  ScratchDir dir;
  std::string text;
  for (int i = 0; i < 250; ++i) text += "r " + std::to_string(1 + i % 2) + " 1\n";
  Params p = MakeParams(0, 2, 1, {0, 125, 125}, dir.File("c.dat"));
  const Loaded l = Load(p, text, dir);
  ASSERT_EQ(l.run.status, -1);
  EXPECT_EQ(l.run.master.substr(0, 62),
            "\r  Indiv:100\r  Indiv:200\r  Done for indiv = 1 to 250\r\n\r\nPrepro");
}

// Locus A has values 1 and 2, locus B 5, 7 and 9; 1 and 5 occur in every
// sample, 2, 7 and 9 only in the source sample.
TEST(GenotypeFile, SourceOnlyAllelesArePooledIntoOneSlot) {
  ScratchDir dir;
  const std::string text =
      "f1 1 1 5 5\n"   // focal sample 1
      "f2 1 1 5 5\n"   // focal sample 2
      "s1 1 2 5 7\n"   // source
      "s2 2 0 9 5\n";
  Params p = MakeParams(1, 2, 2, {2, 1, 1}, dir.File("p.dat"));
  const Loaded l = Load(p, text, dir);
  ASSERT_EQ(l.run.status, -1) << l.run.all;
  EXPECT_EQ(l.t.TotAlleles, 5);
  EXPECT_EQ(l.t.AlleleCode, (std::vector<int32_t>{0, 1, 2, 5, 7, 9}));
  EXPECT_EQ(l.t.NumLociUsed, 2);
  EXPECT_EQ(l.t.LocusAlleles, (std::vector<int32_t>{0, 1, 2}));
  // Kept slots: A's value 1, B's value 5, the pool (9 + 7 + 2).
  EXPECT_EQ(l.t.AlleleCount(1, 0), 1);
  EXPECT_EQ(l.t.AlleleCount(2, 0), 2);
  EXPECT_EQ(l.t.AlleleCount(3, 0), 1 + 1 + 2);
  EXPECT_EQ(l.t.AlleleCount(3, 1), 0);
  EXPECT_EQ(l.t.AlleleCount(3, 2), 0);
  // The pool's gene counts: locus B's own plus locus A's once.
  EXPECT_EQ(l.t.GeneCount(3, 0), 4 + 3);
  EXPECT_EQ(l.t.GeneCount(3, 1), 2 + 2);
  EXPECT_EQ(l.t.GeneCount(1, 0), 3);
  // The report's copy keeps the layout before pooling.
  EXPECT_EQ(Column(l.t.AlleleCountUsed, 0, 5), (std::vector<int32_t>{1, 2, 2, 1, 1}));
}

TEST(GenotypeFile, EmptyValuesLeaveGenotypesMissing) {
  ScratchDir dir;
  Params p = MakeParams(0, 2, 2, {0, 1, 1}, dir.File("e.dat"));
  const Loaded l = Load(p, "x 1 2 ,,,\n y 1 1 /\n", dir);
  ASSERT_EQ(l.run.status, -1) << l.run.all;
  EXPECT_EQ(l.t.NumPolyLoci, 1);
  EXPECT_EQ(l.t.GeneCount(1, 1), 2);
  EXPECT_EQ(l.t.GeneCount(1, 2), 2);
}

namespace {
// The removal pass as a plain transcription: every removal moves the rows
// above it down at once, every removed locus moves the later entries down.
void RemoveAndPoolRowByRow(const Params& p, AlleleTables& t) {
  const int S = p.NumSmp;
  const int first_used = p.FirstUsed();
  const int32_t T = t.TotAlleles;
  auto remove_slot = [&](int32_t z, int col_lo) {
    for (int s = col_lo; s <= S; ++s) {
      for (int32_t r = z + 1; r <= T; ++r) {
        t.AlleleCount(r - 1, s) = t.AlleleCount(r, s);
        t.GeneCount(r - 1, s) = t.GeneCount(r, s);
      }
    }
  };
  int32_t pool_slot = 0;
  int32_t z = T + 1;
  for (int32_t u = t.NumPolyLoci; u >= 1; --u) {
    int32_t src_only_count = 0;
    const int32_t slots = t.LocusAlleles[u];
    for (int32_t rep = 0; rep < slots; ++rep) {
      --z;
      bool absent = true, fixed = true, focal_absent = true;
      for (int s = first_used; s <= S; ++s) {
        absent = absent && t.AlleleCount(z, s) == 0;
        fixed = fixed && t.AlleleCount(z, s) == t.GeneCount(z, s);
      }
      for (int s = 1; s <= S; ++s) focal_absent = focal_absent && t.AlleleCount(z, s) == 0;
      if (absent || fixed) {
        remove_slot(z, first_used);
        --t.LocusAlleles[u];
        if (pool_slot > 0) --pool_slot;
      } else if (p.Model == 1 && focal_absent) {
        ++src_only_count;
        if (pool_slot == 0) {
          pool_slot = z;
        } else {
          t.AlleleCount(pool_slot, 0) += t.AlleleCount(z, 0);
          if (src_only_count == 1) {
            for (int s = 0; s <= S; ++s) t.GeneCount(pool_slot, s) += t.GeneCount(z, s);
          }
          remove_slot(z, 0);
          --t.LocusAlleles[u];
          --pool_slot;
        }
      }
    }
    if (t.LocusAlleles[u] == 0) {
      for (int32_t v = u + 1; v <= t.NumPolyLoci; ++v) t.LocusAlleles[v - 1] = t.LocusAlleles[v];
      --t.NumLociUsed;
    }
  }
}
}  // namespace

// Random tables rich in absent, fixed and source-only slots, whole loci
// removed and a pool on the last row: the removal pass leaves every entry,
// the stale rows and locus entries above the kept ones included, as the
// row-by-row moves do. Under isolation column 0 holds junk that no removal
// may move.
TEST(GenotypeFile, RemovalPassEndsAsTheRowByRowMoves) {
  uint32_t state = 4242;
  auto next = [&state](int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
  };
  for (int trial = 0; trial < 3000; ++trial) {
    Params p;
    p.Model = trial % 2;
    p.NumSmp = 1 + next(3);
    const int S = p.NumSmp;
    AlleleTables t;
    t.NumPolyLoci = 1 + next(6);
    t.NumLociUsed = t.NumPolyLoci;
    t.LocusAlleles.assign(static_cast<size_t>(t.NumPolyLoci) + 1, 0);
    for (int u = 1; u <= t.NumPolyLoci; ++u) t.LocusAlleles[u] = 1 + next(4);
    t.TotAlleles = 0;
    for (int u = 1; u <= t.NumPolyLoci; ++u) t.TotAlleles += t.LocusAlleles[u];
    t.AlleleCount = IndexTable<int32_t>(1, t.TotAlleles, 0, S, 0);
    t.GeneCount = IndexTable<int32_t>(1, t.TotAlleles, 0, S, 0);
    int32_t z = 0;
    for (int u = 1; u <= t.NumPolyLoci; ++u) {
      std::vector<int32_t> genes(static_cast<size_t>(S) + 1);
      for (int s = 0; s <= S; ++s) genes[s] = next(4) == 0 ? 0 : 1 + next(6);
      for (int i = 0; i < t.LocusAlleles[u]; ++i) {
        ++z;
        const int kind = next(4);  // 0 absent, 1 fixed, 2 source only, 3 any
        for (int s = 0; s <= S; ++s) {
          int32_t count = next(genes[s] + 1);
          if (kind == 0 || (kind == 2 && s >= 1)) count = 0;
          if (kind == 1) count = genes[s];
          if (kind == 2 && s == 0) count = 1 + next(3);
          t.GeneCount(z, s) = genes[s];
          t.AlleleCount(z, s) = count;
          if (p.Model == 0 && s == 0) {
            t.AlleleCount(z, s) = 100 + z;
            t.GeneCount(z, s) = 200 + z;
          }
        }
      }
    }
    AlleleTables expected = t;
    RemoveAndPoolRowByRow(p, expected);
    RemoveAndPoolSlots(p, t);
    ASSERT_EQ(t.NumLociUsed, expected.NumLociUsed) << "trial " << trial;
    ASSERT_EQ(t.LocusAlleles, expected.LocusAlleles) << "trial " << trial;
    for (int32_t r = 1; r <= t.TotAlleles; ++r) {
      for (int s = 0; s <= S; ++s) {
        ASSERT_EQ(t.AlleleCount(r, s), expected.AlleleCount(r, s))
            << "trial " << trial << " row " << r << " sample " << s;
        ASSERT_EQ(t.GeneCount(r, s), expected.GeneCount(r, s))
            << "trial " << trial << " row " << r << " sample " << s;
      }
    }
  }
}

namespace {
// One slot's row: AlleleCount, then GeneCount, for samples 0, 1, 2.
using SlotRow = std::vector<int32_t>;

struct HandRemovalCase {
  const char* name;
  int model;
  std::vector<int32_t> locus_slots;  // LocusAlleles before the pass
  std::vector<SlotRow> rows;
  int32_t loci_used;
  std::vector<int32_t> locus_alleles;  // after the pass, every entry
  std::vector<SlotRow> rows_after;     // every row, the stale ones included
};

AlleleTables HandTables(const HandRemovalCase& c) {
  AlleleTables t;
  t.NumPolyLoci = static_cast<int32_t>(c.locus_slots.size());
  t.NumLociUsed = t.NumPolyLoci;
  t.LocusAlleles = {0};
  t.LocusAlleles.insert(t.LocusAlleles.end(), c.locus_slots.begin(), c.locus_slots.end());
  t.TotAlleles = static_cast<int32_t>(c.rows.size());
  t.AlleleCount = IndexTable<int32_t>(1, t.TotAlleles, 0, 2, 0);
  t.GeneCount = IndexTable<int32_t>(1, t.TotAlleles, 0, 2, 0);
  for (int32_t z = 1; z <= t.TotAlleles; ++z) {
    for (int s = 0; s <= 2; ++s) {
      t.AlleleCount(z, s) = c.rows[z - 1][s];
      t.GeneCount(z, s) = c.rows[z - 1][3 + s];
    }
  }
  return t;
}
}  // namespace

// Tables worked through by hand, so that a criterion that the pass and its
// transcription above share cannot pass unseen. Migration: locus 2 has no
// gene copies in sample 1 and loses both its slots (one fixed, one absent);
// slot 2 is fixed in the focal samples only and stays; the source-only
// slots 1, 4, 8 and 10 end in one pool at slot 10's place, which moves down
// with every removal below it, with the source counts 2 + 1 + 1 + 2 and
// the gene counts of its own locus plus locus 1's once. Isolation: column 0
// is junk that nothing reads or moves, and a slot seen in it only is absent.
TEST(GenotypeFile, RemovalPassEndsAsWorkedByHand) {
  const HandRemovalCase cases[] = {
      {"migration",
       1,
       {4, 2, 4},
       {{2, 0, 0, 6, 4, 4},
        {3, 4, 4, 6, 4, 4},
        {0, 0, 0, 6, 4, 4},
        {1, 0, 0, 6, 4, 4},
        {4, 0, 2, 4, 0, 2},
        {0, 0, 0, 4, 0, 2},
        {5, 3, 2, 8, 6, 6},
        {1, 0, 0, 8, 6, 6},
        {0, 3, 4, 8, 6, 6},
        {2, 0, 0, 8, 6, 6}},
       2,
       {1, 3, 3},
       {{3, 4, 4, 6, 4, 4},
        {5, 3, 2, 8, 6, 6},
        {0, 3, 4, 8, 6, 6},
        {6, 0, 0, 14, 10, 10},
        {3, 0, 0, 8, 6, 6},
        {3, 0, 0, 8, 6, 6},
        {3, 0, 0, 8, 6, 6},
        {3, 0, 0, 8, 6, 6},
        {3, 0, 0, 8, 6, 6},
        {3, 0, 0, 8, 6, 6}}},
      {"isolation",
       0,
       {2, 3},
       {{90, 4, 0, 191, 4, 0},
        {91, 0, 0, 192, 4, 0},
        {92, 2, 4, 193, 6, 4},
        {93, 0, 0, 194, 6, 4},
        {94, 4, 0, 195, 6, 4}},
       1,
       {2, 2},
       {{90, 2, 4, 191, 6, 4},
        {91, 4, 0, 192, 6, 4},
        {92, 4, 0, 193, 6, 4},
        {93, 4, 0, 194, 6, 4},
        {94, 4, 0, 195, 6, 4}}},
  };
  for (const HandRemovalCase& c : cases) {
    Params p;
    p.Model = c.model;
    p.NumSmp = 2;
    AlleleTables pass = HandTables(c), transcription = HandTables(c);
    RemoveAndPoolSlots(p, pass);
    RemoveAndPoolRowByRow(p, transcription);
    for (const auto& [who, t] : {std::pair<const char*, const AlleleTables&>{"pass", pass},
                                 {"transcription", transcription}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + who);
      EXPECT_EQ(t.NumLociUsed, c.loci_used);
      EXPECT_EQ(std::vector<int32_t>(t.LocusAlleles.begin() + 1, t.LocusAlleles.end()),
                c.locus_alleles);
      for (int32_t z = 1; z <= t.TotAlleles; ++z) {
        SlotRow row;
        for (int s = 0; s <= 2; ++s) row.push_back(t.AlleleCount(z, s));
        for (int s = 0; s <= 2; ++s) row.push_back(t.GeneCount(z, s));
        EXPECT_EQ(row, c.rows_after[z - 1]) << "slot " << z;
      }
    }
  }
}

// More loci than are walked together, with missing and negative values,
// monomorphic and all-missing loci and a source sample: the slots and
// their counts equal a direct count over the genotypes in storage order.
TEST(GenotypeFile, SlotsAndCountsOverManyLociMatchADirectCount) {
  ScratchDir dir;
  const int L = 37;
  const std::vector<int32_t> sizes = {6, 5, 4};  // source, focal 1, focal 2
  uint32_t state = 99;
  auto next = [&state](int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
  };
  // geno[sample][individual][2 * (l - 1) + a]
  std::vector<std::vector<std::vector<int>>> geno(3);
  for (int s = 0; s <= 2; ++s) {
    geno[s].assign(static_cast<size_t>(sizes[s]), std::vector<int>(2 * L));
    for (auto& ind : geno[s]) {
      for (int l = 1; l <= L; ++l) {
        const int spread = l % 5 == 0 ? 1 : 2 + l % 7;  // every fifth locus has one value
        for (int a = 0; a < 2; ++a) {
          int v = 10 * l + 1 + next(spread);
          if (next(6) == 0) v = next(2) == 0 ? 0 : -3;
          if (l == 7) v = 0;  // all missing
          ind[2 * (l - 1) + a] = v;
        }
      }
    }
  }
  std::string text;
  for (int s : {1, 2, 0}) {
    for (const auto& ind : geno[s]) {
      text += "id";
      for (int v : ind) text += " " + std::to_string(v);
      text += "\n";
    }
  }
  Params p = MakeParams(1, 2, L, sizes, dir.File("many.dat"));
  const Loaded got = Load(p, text, dir);
  ASSERT_EQ(got.run.status, -1) << got.run.all;

  std::vector<int32_t> codes = {0}, slots_read = {0};
  std::vector<std::vector<int32_t>> counts;  // per slot, samples 0..2
  for (int l = 1; l <= L; ++l) {
    std::vector<int32_t> seen;
    for (int s = 0; s <= 2; ++s) {
      for (const auto& ind : geno[s]) {
        for (int a = 0; a < 2; ++a) {
          const int v = ind[2 * (l - 1) + a];
          if (v >= 1 && std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
        }
      }
    }
    if (seen.size() < 2) continue;
    slots_read.push_back(static_cast<int32_t>(seen.size()));
    for (int32_t v : seen) {
      codes.push_back(v);
      std::vector<int32_t> c(3, 0);
      for (int s = 0; s <= 2; ++s) {
        for (const auto& ind : geno[s]) {
          c[s] += (ind[2 * (l - 1)] == v) + (ind[2 * (l - 1) + 1] == v);
        }
      }
      counts.push_back(c);
    }
  }
  EXPECT_EQ(got.t.NumPolyLoci, static_cast<int32_t>(slots_read.size()) - 1);
  EXPECT_EQ(got.t.NumMonoLoci, L - got.t.NumPolyLoci);
  EXPECT_EQ(got.t.LocusSlotsRead, slots_read);
  EXPECT_EQ(got.t.AlleleCode, codes);
  ASSERT_EQ(got.t.TotAlleles, static_cast<int32_t>(counts.size()));
  for (int32_t z = 1; z <= got.t.TotAlleles; ++z) {
    for (int s = 0; s <= 2; ++s) {
      EXPECT_EQ(got.t.AlleleCountUsed(z, s), counts[z - 1][s]) << "slot " << z << " sample " << s;
    }
  }
}

// Two loci walked together both pass 127 values; the later one does so in
// an earlier row, but the message names the first locus and its own row.
TEST(GenotypeFile, TooManyValuesNamesTheFirstLocusInFileOrder) {
  ScratchDir dir;
  std::string text;
  for (int i = 1; i <= 130; ++i) {
    const std::string first = std::to_string(i);               // value 128 in row 128
    const std::string second = std::to_string(1000 + 2 * i);   // past 127 values in row 64
    text += "r " + first + " " + first + " " + second + " " + std::to_string(1001 + 2 * i) +
            " 1 2\n";
  }
  Params p = MakeParams(0, 2, 3, {0, 65, 65}, dir.File("t.dat"));
  const Loaded l = Load(p, text, dir);
  EXPECT_EQ(l.run.status, 1);
  EXPECT_EQ(l.run.all, "\r\n\r\nLocus 1 has more than 127 distinct allele values (individual 128).\r\n");
}

// No locus with two values, however the file says so: the run stops after
// the summary line, on the master's screen, before anything is estimated.
TEST(GenotypeFile, NoPolymorphicLocusStops) {
  ScratchDir dir;
  const struct { int model, coding, loci; std::vector<int32_t> sizes; const char* text; } cases[] = {
      {0, 2, 2, {0, 1, 1}, "x 3 3 1 1\ny 3 3 1 0\n"},      // one value a locus
      {0, 2, 2, {0, 1, 1}, "x 0 0 -1 0\ny 0 -5 0 0\n"},    // every value missing
      {1, 2, 1, {1, 1, 1}, "x 2 2\ny 2 0\nz 2 2\n"},       // the source sample too
      {0, 1, 3, {0, 1, 1}, "x 229\ny 2x9\n"},              // coding 1: 2 and missing
      {0, 0, 2, {0, 1, 1}, "x 0707 ,,\ny 0700 0000\n"},    // coding 0
  };
  for (const auto& c : cases) {
    const Params p = MakeParams(c.model, c.coding, c.loci, c.sizes, dir.File("mono.dat"));
    const Loaded l = Load(p, c.text, dir);
    EXPECT_EQ(l.run.status, 1) << c.text;
    EXPECT_EQ(l.run.all, "") << c.text;
    const std::string tail = "Preprocessing of genotype data... Done.\r\n\r\n"
                             "No locus of the genotype file, " + p.DataFileName +
                             ", is polymorphic: there is nothing to estimate!\r\nProgram stops!\r\n";
    ASSERT_GE(l.run.master.size(), tail.size()) << c.text;
    EXPECT_EQ(l.run.master.substr(l.run.master.size() - tail.size()), tail) << c.text;
  }
}

// A label is passed over at any length: a label of 1 MB gives the tables
// of a short one.
TEST(GenotypeFile, LabelsOfAnyLengthArePassedOver) {
  ScratchDir dir;
  const Params p = MakeParams(0, 2, 2, {0, 1, 1}, dir.File("l.dat"));
  const std::string records = " 1 2 3 3\ny 2 2 3 4\n";
  const Loaded short_label = Load(p, "x" + records, dir);
  const Loaded long_label = Load(p, std::string(1 << 20, 'x') + records, dir);
  ASSERT_EQ(long_label.run.status, -1) << long_label.run.all << long_label.run.master;
  EXPECT_EQ(long_label.t.AlleleCode, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Column(long_label.t.AlleleCount, 1, 4), Column(short_label.t.AlleleCount, 1, 4));
  EXPECT_EQ(Column(long_label.t.AlleleCount, 2, 4), (std::vector<int32_t>{0, 2, 1, 1}));
}
