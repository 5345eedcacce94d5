// The free-format reader on a text held in memory against the same reader
// streaming that text from a file through its 64 KiB buffer: both must give
// the same statuses and values for the same reads. A first line of padding
// (a value and a comment, skipped by a record start) puts the text across
// the buffer's edge, where the streamed reader refills.
//
// Input: a header line "K OPS", then the text. K is how many bytes before
// the edge the text starts (0 to 4095), OPS the reads, one letter each (b
// BeginRecord, i integer, d double, f float, t text, p a text's first two
// characters; any other character counts by its code), taken in turn again
// until the text ends.
#include <cstdio>
#include <string>
#include <vector>

#include "free_format.h"
#include "fuzz_support.h"

namespace {
constexpr size_t kStreamBuffer = size_t{1} << 16;

const std::string kOpLetters = "bidftp";
enum Op { kBegin, kInt, kDouble, kFloat, kText, kTextPrefix };
const char* const kOpNames[] = {"BeginRecord", "ReadInt", "ReadReal(double)", "ReadReal(float)",
                                "ReadText", "ReadTextPrefix"};

struct Outcome {
  ReadStatus status;
  std::string value;  // the target's bytes after the read
  bool operator==(const Outcome& o) const { return status == o.status && value == o.value; }
};

template <class T>
std::string Bytes(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
Outcome ReadRealOf(FreeFormatReader& reader) {
  T v{};
  const ReadStatus status = reader.ReadReal(v);
  return {status, Bytes(v)};
}

Outcome Apply(FreeFormatReader& reader, int op) {
  switch (op) {
    case kBegin:
      reader.BeginRecord();
      return {ReadStatus::Value, ""};
    case kInt: {
      int32_t v = 0;
      const ReadStatus status = reader.ReadInt(v);
      return {status, Bytes(v)};
    }
    case kDouble: return ReadRealOf<double>(reader);
    case kFloat: return ReadRealOf<float>(reader);
    case kTextPrefix: {
      std::string v;
      const ReadStatus status = reader.ReadTextPrefix(v, 2);
      return {status, v};
    }
    default: {
      std::string v;
      const ReadStatus status = reader.ReadText(v);
      return {status, v};
    }
  }
}

std::string Describe(const Outcome& o) {
  static const char* const kStatus[] = {"Value", "Null", "End", "Error"};
  std::string text = kStatus[static_cast<int>(o.status)];
  text += " [";
  for (unsigned char c : o.value) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", c);
    text += hex;
  }
  return text + "]";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeaderedInput input;
  if (!SplitHeader(data, size, input)) return -1;
  const size_t before_edge = static_cast<size_t>(HeaderInt(input, 0, 0, 4095, 0));
  std::vector<int> ops{kInt, kBegin};  // the padding's value and line
  if (input.fields.size() > 1) {
    for (unsigned char c : input.fields[1]) {
      const size_t letter = kOpLetters.find(static_cast<char>(c));
      ops.push_back(static_cast<int>(letter != std::string::npos ? letter : c % kOpLetters.size()));
    }
  }
  if (ops.size() == 2) ops.insert(ops.end(), {kInt, kText, kDouble, kFloat, kBegin});  // none given

  std::string text;
  text.reserve(kStreamBuffer + input.text.size());  // one block, not a doubled one
  text = "0 !";
  text.resize(kStreamBuffer - before_edge - 1, '-');
  text += '\n';
  text += input.text;

  std::FILE* stream = fmemopen(text.data(), text.size(), "rb");
  if (stream == nullptr) Finding("fmemopen failed");
  {
    FreeFormatReader in_memory(text);
    FreeFormatReader streamed(stream);
    // The padding's two reads, then the header's reads round and round.
    // Reads after a slash or of a repeat count take no text: the bound ends
    // such a round without BeginRecord.
    const size_t steps = 4 * (input.text.size() + ops.size()) + 64;
    for (size_t i = 0; i < steps; ++i) {
      const int op = i < 2 ? ops[i] : ops[2 + (i - 2) % (ops.size() - 2)];
      const Outcome a = Apply(in_memory, op);
      const Outcome b = Apply(streamed, op);
      if (!(a == b)) {
        Finding("read " + std::to_string(i) + " (" + kOpNames[op] + "): in memory " + Describe(a) +
                ", streamed " + Describe(b));
      }
      if (a.status == ReadStatus::End) break;
    }
    if (streamed.StreamError()) Finding("stream error on a memory stream");
  }
  std::fclose(stream);
  return 0;
}
