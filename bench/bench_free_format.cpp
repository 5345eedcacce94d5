// Reading speed of the free-format reader on a coding-2 genotype file of
// about 100 MB: one record per individual, a label and two allele numbers
// (1 to 20) per locus, read as the genotype reader reads it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "free_format.h"

namespace {
constexpr int kRecords = 1000;
constexpr int kLoci = 20000;

// The file, written once in a fresh temporary directory and removed at exit,
// with its size and the sum of its allele numbers (checked after each read).
struct GenotypeFile {
  std::string dir;
  std::string name;
  uint64_t bytes = 0;
  int64_t allele_sum = 0;

  GenotypeFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    name = dir + "/geno.dat";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) std::abort();
    uint32_t state = 12345;  // a fixed LCG: the same file on every run
    std::string line;
    for (int k = 1; k <= kRecords; ++k) {
      line = "S1_" + std::to_string(k);
      for (int i = 0; i < 2 * kLoci; ++i) {
        state = state * 1664525u + 1013904223u;
        const int allele = 1 + static_cast<int>((state >> 16) % 20);
        allele_sum += allele;
        line.push_back(' ');
        line += std::to_string(allele);
      }
      line += "\r\n";
      bytes += line.size();
      std::fwrite(line.data(), 1, line.size(), f);
    }
    if (std::fclose(f) != 0) std::abort();
  }
  ~GenotypeFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const GenotypeFile& TheFile() {
  static GenotypeFile file;
  return file;
}

void BM_ReadCoding2(benchmark::State& state) {
  const GenotypeFile& file = TheFile();
  std::string label;
  int32_t allele = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(file.name.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("cannot open the genotype file");
      return;
    }
    FreeFormatReader reader(f);
    int64_t sum = 0;
    for (int k = 0; k < kRecords; ++k) {
      reader.BeginRecord();
      if (reader.ReadTextPrefix(label, 0) != ReadStatus::Value) std::abort();
      for (int i = 0; i < 2 * kLoci; ++i) {
        if (reader.ReadInt(allele) != ReadStatus::Value) std::abort();
        sum += allele;
      }
    }
    std::fclose(f);
    if (sum != file.allele_sum) {
      state.SkipWithError("allele sum differs from the one written");
      return;
    }
    benchmark::DoNotOptimize(sum);
  }
  const double done = static_cast<double>(file.bytes) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(done));
  // Seconds per 100 MB (10^8 bytes): the inverse rate of 100-MB units.
  state.counters["s_per_100MB"] =
      benchmark::Counter(done / 1e8, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["file_MB"] = static_cast<double>(file.bytes) / 1e6;
}
BENCHMARK(BM_ReadCoding2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}  // namespace

BENCHMARK_MAIN();
