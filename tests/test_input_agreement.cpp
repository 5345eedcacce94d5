#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "estimator_fixture.h"
#include "genotype_file.h"
#include "input_agreement.h"
#include "support.h"

namespace {
Params MigrationParams() {
  Params p;
  p.Model = 1;
  p.I_Equilibrium = 1;
  p.MaxNe = 300;
  p.TwoMaxNe = 600;
  p.Monitor = 1;
  p.NumThread = 1;
  p.NLOCI_T = 15;
  p.DataFileName = "small_migration.dat";
  p.ResultsFileName = "small_migration.kVt";
  p.ParFileName = "small_migration.par";
  p.DataForm = 2;
  p.NumSmp = 2;
  p.NGen = {0, 0, 4};
  p.SmplSize = {30, 30, 30};
  p.INIT_POINT = 2;
  return p;
}

// Rows of `loci` loci whose values all differ.
GenotypeStore Store(int32_t loci, int32_t rows) {
  GenotypeStore s;
  s.Begin(loci, rows);
  int16_t v = 1;
  for (int32_t j = 0; j < rows; ++j) {
    int16_t* row = s.AddRow();
    for (size_t i = 0; i < s.RowValues(); ++i) row[i] = v++;
  }
  return s;
}
}  // namespace

// Each value that decides the computation is its own item, named by its
// key word; what may differ among processes changes no item.
TEST(InputAgreement, EachDecidingValueChangesItsOwnItem) {
  const std::vector<uint64_t> base = ParameterItems(MigrationParams());
  ASSERT_EQ(base.size(), std::size(kParameterKeys));
  const struct {
    const char* key;
    std::function<void(Params&)> change;
    const char* also = nullptr;
  } cases[] = {
      // Under isolation the equilibrium option is taken as 0.
      {"M_ESTIMATE", [](Params& p) { p.Model = 0; }, "I_Equilibrium"},
      {"I_Equilibrium", [](Params& p) { p.I_Equilibrium = 0; }},
      {"MaximumNe", [](Params& p) { p.MaxNe = 150; }},
      {"NLOCI_T", [](Params& p) { p.NLOCI_T = 14; }},
      {"DataForm", [](Params& p) { p.DataForm = 0; }},
      {"NumSmp", [](Params& p) { p.NumSmp = 3; }},
      {"NGEN", [](Params& p) { p.NGen[2] = 5; }},
      {"NGEN", [](Params& p) { p.NGen = {0, 0, 4, 8}; }},
      {"SmplSize", [](Params& p) { p.SmplSize[2] = 29; }},
      {"SmplSize", [](Params& p) { p.SmplSize[0] = 31; }},
      {"SmplSize", [](Params& p) { p.SmplSize = {30, 30, 30, 30}; }},
      {"INIT_POINT", [](Params& p) { p.INIT_POINT = 5; }},
      {nullptr, [](Params& p) { p.NumThread = 4; }},
      {nullptr, [](Params& p) { p.Monitor = 3; }},
      {nullptr,
       [](Params& p) {
         p.DataFileName = "node2/copy.dat";
         p.ResultsFileName = "node2/copy.kVt";
         p.ParFileName = "node2/copy.par";
       }},
      {nullptr, [](Params& p) { p.WriteFreqs = 0; }},
      // Lowered by the memory check after the comparison.
      {nullptr, [](Params& p) { p.TwoMaxNe = 400; }},
  };
  for (const auto& c : cases) {
    Params p = MigrationParams();
    c.change(p);
    const std::vector<uint64_t> items = ParameterItems(p);
    ASSERT_EQ(items.size(), base.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string key = kParameterKeys[i];
      const bool named = (c.key != nullptr && key == c.key) || (c.also != nullptr && key == c.also);
      EXPECT_EQ(items[i] != base[i], named) << (c.key ? c.key : "free") << " item " << i;
    }
  }
}

// The isolation model does not use the equilibrium option: processes may
// read either value; under migration they may not.
TEST(InputAgreement, EquilibriumDecidesOnlyUnderMigration) {
  for (const int32_t model : {0, 1}) {
    Params p = MigrationParams();
    p.Model = model;
    p.I_Equilibrium = 0;
    const std::vector<uint64_t> without = ParameterItems(p);
    p.I_Equilibrium = 1;
    EXPECT_EQ(ParameterItems(p) != without, model == 1) << model;
  }
}

// Every single value of a store changed, anywhere in it (the blocks of 16
// values and the rest), changes the digest; equal stores built apart have
// equal digests; the same values in another shape or order do not.
TEST(InputAgreement, GenotypeDigestFollowsEveryStoredValue) {
  const GenotypeStore base = Store(3, 7);  // 42 values: two blocks and 10
  const uint64_t digest = GenotypeDigest(base);
  EXPECT_EQ(GenotypeDigest(Store(3, 7)), digest);
  for (size_t i = 0; i < base.Geno.size(); ++i) {
    GenotypeStore changed = base;
    changed.Geno[i] = static_cast<int16_t>(changed.Geno[i] == 1 ? 0 : -changed.Geno[i]);
    EXPECT_NE(GenotypeDigest(changed), digest) << "value " << i;
  }
  GenotypeStore reshaped = base;
  reshaped.NumLoci = 7;
  reshaped.NumRows = 3;
  EXPECT_NE(GenotypeDigest(reshaped), digest);
  GenotypeStore swapped = base;
  std::swap(swapped.Geno[0], swapped.Geno[1]);
  EXPECT_NE(GenotypeDigest(swapped), digest);
  GenotypeStore longer = base;
  longer.AddRow();  // a row of missing values
  EXPECT_NE(GenotypeDigest(longer), digest);
}

// Without MPI there is nothing to compare with: no reduction, no output.
TEST(InputAgreement, OneProcessChecksNothing) {
  ParallelContext par;
  EXPECT_EQ(par.FirstDisagreement({1, 2, 3}).rank, -1);
  const CapturedRun run = CaptureRun([&](Console& console) {
    CheckParametersAgree(MigrationParams(), par, console);
    CheckGenotypesAgree(Store(2, 2), par, console);
  });
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.master + run.all, "");
}

// The genotype step hands the store to its hook once every record is in
// it, before the passes; a hook that stops leaves the tables unbuilt.
TEST(InputAgreement, GenotypeHookSeesTheWholeStoreBeforeThePasses) {
  ScratchDir dir;
  Params p = MigrationParams();
  p.NLOCI_T = 2;
  p.SmplSize = {1, 1, 1};
  p.DataFileName = dir.File("g.dat");
  WriteTextFile(p.DataFileName, "f1 1 2 3 4\nf2 5 6 7 8\ns1 9 10 11 12\n");
  std::vector<int16_t> seen;
  AlleleTables tables;
  const CapturedRun run = CaptureRun([&](Console& console) {
    ReadGenotypeFile(p, tables, console, [&](const GenotypeStore& store) {
      seen = store.Geno;
      throw RunStop{1};
    });
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(seen, (std::vector<int16_t>{9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(run.master.substr(run.master.size() - 33), "Preprocessing of genotype data...");
  EXPECT_EQ(tables.TotAlleles, 0);
}
