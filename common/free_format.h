#pragma once
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Outcome of reading one value.
enum class ReadStatus {
  Value,  // a value was read into the target
  Null,   // an empty value (",,", "r*" or after "/"): the target is unchanged
  End,    // the file ended before the value
  Error,  // the value cannot be read as the target's type
};

inline bool ReadOk(ReadStatus s) { return s == ReadStatus::Value || s == ReadStatus::Null; }

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif
// The longest value the reader keeps whole: a file name of the system's
// longest path (no number needs more). A longer value, which no record can
// use, fails as soon as it passes the bound, so that a token that never ends
// (a device, a file without separators) costs no more memory than this.
inline constexpr size_t kMaxValueLength = PATH_MAX;

// Free-format (list-directed) input, streamed from a file or a text.
//
// A read is a group of values that begins on a new line: call BeginRecord(),
// then one Read* per target. Values cross line ends when a line holds too
// few; the rest of the line after the last value is ignored. Values are
// separated by blanks, tabs, line ends, or one comma with optional blanks; a
// text may be quoted with ' or " (a doubled quote stands for one), an
// unquoted text ends at a blank, comma or slash; two commas give an empty
// value; "r*v" stands for r copies of v and "r*" for r empty values; a slash
// ends the read, leaving the remaining targets unchanged. A carriage return
// before a line feed is dropped. A NUL byte is not text: a value that holds
// one fails at once (a binary file, a device such as /dev/zero).
class FreeFormatReader {
 public:
  // Reads from an open stream, which the caller keeps and closes.
  explicit FreeFormatReader(std::FILE* stream);
  // Reads from a text (an internal read, or a test fixture).
  explicit FreeFormatReader(std::string text);

  FreeFormatReader(const FreeFormatReader&) = delete;
  FreeFormatReader& operator=(const FreeFormatReader&) = delete;

  // Starts a new read at the beginning of the next unread line.
  void BeginRecord();

  // Inline: the genotype file's millions of plain integers take the short
  // path without a call.
  ReadStatus ReadInt(int32_t& value) {
    if (TryPlainInt(value)) return ReadStatus::Value;
    return ReadIntItem(value);
  }
  // Reads `count` integers and keeps none of them, with the statuses that
  // `count` ReadInt calls would give: the first that is not ReadOk, else
  // Null when some value was empty, else Value. The copies of a repeated
  // item ("r*v", "r*") are taken at once, so a few characters cannot cost
  // billions of steps.
  ReadStatus SkipInts(int64_t count);
  ReadStatus ReadReal(double& value);
  ReadStatus ReadReal(float& value);
  // A text of at most kMaxValueLength characters; a longer one is an Error.
  ReadStatus ReadText(std::string& value);
  // A text of any length of which only the first `keep` characters are
  // kept (a label, a token of which a fixed part is used): the rest is
  // passed over without being stored.
  ReadStatus ReadTextPrefix(std::string& value, size_t keep);

  // True when the stream failed (an I/O error, not the end of the file).
  bool StreamError() const { return stream_error_; }

 private:
  enum class ItemKind { Value, Null, End, Bad };
  // The next item, its text kept up to `limit` characters; past them it
  // fails, or with `pass_over` goes on unkept.
  ItemKind NextItem(size_t limit, bool pass_over);
  static ReadStatus StatusOf(ItemKind kind);
  // NextItem as the status of a read of a value kept whole; Value means
  // item_ is to be converted.
  ReadStatus TakeItem();
  // Scans a value into item_; false when it fails (NUL, too long).
  bool ScanValue();
  bool ScanUnquoted(int c);
  // Adds a character of the current value to item_; false when the value
  // fails.
  bool Append(int c) {
    if (c == '\0') return false;
    if (item_.size() < item_limit_) {
      item_.push_back(static_cast<char>(c));
    } else if (item_pass_over_) {
      item_cut_ = true;
    } else {
      return false;
    }
    return true;
  }
  // ReadInt's path for a plain integer that lies whole in the buffer: read
  // in place, with the state changes NextItem would make.
  inline bool TryPlainInt(int32_t& value);
  static inline bool EightDigitsAhead(const char* b, size_t len, size_t& p, uint64_t& v);
  // ReadInt's general path, through NextItem.
  ReadStatus ReadIntItem(int32_t& value);
  static bool IsBlankOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  static bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

  int Peek() {
    if (pos_ < len_) {
      const char c = buf_[pos_];
      if (c != '\r') return static_cast<unsigned char>(c);
    }
    return PeekSlow();
  }
  int PeekSlow();
  void Advance() { ++pos_; }
  bool Refill();
  void SkipBlanks();
  void SkipRestOfLine();

  std::FILE* stream_ = nullptr;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  bool stream_error_ = false;

  bool in_line_ = false;       // characters of the current line were taken
  bool after_value_ = false;   // the last item was a value with no comma since
  bool slash_ = false;         // a slash ended the current read
  int repeat_left_ = 0;        // copies of the current item still to hand out
  bool repeat_null_ = false;   // the repeated item is an empty value
  bool item_quoted_ = false;
  size_t item_limit_ = kMaxValueLength;  // characters of the item that are kept
  bool item_pass_over_ = false;  // characters past the limit are passed over
  bool item_cut_ = false;      // some were: item_ holds only the item's start
  std::string item_;           // text of the current value item
};

// Reads the digits at p of a value with 1 to 7 of them, with 8 characters in
// the buffer: the digits are found and converted 8 characters at a time,
// without a branch per digit (genotype values vary in length, and a
// mispredicted branch per value costs more than the value's conversion).
// Returns false, with p and v unchanged, for any other case.
inline bool FreeFormatReader::EightDigitsAhead(const char* b, size_t len, size_t& p,
                                               uint64_t& v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (len - p < 8) return false;
  uint64_t w;
  std::memcpy(&w, b + p, 8);
  // Digits become 0..9; a byte is not a digit when it is 10 or more, which
  // sets its top bit either in itself or once 0x76 is added. A carry out of
  // a byte comes only from a non-digit and reaches only later bytes.
  const uint64_t t = w ^ 0x3030303030303030ull;
  const uint64_t not_digit = (t | (t + 0x7676767676767676ull)) & 0x8080808080808080ull;
  if (not_digit == 0) return false;
  const int n = __builtin_ctzll(not_digit) >> 3;
  if (n == 0) return false;
  // The n digits into the top bytes (zeros before them), then pairs,
  // quadruples and the whole; the first character is the lowest byte.
  uint64_t d = t << (8 * (8 - n));
  d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
  d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
  d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
  v = d;
  p += static_cast<size_t>(n);
  return true;
#else
  (void)b; (void)len; (void)p; (void)v;
  return false;
#endif
}

inline bool FreeFormatReader::TryPlainInt(int32_t& value) {
  if (repeat_left_ > 0 || slash_) return false;
  // Nothing is changed until the value is known to be plain, so that any
  // other case can be left to NextItem from where the read stands.
  const char* b = buf_.data();
  const size_t len = len_;
  size_t p = pos_;
  while (p < len && IsBlankOrLineEnd(b[p])) ++p;
  if (p < len && b[p] == ',') {
    if (!after_value_) return false;  // an empty value
    ++p;
    while (p < len && IsBlankOrLineEnd(b[p])) ++p;
  }
  bool negative = false;
  if (p < len && (b[p] == '-' || b[p] == '+')) negative = (b[p++] == '-');
  const size_t first = p;
  uint64_t v = 0;
  if (!EightDigitsAhead(b, len, p, v)) {
    while (p < len && IsDigitChar(b[p])) v = v * 10 + static_cast<uint64_t>(b[p++] - '0');
  }
  // The value must end inside the buffer at a plain separator; a repeat
  // count, a carriage return or the buffer's end go the long way.
  if (p == first || p - first > 10 || p >= len) return false;
  const char end = b[p];
  if (!IsBlankOrLineEnd(end) && end != ',' && end != '/') return false;
  const int64_t signed_v = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (signed_v < INT32_MIN || signed_v > INT32_MAX) return false;
  value = static_cast<int32_t>(signed_v);
  pos_ = p;
  in_line_ = true;
  after_value_ = true;
  return true;
}

// Reads one integer from a text by the free-format rules (the halves of a
// coding-0 genotype token). Returns false when the text holds no integer.
bool ReadIntFromText(std::string_view text, int32_t& value);
