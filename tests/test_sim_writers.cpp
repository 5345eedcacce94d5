// The genotype-file and parameter-file writers: every layout of the pieces
// against a plain locus-by-locus rendering, long lines, and the columns of
// the parameter file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "sim_writers.h"
#include "support.h"

namespace {
// A world with sample rows only; genotypes given as allele pairs.
struct Samples {
  // Only sample rows are allocated. LayOutStores derives S, L, K, the packed flag and row_bytes
  // from these settings before SmpGenotype is sized at row_bytes * S.
  SimSettings s;
  GenotypeStores st;
  Samples(int32_t K, int32_t L, int32_t n0, int32_t n1, int32_t n2, const std::string& out) {
    s.NumAllele = K;
    s.NumLoci = L;
    s.Ne = 2;
    s.NumIndiv[0] = n0;
    s.NumIndiv[1] = n1;
    s.NumIndiv[2] = n2;
    s.OutName = out;
    LayOutStores(s, st);
    EXPECT_TRUE(st.SmpGenotype.Allocate(st.row_bytes * st.S, SIZE_MAX));
  }
  // The file object goes out of scope when Write returns, before any test reads the .dat file.
  void Write() {
    OutputFile file(s.OutName + ".dat", kSimOutputUnit);
    WriteGenotypeFile(s, st, file);
  }
  // A pair per row and locus from a fixed pattern; two-allele pairs are
  // stored as codes (a heterozygote always as 1/2).
  void Fill(int salt) {
    for (int32_t r = 1; r <= st.S; ++r) {
      for (int32_t l = 1; l <= st.L; ++l) {
        // v runs over 0..K+1. In allele form, v = K+1 gives a first allele of 0, and the second is
        // then forced to 0, so a missing genotype is always 0/0. For example, K 3, r 1, l 1, salt
        // 4 gives v = 14 % 5 = 4, which is greater than 3, so the pair is 0 0.
        const int v = (r * 7 + l * 3 + salt) % (st.K + 2);
        if (st.packed) {
          SetPackedCode(st.Smp(r), l, v % 4);
        } else {
          AlleleAt(st.Smp(r), l, 1) = static_cast<int8_t>(v > st.K ? 0 : v);
          AlleleAt(st.Smp(r), l, 2) = static_cast<int8_t>(v == 0 ? 0 : (v * 5) % (st.K + 1));
          if (AlleleAt(st.Smp(r), l, 1) == 0) AlleleAt(st.Smp(r), l, 2) = 0;
        }
      }
    }
  }
  // The line of row r written one locus at a time, without any buffer.
  std::string Plain(const std::string& label, int32_t r) const {
    // kPairs maps packed codes to pairs: 0 to missing 0/0, 1 to 1/1, 2 to 2/2, 3 to the
    // heterozygote 1/2.
    static const int kPairs[4][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}};
    std::string line = label;
    for (int32_t l = 1; l <= st.L; ++l) {
      int a, b;
      if (st.packed) {
        a = kPairs[PackedCode(st.Smp(r), l)][0];
        b = kPairs[PackedCode(st.Smp(r), l)][1];
      } else {
        a = AlleleAt(st.Smp(r), l, 1);
        b = AlleleAt(st.Smp(r), l, 2);
      }
      line += " " + std::to_string(a) + " " + std::to_string(b);
    }
    return line + "\r\n";
  }
  // Source rows are stored first (rows 1..n0) but written last with S0_ labels. Sample 1 occupies
  // rows n0+1..n0+n1, and sample 2 the rows after that.
  std::string PlainFile() const {
    std::string text;
    const int32_t* n = s.NumIndiv;
    for (int32_t k = 1; k <= n[1]; ++k) text += Plain("S1_" + std::to_string(k), n[0] + k);
    for (int32_t k = 1; k <= n[2]; ++k) text += Plain("S2_" + std::to_string(k), n[0] + n[1] + k);
    for (int32_t k = 1; k <= n[0]; ++k) text += Plain("S0_" + std::to_string(k), k);
    return text;
  }
};
}  // namespace

TEST(WriteGenotypeFile, ByteTextExample) {
  ScratchDir dir;
  Samples w(2, 4, 0, 1, 0, dir.File("one"));
  // The byte holds four two-bit codes, lowest bits first: 3, 0, 2 and 1. Through kPairs these give
  // 1 2, 0 0, 2 2 and 1 1, which is the expected line.
  w.st.Smp(1)[0] = 3 + 0 * 4 + 2 * 16 + 1 * 64;
  w.Write();
  EXPECT_EQ(ReadTextFile(dir.File("one.dat")), "S1_1 1 2 0 0 2 2 1 1\r\n");
}

TEST(WriteGenotypeFile, ThreeLociExampleWithMissing) {
  ScratchDir dir;
  // With n0 0, n1 1 and n2 3, S2_3 is row 1 + 3 = 4. Its codes 3, 2 and 0 give 1 2, 2 2 and 0 0.
  Samples w(2, 3, 0, 1, 3, dir.File("ex"));
  SetPackedCode(w.st.Smp(4), 1, 3);
  SetPackedCode(w.st.Smp(4), 2, 2);
  SetPackedCode(w.st.Smp(4), 3, 0);
  w.Write();
  const std::string text = ReadTextFile(dir.File("ex.dat"));
  EXPECT_NE(text.find("\r\nS2_3 1 2 2 2 0 0\r\n"), std::string::npos) << text;
}

// For K 2, locus counts that are not a multiple of four end in a partly used byte. The other K
// values store allele pairs.
TEST(WriteGenotypeFile, EveryLayoutMatchesThePlainRendering) {
  const struct { int32_t K; std::vector<int32_t> loci; } cases[] = {
      {2, {1, 2, 3, 4, 5, 6, 9}},
      {3, {1, 3, 4, 5, 6}},
      {9, {1, 4, 6, 7}},
      {10, {1, 2, 5}},
      {127, {3, 8}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    for (int32_t L : c.loci) {
      Samples w(c.K, L, 2, 3, 2, dir.File("lay"));
      w.Fill(c.K + L);
      w.Write();
      EXPECT_EQ(ReadTextFile(dir.File("lay.dat")), w.PlainFile()) << "K " << c.K << " L " << L;
    }
  }
}

TEST(WriteGenotypeFile, IsolationWritesNoSourceLines) {
  ScratchDir dir;
  Samples w(3, 2, 0, 2, 1, dir.File("iso"));
  w.Fill(1);
  w.Write();
  const std::string text = ReadTextFile(dir.File("iso.dat"));
  EXPECT_EQ(text, w.PlainFile());
  EXPECT_EQ(text.find("S0_"), std::string::npos);
}

TEST(WriteGenotypeFile, LinesLongerThanTheBufferAreWholeLines) {
  // About 20,000 characters at two alleles; 8 characters per locus at 127.
  const struct { int32_t K, L; } cases[] = {{2, 5000}, {2, 2499}, {7, 3001}, {127, 3000}};
  ScratchDir dir;
  for (const auto& c : cases) {
    Samples w(c.K, c.L, 1, 2, 1, dir.File("long"));
    w.Fill(3);
    // Row 2's first alleles are set to 127 so that one line reaches the widest form.
    if (c.K == 127) {
      for (int32_t l = 1; l <= c.L; ++l) AlleleAt(w.st.Smp(2), l, 1) = 127;
    }
    w.Write();
    EXPECT_EQ(ReadTextFile(dir.File("long.dat")), w.PlainFile()) << c.K << " " << c.L;
  }
}

TEST(WriteGenotypeFile, OverwritesAnExistingFile) {
  ScratchDir dir;
  WriteTextFile(dir.File("old.dat"), std::string(5000, 'x'));
  Samples w(2, 1, 0, 1, 1, dir.File("old"));
  w.Write();
  // The 5000 x's are gone, so the old file is replaced rather than partly overwritten.
  EXPECT_EQ(ReadTextFile(dir.File("old.dat")), "S1_1 0 0\r\nS2_1 0 0\r\n");
}

namespace {
std::string ParamsText(const std::string& dat_line, int32_t model, const std::string& gen,
                       const std::string& sizes, const std::string& source,
                       const std::string& init) {
  auto line = [](const std::string& value, const std::string& comment) {
    // Each value is padded with blanks to column 29, where the comment starts. The data-file line
    // is passed in whole because long names do not fit that column.
    return value + std::string(29 - value.size(), ' ') + comment + "\r\n";
  };
  return line(std::to_string(model), "!M_ESTIMATE, 1/0 for migration/isolation model") +
         line("1", "!I_Equilibrium, 1/0 for equilibrium=Y/N") +
         line("800", "!MaximumNe, maximal Ne allowed") +
         line("2", "!Monitor, 0/1/2/3 for monitoring level") +
         line("0", "!NumThread, #openMP threads; when NumThread<=0 the maximal value is used") +
         line("7", "!NLOCI_T, #All_Loci including monomorphic") + dat_line +
         line("2", "!DataForm, 0/1/2 for GenePop, 0123, 2Alleles/genotype formats") +
         line("2", "!NumSmp, #temporal samples from focal pop") +
         line(gen, "!NGEN, generations of temporal samples") +
         line(sizes, "!SmplSize, #genotyped individuals of each temporal sample from focal pop") +
         line(source, "!SmplSize, #genotyped individuals of source pop") +
         line(init, "!INIT_POINT, #initial random points to be used");
}

// The .par file is written from inside the scratch folder. The inner block ends the file object's
// life before the folder is restored and the file is read.
std::string WriteParamsIn(const ScratchDir& dir, const SimSettings& s) {
  char old_dir[4096];
  EXPECT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  EXPECT_EQ(chdir(dir.Path().c_str()), 0);
  {
    OutputFile file(s.OutName + ".par", kSimOutputUnit);
    WriteEstimatorParams(s, file);
  }
  EXPECT_EQ(chdir(old_dir), 0);
  return ReadTextFile(dir.File(s.OutName + ".par"));
}

// Model, the source sample size and NumThread keep their defaults. NumGen 5 appears as the
// generation line "0 5".
SimSettings ParamSettings(const std::string& out) {
  SimSettings s;
  s.MaxNe = 800;
  s.Monitor = 2;
  s.NumLoci = 7;
  s.NumGen = 5;
  s.NumIndiv[1] = 50;
  s.NumIndiv[2] = 60;
  s.INIT_POINT = 1;
  s.OutName = out;
  return s;
}
}  // namespace

// "run1.dat" in quotes is 10 characters, so 19 blanks pad it to column 29.
TEST(WriteEstimatorParams, ColumnsOfTheThirteenLines) {
  ScratchDir dir;
  const std::string comment = "!DataFile, genotype data file name\r\n";
  EXPECT_EQ(WriteParamsIn(dir, ParamSettings("run1")),
            ParamsText("\"run1.dat\"                   " + comment, 0, "0 5", "50 60", "0", "1"));

  // Quoted, the name is 27 characters, and two blanks bring it to column 29.
  SimSettings migration = ParamSettings("abcdefghijklmnopqrstu");  // 21: quoted name of 27
  migration.Model = 1;
  migration.NumIndiv[0] = 40;
  migration.INIT_POINT = 12;
  EXPECT_EQ(WriteParamsIn(dir, migration),
            ParamsText("\"abcdefghijklmnopqrstu.dat\"  " + comment, 1, "0 5", "50 60", "40", "12"));

  // 22 characters: the quoted name, two blanks, the comment.
  EXPECT_EQ(WriteParamsIn(dir, ParamSettings("abcdefghijklmnopqrstuv")),
            ParamsText("\"abcdefghijklmnopqrstuv.dat\"  " + comment, 0, "0 5", "50 60", "0", "1"));
  // A quoted name of 66 characters runs past column 29 and is still followed by exactly two
  // blanks.
  const std::string long_name(60, 'n');
  EXPECT_EQ(WriteParamsIn(dir, ParamSettings(long_name)),
            ParamsText("\"" + long_name + ".dat\"  " + comment, 0, "0 5", "50 60", "0", "1"));
}

// a"b is written as "a""b.dat", which is 10 characters, and is padded to column 29 like run1.
TEST(WriteEstimatorParams, QuoteInsideTheNameIsDoubled) {
  ScratchDir dir;
  const std::string text = WriteParamsIn(dir, ParamSettings("a\"b"));
  EXPECT_NE(text.find("\r\n\"a\"\"b.dat\"                   !DataFile"), std::string::npos) << text;
}
