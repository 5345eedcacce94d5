#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "free_format.h"

namespace {

// A read script is a list of words: "B" begins a read, "i" reads an int,
// "t" a text, "pN" a text of which N characters are kept ("p" alone keeps
// all), "d" a double, "f" a float. Each read is rendered as its value
// ("~" for Null, "<end>" for End, "<err>" for Error), so a case states the
// input, the script and the outcome side by side. Targets start at a
// sentinel, and every read that is not a Value must leave it there.
const int32_t kIntSentinel = -999;
const char* const kTextSentinel = "unset";
const double kRealSentinel = -999.5;

std::string StatusWord(ReadStatus s) {
  switch (s) {
    case ReadStatus::Null: return "~";
    case ReadStatus::End: return "<end>";
    case ReadStatus::Error: return "<err>";
    case ReadStatus::Value: break;
  }
  return "";
}

// Reals are rendered as exact hexadecimal so that a case can give its
// expected value as a decimal or hex literal.
std::string Hex(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

std::vector<std::string> RunScript(FreeFormatReader& reader, const std::string& script) {
  std::vector<std::string> out;
  std::istringstream words(script);
  std::string op;
  while (words >> op) {
    if (op == "B") {
      reader.BeginRecord();
      continue;
    }
    ReadStatus s;
    std::string value;
    bool unchanged = false;
    if (op == "i") {
      int32_t v = kIntSentinel;
      s = reader.ReadInt(v);
      value = std::to_string(v);
      unchanged = v == kIntSentinel;
    } else if (op == "t") {
      std::string v = kTextSentinel;
      s = reader.ReadText(v);
      value = v;
      unchanged = v == kTextSentinel;
    } else if (op[0] == 'p') {
      std::string v = kTextSentinel;
      const size_t keep = op.size() == 1 ? std::string::npos : std::stoul(op.substr(1));
      s = reader.ReadTextPrefix(v, keep);
      value = v;
      unchanged = v == kTextSentinel;
    } else if (op == "d") {
      double v = kRealSentinel;
      s = reader.ReadReal(v);
      value = Hex(v);
      unchanged = v == kRealSentinel;
    } else if (op == "f") {
      float v = static_cast<float>(kRealSentinel);
      s = reader.ReadReal(v);
      value = Hex(v);
      unchanged = v == static_cast<float>(kRealSentinel);
    } else {
      ADD_FAILURE() << "bad script word " << op;
      break;
    }
    if (s != ReadStatus::Value) {
      EXPECT_TRUE(unchanged) << op << " changed its target to " << value;
    }
    out.push_back(s == ReadStatus::Value ? value : StatusWord(s));
  }
  return out;
}

struct Case {
  const char* name;
  const char* input;
  const char* script;
  std::vector<std::string> expected;
};

// Reals expected as literals: "d:<literal>" is converted here with strtod.
std::vector<std::string> ExpandReals(const std::vector<std::string>& expected) {
  std::vector<std::string> out;
  for (const std::string& e : expected) {
    if (e.rfind("d:", 0) == 0) {
      out.push_back(Hex(std::strtod(e.c_str() + 2, nullptr)));
    } else {
      out.push_back(e);
    }
  }
  return out;
}

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FreeFormatReader reader{std::string(c.input)};
    EXPECT_EQ(RunScript(reader, c.script), ExpandReals(c.expected)) << c.name;
  }
}

TEST(FreeFormatReader, RecordsAndLines) {
  RunCases({
      {"each read starts on a new line", "1 2 3\n4 5\n", "B i B i", {"1", "4"}},
      {"takes as many values as asked", "1 2 3\n", "B i i i", {"1", "2", "3"}},
      {"crosses line ends and blank lines", "1\n\n   \n 2\n3 9\n7\n", "B i i i B i",
       {"1", "2", "3", "7"}},
      {"rest of the last line is a comment", "5   ! Monitor, 0/1/2 'level'\n6 !x\n",
       "B i B i", {"5", "6"}},
      {"comment after a text", "'run1.dat'  !DataFile, name\n2\n", "B t B i",
       {"run1.dat", "2"}},
      {"first read skips leading blank lines", "\n\n  \n42\n", "B i", {"42"}},
      {"no line end at the end of the file", "1 2", "B i i", {"1", "2"}},
      {"end of file", "1\n", "B i i", {"1", "<end>"}},
      {"end of file on an empty input", "", "B i", {"<end>"}},
      {"end of file at the next read", "1 2\n", "B i i B t", {"1", "2", "<end>"}},
      {"end of file after blank lines", "1\n\n  \n", "B i B i", {"1", "<end>"}},
      {"end of file stays", "", "B i i B t", {"<end>", "<end>", "<end>"}},
  });
}

TEST(FreeFormatReader, Separators) {
  RunCases({
      {"blanks and tabs", "1  2\t3 \t 4\n", "B i i i i", {"1", "2", "3", "4"}},
      {"one comma with optional blanks", "1,2 ,3, 4 , 5\n", "B i i i i i",
       {"1", "2", "3", "4", "5"}},
      {"comma at a line end", "1,2,\n9\n", "B i i i", {"1", "2", "9"}},
      {"comma at a line start", "1\n,2\n", "B i i", {"1", "2"}},
      {"two commas give an empty value", "1,,3\n", "B i i i", {"1", "~", "3"}},
      {"blanks between two commas", "1, ,3\n", "B i i i", {"1", "~", "3"}},
      {"a leading comma gives an empty value", ",5\n", "B i i", {"~", "5"}},
      {"three commas", ",,,7\n", "B i i i i", {"~", "~", "~", "7"}},
      {"empty text and real", "'a',,2.5\n,,\n", "B t t d B d d", {"a", "~", "d:2.5", "~", "~"}},
  });
}

TEST(FreeFormatReader, Texts) {
  RunCases({
      {"quoted names with blanks, commas and slashes",
       "'my data/run 1, final.dat' \"a, b\"\n", "B t t", {"my data/run 1, final.dat", "a, b"}},
      {"a doubled quote is one quote", "'it''s' \"say \"\"hi\"\"\" 'a\"b'\n", "B t t t",
       {"it's", "say \"hi\"", "a\"b"}},
      {"empty quoted text", "'' x\n", "B t t", {"", "x"}},
      {"unquoted text ends at blank, comma, slash", "abc,def ghi/jkl\n", "B t t t t",
       {"abc", "def", "ghi", "~"}},
      {"quote inside unquoted text is kept", "ab'c d\n", "B t t", {"ab'c", "d"}},
      {"label then numbers", "S1_17 12 3\n", "B t i i", {"S1_17", "12", "3"}},
      {"digits read as text", "12 -3.5\n", "B t t", {"12", "-3.5"}},
      {"quoted text continued on the next line", "'ab\ncd' 5\n", "B t i", {"abcd", "5"}},
      {"closing quote on the next line ends the read there", "'ab\n' rest\nnext\n",
       "B t B t", {"ab", "next"}},
  });
}

TEST(FreeFormatReader, RepeatsAndSlash) {
  RunCases({
      {"r*value repeats", "3*7 2\n", "B i i i i", {"7", "7", "7", "2"}},
      {"r* alone gives r empty values", "2* 5\n", "B i i i", {"~", "~", "5"}},
      {"r* before a comma", "2*,5\n", "B i i i", {"~", "~", "5"}},
      {"repeated quoted text", "2*'a b' c\n", "B t t t", {"a b", "a b", "c"}},
      {"repeated real", "2*1.5\n", "B d d", {"d:1.5", "d:1.5"}},
      {"a repeat ends with its read", "3*7\n8\n", "B i i B i", {"7", "7", "8"}},
      {"a zero repeat count is an error", "0*5 0*x 0* 1\n", "B i t t i",
       {"<err>", "<err>", "<err>", "1"}},
      {"a repeat count beyond 32 bits is an error", "99999999999*x\n", "B t", {"<err>"}},
      {"slash ends the read", "1 / 3\n4\n", "B i i i B i", {"1", "~", "~", "4"}},
      {"slash right after a value", "1/ 3\n4\n", "B i i B i", {"1", "~", "4"}},
      {"slash after a comma", "1,/\n", "B i i", {"1", "~"}},
      {"slash first", "/ 1\n2\n", "B i B i", {"~", "2"}},
      {"slash ends a read that would cross lines", "1 /\n2\n", "B i i B i",
       {"1", "~", "2"}},
      {"repeat then slash", "2*/\n", "B i i i", {"~", "~", "~"}},
  });
}

TEST(FreeFormatReader, LineEnds) {
  RunCases({
      {"CR before LF is dropped", "1 2\r\nab\r\n'q'\r\n", "B i i B t B t", {"1", "2", "ab", "q"}},
      {"CR LF between values of one read", "1\r\n2\r\n", "B i i", {"1", "2"}},
      {"CR at the end of the file", "7\r", "B i", {"7"}},
      {"a lone CR is an ordinary character", "a\rb c\n", "B t t", {"a\rb", "c"}},
      {"CR LF inside a quoted text", "'ab\r\ncd'\r\n", "B t", {"abcd"}},
  });
}

TEST(FreeFormatReader, IntegersAndTypes) {
  RunCases({
      {"32-bit range", "2147483647 -2147483648 +5 -0 007\n", "B i i i i i",
       {"2147483647", "-2147483648", "5", "0", "7"}},
      {"out of the 32-bit range", "2147483648 -2147483649 99999999999999999999\n", "B i i i",
       {"<err>", "<err>", "<err>"}},
      {"wrong type for an integer", "1.5 abc '7' 1e3 + 3x\n", "B i i i i i i",
       {"<err>", "<err>", "<err>", "<err>", "<err>", "<err>"}},
      {"the read goes on after an error", "x 4\n", "B i i", {"<err>", "4"}},
      {"signs and commas between integers", "1,-2 ,+3,\n4,,-5\n", "B i i i i i i",
       {"1", "-2", "3", "4", "~", "-5"}},
      {"more than ten digits with leading zeros", "00000000001 -000000000002147483648\n",
       "B i i", {"1", "-2147483648"}},
      {"a sign alone", "- + 5\n", "B i i i", {"<err>", "<err>", "5"}},
      {"an integer followed by a slash or a repeat", "4/\n2*3\n", "B i i B i i",
       {"4", "~", "3", "3"}},
      {"wrong type for a real", "abc 1.2.3 . 1e '2.5' 1e5x\n", "B d d d d d d",
       {"<err>", "<err>", "<err>", "<err>", "<err>", "<err>"}},
      {"real out of range", "1e999\n", "B d", {"<err>"}},
  });
}

// Integers of every width from 1 to 11 digits, signed and not, followed by
// each kind of character and then by more text, so that values are read
// both with and without eight characters of buffer after them.
TEST(FreeFormatReader, IntegersOfEveryWidthAndEnd) {
  const std::string digits = "98765432101";
  const struct { const char* end; bool value; const char* next; } ends[] = {
      {" ", true, "7"}, {"\t", true, "7"}, {"\n", true, "7"}, {"\r\n", true, "7"},
      {",", true, "7"}, {", ", true, "7"}, {"/", true, "~"}, {"x", false, "7"},
      {".", false, "7"}, {"'", false, "7"}, {"+", false, "7"},
  };
  std::vector<Case> cases;
  std::vector<std::string> inputs, names;
  inputs.reserve(2 * 11 * 11 * 2);
  names.reserve(inputs.capacity());
  for (size_t width = 1; width <= digits.size(); ++width) {
    for (const char* sign : {"", "-"}) {
      const std::string number = sign + digits.substr(0, width);
      const long long n = std::stoll(number);
      const bool fits = n >= INT32_MIN && n <= INT32_MAX;
      for (const auto& e : ends) {
        for (const char* tail : {"      7\n", " 7"}) {
          inputs.push_back(number + e.end + tail);
          names.push_back("'" + inputs.back() + "'");
          std::vector<std::string> expected = {e.value && fits ? std::to_string(n) : "<err>",
                                               e.next};
          cases.push_back({names.back().c_str(), inputs.back().c_str(), "B i i", expected});
        }
      }
    }
  }
  RunCases(cases);
}

TEST(FreeFormatReader, RealsInFortranForms) {
  RunCases({
      {"double", "1 1.5 .5 1e3 1.0D-2 -2.5E+1 5. 1.0+2 2.0d0 -.25\n", "B d d d d d d d d d d",
       {"d:1", "d:1.5", "d:0.5", "d:1000", "d:0.01", "d:-25", "d:5", "d:100", "d:2", "d:-0.25"}},
      // 0.1 in single precision is 0x1.99999ap-4 (0.100000001490116...).
      {"float", "0.1 1.0D-2 3 .5\n", "B f f f f",
       {"0x1.99999ap-4", "0x1.47ae14p-7", "0x1.8p+1", "0x1p-1"}},
      // Just above the midpoint of 1 and 1 + 2^-23: through double it would
      // round to the midpoint and then to even (1); directly it rounds up.
      {"float converted directly", "1.0000000596046447753906251\n", "B f", {"0x1.000002p+0"}},
      {"float midpoint rounds to even", "1.000000059604644775390625\n", "B f", {"0x1p+0"}},
  });
}

// Streams through the 64 KiB buffer: a record longer than the buffer,
// tokens and a CR LF pair that straddle buffer boundaries, and a comment
// line longer than the buffer that BeginRecord must skip.
TEST(FreeFormatReader, StreamsLongLinesThroughTheBuffer) {
  std::string text;
  std::vector<std::string> expected;
  std::string script = "B";
  // Record 1: 40,000 values of varying width (about 200 KB on one line).
  for (int i = 0; i < 40000; ++i) {
    const int v = (i * 7919) % 100003;
    text += (i % 3 == 0 ? "\t" : " ") + std::to_string(v);
    expected.push_back(std::to_string(v));
    script += " i";
  }
  text += " ! trailing comment\n";
  // A comment line longer than the buffer, after a one-value record.
  text += "'first' " + std::string(70000, 'c') + "\n";
  expected.push_back("first");
  script += " B t";
  // Pad so that the CR LF of the next line straddles the boundary at 2^19.
  const size_t boundary = size_t{1} << 19;
  ASSERT_LT(text.size() + 10, boundary);
  const std::string long_token = "long_" + std::string(boundary - text.size() - 1 - 5, 'x');
  text += long_token;
  ASSERT_EQ(text.size(), boundary - 1);
  text += "\r\n";
  expected.push_back(long_token);
  script += " B p";
  text += "3*'q q' 12\r\n";
  for (int i = 0; i < 3; ++i) expected.push_back("q q");
  expected.push_back("12");
  script += " B t t t i B i";
  expected.push_back("<end>");

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::rewind(f);
  FreeFormatReader streamed(f);
  EXPECT_EQ(RunScript(streamed, script), expected);
  EXPECT_FALSE(streamed.StreamError());
  std::fclose(f);

  FreeFormatReader whole(text);
  EXPECT_EQ(RunScript(whole, script), expected);
}

// Every split of a short file across two reads of the stream gives the same
// values: a token may be cut anywhere by a refill.
TEST(FreeFormatReader, TokensCutAtEveryBufferPosition) {
  const std::string record = "S1_3 12 -7 'a ''b'' c' 2*5 1.5D1 \r\n9\r\n";
  std::string head(65536 - 40, ' ');
  head += "\n";  // a blank line ends the padding; the record starts after it
  for (size_t shift = 0; shift < 40; ++shift) {
    const std::string text = head + std::string(shift, ' ') + record;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    FreeFormatReader reader(f);
    EXPECT_EQ(RunScript(reader, "B t i i t i i d B i B i"),
              ExpandReals({"S1_3", "12", "-7", "a 'b' c", "5", "5", "d:15", "9", "<end>"}))
        << "shift " << shift;
    std::fclose(f);
  }
}

// A stream cut into 64 KiB pieces reads exactly as the same text held
// whole: random records from a vocabulary of every kind of item, read by a
// random script (fixed seed), with boundaries falling everywhere.
TEST(FreeFormatReader, StreamedReadsMatchTheWholeText) {
  const char* const vocabulary[] = {
      "12", "-7", "+3", "2147483648", "00000000001", "1.5", ".5", "1D3", "abc", "'a b, c/d'",
      "\"x\"\"y\"", ",", ", ", ",,", "3*4", "2*", "2*'q'", "/", "! note", "\r\n", "\n",
      "\n\n", "\t", "   ", "x\ry",
  };
  const int kWords = sizeof vocabulary / sizeof vocabulary[0];
  uint32_t state = 2024;
  auto next = [&state](int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
  };
  std::string text;
  while (text.size() < 600000) {
    text += vocabulary[next(kWords)];
    text += ' ';
  }
  const char* const ops[] = {"i", "i", "i", "t", "d", "f"};
  std::string script;
  for (int i = 0; i < 60000; ++i) {
    script += next(8) == 0 ? " B" : "";
    script += ' ';
    script += ops[next(6)];
  }

  FreeFormatReader whole(text);
  const std::vector<std::string> expected = RunScript(whole, script);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::rewind(f);
  FreeFormatReader streamed(f);
  EXPECT_TRUE(RunScript(streamed, script) == expected);
  std::fclose(f);
  EXPECT_NE(expected.back(), "<end>");  // the script ends inside the text
  const auto special = std::count(expected.begin(), expected.end(), "~") +
                       std::count(expected.begin(), expected.end(), "<err>");
  EXPECT_LT(special, 60000 * 3 / 4) << "too few values to compare";
}

namespace {
// The script's outcome on the text held whole, checked to be the same when
// the text is streamed from a file through the buffer.
std::vector<std::string> RunWholeAndStreamed(const std::string& text, const std::string& script) {
  FreeFormatReader whole(text);
  const std::vector<std::string> outcome = RunScript(whole, script);
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return outcome;
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::rewind(f);
  FreeFormatReader streamed(f);
  EXPECT_EQ(RunScript(streamed, script), outcome) << script;
  std::fclose(f);
  return outcome;
}

// A stream that never ends: the same character again and again.
std::FILE* EndlessStream(char c) {
  static char fill;
  fill = c;
  cookie_io_functions_t io{};
  io.read = [](void*, char* buf, size_t size) -> ssize_t {
    std::memset(buf, fill, size);
    return static_cast<ssize_t>(size);
  };
  return fopencookie(nullptr, "r", io);
}
}  // namespace

// A value is kept up to the bound and fails one character past it, the
// quotes of a text not counted; numbers share the bound, leading zeros
// included. A text read for its start passes over any length.
TEST(FreeFormatReader, ValuesAreKeptUpToTheBound) {
  const size_t n = kMaxValueLength;
  const std::string at(n, 'a'), past(n + 1, 'a');
  const struct { std::string text, script; std::vector<std::string> expected; } cases[] = {
      {at + " 5\n", "B t i", {at, "5"}},
      {past + " 5\n", "B t", {"<err>"}},
      {"'" + at + "'\n", "B t", {at}},
      {"'" + past + "'\n", "B t", {"<err>"}},
      {"x " + std::string(n - 1, '0') + "7 -" + std::string(n - 2, '0') + "7\n", "B t i i",
       {"x", "7", "-7"}},
      {std::string(n, '0') + "7\n", "B i", {"<err>"}},
      {"1." + std::string(n - 2, '0') + " 1." + std::string(n - 1, '0') + "\n", "B d d",
       {"d:1", "<err>"}},
      // A label far past the bound, then the record's values.
      {std::string(1 << 20, 'L') + " 12 -3\n", "B p0 i i", {"", "12", "-3"}},
      {"'" + std::string(1 << 20, 'L') + "' 4\n", "B p3 i", {"LLL", "4"}},
      {std::string(3 * n, '7') + " 4\n", "B p2 i", {"77", "4"}},
      // A copy of a repeated text passed over in part is no value.
      {"2*" + std::string(2 * n, 'r') + " 9\n", "B p0 t", {"", "<err>"}},
      {"2*abc 9\n", "B p0 t i", {"", "abc", "9"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunWholeAndStreamed(c.text, c.script), ExpandReals(c.expected))
        << c.script << " on " << c.text.substr(0, 20) << "... of " << c.text.size();
  }
}

// A NUL byte is not text: every read of a value holding one fails, and on
// a stream that never ends the read still ends at once, as it does on
// digits or letters past the bound.
TEST(FreeFormatReader, NulBytesAndEndlessTokensFail) {
  const std::string nul(1, '\0');
  EXPECT_EQ(RunWholeAndStreamed("12" + nul + " 5\n", "B i"), std::vector<std::string>{"<err>"});
  EXPECT_EQ(RunWholeAndStreamed("ab" + nul + "c\n", "B t"), std::vector<std::string>{"<err>"});
  EXPECT_EQ(RunWholeAndStreamed("'a" + nul + "'\n", "B p0"), std::vector<std::string>{"<err>"});
  EXPECT_EQ(RunWholeAndStreamed("L" + nul + " 1\n", "B p0"), std::vector<std::string>{"<err>"});
  EXPECT_EQ(RunWholeAndStreamed("2*" + nul + "\n", "B t"), std::vector<std::string>{"<err>"});
  const struct { char fill; const char* script; } endless[] = {
      {'\0', "B i"}, {'\0', "B t"}, {'\0', "B p0"}, {'\0', "B d"}, {'7', "B i"}, {'x', "B t"},
      {'5', "B f"},
  };
  for (const auto& e : endless) {
    std::FILE* f = EndlessStream(e.fill);
    ASSERT_NE(f, nullptr);
    FreeFormatReader reader(f);
    EXPECT_EQ(RunScript(reader, e.script), std::vector<std::string>{"<err>"})
        << e.script << " on " << static_cast<int>(e.fill);
    std::fclose(f);
  }
}

// SkipInts gives what that many ReadInt calls give and leaves the reader
// where they leave it.
TEST(FreeFormatReader, SkipIntsReadsAsThatManyInts) {
  const struct { const char* input; int64_t count; } cases[] = {
      {"1 2 3 4\n5\n", 2},   {"1 2\n3 4\n5\n", 3}, {"5*7 2 9\n4\n", 3},
      {"5*7 2 9\n4\n", 5},   {"2* 5 6\n", 2},       {"2* 5 6\n", 1},
      {"1,,3 4\n", 3},        {"1 / 3\n4\n", 3},      {"2*/ 8\n9\n", 4},
      {"1 x 2\n", 3},         {"3*x 1\n", 2},        {"1 2\n", 4},
      {"", 1},                {"1 2\n", 0},          {"1 2.5 3\n", 3},
  };
  for (const auto& c : cases) {
    FreeFormatReader skipped{std::string(c.input)}, read{std::string(c.input)};
    skipped.BeginRecord();
    read.BeginRecord();
    ReadStatus expected = ReadStatus::Value;
    for (int64_t i = 0; i < c.count; ++i) {
      int32_t v = 0;
      const ReadStatus s = read.ReadInt(v);
      if (!ReadOk(s)) {
        expected = s;
        break;
      }
      if (s == ReadStatus::Null) expected = ReadStatus::Null;
    }
    EXPECT_EQ(skipped.SkipInts(c.count), expected) << c.input << " " << c.count;
    EXPECT_EQ(RunScript(skipped, "i i B i"), RunScript(read, "i i B i")) << c.input << " " << c.count;
  }
}

// Billions of repeated copies are passed over at once.
TEST(FreeFormatReader, SkipIntsTakesRepeatCopiesAtOnce) {
  FreeFormatReader values{std::string("0 2147483647*7 5 6\n")};
  values.BeginRecord();
  EXPECT_EQ(values.SkipInts(2147483647), ReadStatus::Value);
  EXPECT_EQ(RunScript(values, "i i"), (std::vector<std::string>{"7", "5"}));
  FreeFormatReader empties{std::string("2147483647* 2147483647*1 x\n")};
  empties.BeginRecord();
  EXPECT_EQ(empties.SkipInts(int64_t{2} * 2147483647), ReadStatus::Null);
  EXPECT_EQ(RunScript(empties, "i"), std::vector<std::string>{"<err>"});
}

TEST(FreeFormatReader, ReadIntFromText) {
  const struct { const char* text; bool ok; int32_t value; } cases[] = {
      {"01", true, 1}, {"16", true, 16}, {"0", true, 0}, {" 7", true, 7},
      {"1a", false, 0}, {"", false, 0}, {"  ", false, 0}, {"1.0", false, 0},
      // Signs, separators after the value, the 32-bit ends, and forms that
      // only the full rules read (a repeat, a quote, a carriage return).
      {"+7", true, 7}, {"-0012", true, -12}, {"-", false, 0}, {"1,", true, 1}, {"1/", true, 1},
      {"9 x", true, 9}, {"\t5", true, 5}, {" \n 5", true, 5}, {",5", false, 0},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"12345678901", false, 0}, {"00000000001", true, 1},
      {"2*3", true, 3}, {"2*", false, 0}, {"5'", false, 0}, {"'4'", false, 0}, {"5\r", true, 5},
  };
  for (const auto& c : cases) {
    int32_t v = -1;
    EXPECT_EQ(ReadIntFromText(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
