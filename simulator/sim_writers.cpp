#include "sim_writers.h"

#include <string>
#include <vector>

#include "fixed_format.h"
#include "int_text.h"
#include "record_output.h"

namespace {
constexpr size_t kLineBufferLength = 9999;

// The two alleles of each 2-bit code.
constexpr int kCodeAlleles[4][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}};

// One line of the genotype file, assembled in a buffer of fixed room and
// written out whenever a further piece might not fit.
class GenotypeLine {
 public:
  explicit GenotypeLine(Channel& out) : out_(out) { held_.reserve(kLineBufferLength); }

  void Begin(const std::string& label) { held_ = label; }

  // Appends a piece and writes the held characters when the buffer holds
  // `flush_at` or more.
  void Append(const char* piece, size_t length, size_t flush_at) {
    held_.append(piece, length);
    if (held_.size() >= flush_at) {
      out_.Partial(held_);
      held_.clear();
    }
  }
  void Append(const std::string& piece, size_t flush_at) { Append(piece.data(), piece.size(), flush_at); }

  void End() {
    out_.Record(held_);
    held_.clear();
  }

 private:
  Channel& out_;
  std::string held_;
};

// Flush points that keep the longest next piece (16, 4 or up to 8
// characters) within the buffer.
constexpr size_t kAfterGroup = 9979;
constexpr size_t kAfterLocus = 9994;
constexpr size_t kAfterVarying = 9990;

struct AlleleTexts {
  std::vector<std::string> AlleleText2;  // " d" for alleles 0..K, K <= 9
  std::vector<std::string> Short;        // alleles 0..K without blanks
  std::vector<std::string> ByteText;     // 256 entries, K == 2

  explicit AlleleTexts(int32_t K) {
    for (int32_t a = 0; a <= K; ++a) Short.push_back(IntToText(a));
    if (K <= 9) {
      for (int32_t a = 0; a <= K; ++a) AlleleText2.push_back(" " + Short[a]);
    }
    if (K == 2) {
      ByteText.resize(256);
      for (int byte = 0; byte < 256; ++byte) {
        std::string& text = ByteText[byte];
        for (int f = 0; f < 4; ++f) {
          const int code = (byte >> (2 * f)) & 3;
          text += AlleleText2[kCodeAlleles[code][0]] + AlleleText2[kCodeAlleles[code][1]];
        }
      }
    }
  }

  // The 4-character piece " a b" of one locus (K <= 9).
  void PutPair(char* piece, int a, int b) const {
    piece[0] = ' ';
    piece[1] = AlleleText2[a][1];
    piece[2] = ' ';
    piece[3] = AlleleText2[b][1];
  }
};

void WriteRow(const GenotypeStores& st, const AlleleTexts& texts, const int8_t* row,
              GenotypeLine& line) {
  const int32_t L = st.L;
  const int32_t whole = 4 * (L / 4);
  char piece[16];
  if (st.K == 2) {
    for (int32_t b = 0; b < L / 4; ++b) {
      line.Append(texts.ByteText[static_cast<uint8_t>(row[b])], kAfterGroup);
    }
    for (int32_t l = whole + 1; l <= L; ++l) {
      const int* pair = kCodeAlleles[PackedCode(row, l)];
      texts.PutPair(piece, pair[0], pair[1]);
      line.Append(piece, 4, kAfterLocus);
    }
  } else if (st.K <= 9) {
    for (int32_t l = 1; l <= whole; l += 4) {
      for (int k = 0; k < 4; ++k) {
        texts.PutPair(piece + 4 * k, AlleleAt(row, l + k, 1), AlleleAt(row, l + k, 2));
      }
      line.Append(piece, 16, kAfterGroup);
    }
    for (int32_t l = whole + 1; l <= L; ++l) {
      texts.PutPair(piece, AlleleAt(row, l, 1), AlleleAt(row, l, 2));
      line.Append(piece, 4, kAfterLocus);
    }
  } else {
    for (int32_t l = 1; l <= L; ++l) {
      size_t length = 0;
      for (int copy = 1; copy <= 2; ++copy) {
        const std::string& text = texts.Short[AlleleAt(row, l, copy)];
        piece[length++] = ' ';
        for (const char c : text) piece[length++] = c;
      }
      line.Append(piece, length, kAfterVarying);
    }
  }
  line.End();
}

// A value from column 1 and its comment from column 30.
std::string ParamLine(const std::string& value, const char* comment) {
  return LeftJustify(value, 29) + comment;
}
}  // namespace

void WriteGenotypeFile(const SimSettings& settings, const GenotypeStores& st, OutputFile& file) {
  const AlleleTexts texts(st.K);
  GenotypeLine line(file.Out());
  const int32_t* n = settings.NumIndiv;
  // Sample 1, sample 2, then the source sample, which is stored first.
  const struct { const char* prefix; int32_t first_row; int32_t count; } blocks[3] = {
      {"S1_", n[0] + 1, n[1]}, {"S2_", n[0] + n[1] + 1, n[2]}, {"S0_", 1, n[0]}};
  for (const auto& block : blocks) {
    for (int32_t k = 1; k <= block.count; ++k) {
      line.Begin(block.prefix + IntToText(k));
      WriteRow(st, texts, st.Smp(block.first_row + k - 1), line);
    }
  }
  file.Finish();
}

void WriteEstimatorParams(const SimSettings& s, OutputFile& file) {
  Channel& out = file.Out();
  out.Record(ParamLine(IntToText(s.Model), "!M_ESTIMATE, 1/0 for migration/isolation model"));
  out.Record(ParamLine("1", "!I_Equilibrium, 1/0 for equilibrium=Y/N"));
  out.Record(ParamLine(IntToText(s.MaxNe), "!MaximumNe, maximal Ne allowed"));
  out.Record(ParamLine(IntToText(s.Monitor), "!Monitor, 0/1/2/3 for monitoring level"));
  out.Record(ParamLine(IntToText(s.NumThread),
                       "!NumThread, #openMP threads; when NumThread<=0 the maximal value is used"));
  out.Record(ParamLine(IntToText(s.NumLoci), "!NLOCI_T, #All_Loci including monomorphic"));
  // A double quote inside the name is doubled, so that the estimator reads
  // the name back as written.
  std::string quoted = "\"";
  for (const char c : s.OutName + ".dat") {
    quoted += c;
    if (c == '"') quoted += c;
  }
  quoted += "\"";
  const char* kDataFileComment = "!DataFile, genotype data file name";
  out.Record(quoted.size() <= 27 ? ParamLine(quoted, kDataFileComment)
                                 : quoted + "  " + kDataFileComment);
  out.Record(ParamLine("2", "!DataForm, 0/1/2 for GenePop, 0123, 2Alleles/genotype formats"));
  out.Record(ParamLine("2", "!NumSmp, #temporal samples from focal pop"));
  out.Record(ParamLine("0 " + IntToText(s.NumGen), "!NGEN, generations of temporal samples"));
  out.Record(ParamLine(IntToText(s.NumIndiv[1]) + " " + IntToText(s.NumIndiv[2]),
                       "!SmplSize, #genotyped individuals of each temporal sample from focal pop"));
  out.Record(ParamLine(IntToText(s.NumIndiv[0]), "!SmplSize, #genotyped individuals of source pop"));
  out.Record(ParamLine(IntToText(s.INIT_POINT), "!INIT_POINT, #initial random points to be used"));
  file.Finish();
}
