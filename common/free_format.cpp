#include "free_format.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kBufferSize = 1 << 16;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool EndsUnquoted(int c) {
  return c == -1 || c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '/';
}

// Checks the Fortran form of a real ([sign] digits [. digits] [exponent],
// the exponent letter E, D or Q, or a signed exponent without a letter) and
// gives the text in the C library's form.
bool RealToCText(const std::string& t, std::string& out) {
  size_t i = 0;
  out.clear();
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) out.push_back(t[i++]);
  size_t mantissa_digits = 0;
  while (i < t.size() && IsDigit(t[i])) { out.push_back(t[i++]); ++mantissa_digits; }
  if (i < t.size() && t[i] == '.') {
    out.push_back(t[i++]);
    while (i < t.size() && IsDigit(t[i])) { out.push_back(t[i++]); ++mantissa_digits; }
  }
  if (mantissa_digits == 0) return false;
  if (i == t.size()) return true;
  const char c = t[i];
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
    ++i;
  } else if (c != '+' && c != '-') {
    return false;
  }
  out.push_back('e');
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) out.push_back(t[i++]);
  size_t exponent_digits = 0;
  while (i < t.size() && IsDigit(t[i])) { out.push_back(t[i++]); ++exponent_digits; }
  return exponent_digits > 0 && i == t.size();
}
}  // namespace

FreeFormatReader::FreeFormatReader(std::FILE* stream) : stream_(stream), buf_(kBufferSize) {}

FreeFormatReader::FreeFormatReader(std::string text)
    : buf_(text.begin(), text.end()), len_(text.size()), eof_(true) {}

bool FreeFormatReader::Refill() {
  if (stream_ == nullptr || eof_) return false;
  const size_t keep = len_ - pos_;
  if (keep > 0 && pos_ > 0) std::memmove(buf_.data(), buf_.data() + pos_, keep);
  pos_ = 0;
  len_ = keep;
  const size_t got = std::fread(buf_.data() + len_, 1, buf_.size() - len_, stream_);
  len_ += got;
  if (got == 0) {
    eof_ = true;
    if (std::ferror(stream_)) stream_error_ = true;
    return false;
  }
  return true;
}

int FreeFormatReader::PeekSlow() {
  for (;;) {
    if (pos_ >= len_) {
      if (!Refill()) return -1;
      continue;
    }
    const char c = buf_[pos_];
    if (c != '\r') return static_cast<unsigned char>(c);
    if (pos_ + 1 >= len_) {
      if (!Refill()) {
        ++pos_;  // a carriage return that ends the file ends its last line
        return -1;
      }
      continue;
    }
    if (buf_[pos_ + 1] == '\n') {
      ++pos_;  // dropped before the line feed
      continue;
    }
    return '\r';
  }
}

void FreeFormatReader::SkipBlanks() {
  for (;;) {
    const int c = Peek();
    if (c == ' ' || c == '\t') {
      in_line_ = true;
    } else if (c == '\n') {
      in_line_ = false;
    } else {
      return;
    }
    Advance();
  }
}


void FreeFormatReader::SkipRestOfLine() {
  for (;;) {
    if (pos_ < len_) {
      const void* nl = std::memchr(buf_.data() + pos_, '\n', len_ - pos_);
      if (nl != nullptr) {
        pos_ = static_cast<size_t>(static_cast<const char*>(nl) - buf_.data()) + 1;
        break;
      }
      pos_ = len_;
    }
    if (!Refill()) break;
  }
  in_line_ = false;
}

void FreeFormatReader::BeginRecord() {
  if (in_line_) SkipRestOfLine();
  after_value_ = false;
  slash_ = false;
  repeat_left_ = 0;
}

FreeFormatReader::ItemKind FreeFormatReader::NextItem(size_t limit, bool pass_over) {
  if (repeat_left_ > 0) {
    --repeat_left_;
    return repeat_null_ ? ItemKind::Null : ItemKind::Value;
  }
  if (slash_) return ItemKind::Null;
  for (;;) {
    SkipBlanks();
    const int c = Peek();
    if (c == -1) return ItemKind::End;
    if (c == '/') {
      Advance();
      in_line_ = true;
      slash_ = true;
      return ItemKind::Null;
    }
    if (c == ',') {
      Advance();
      in_line_ = true;
      if (after_value_) {
        after_value_ = false;  // the separator after the last value
        continue;
      }
      return ItemKind::Null;  // nothing between two separators
    }
    break;
  }
  in_line_ = true;
  after_value_ = true;
  item_.clear();
  item_quoted_ = false;
  item_cut_ = false;
  item_limit_ = limit;
  item_pass_over_ = pass_over;
  // A repeat count: digits followed by '*'.
  int c = Peek();
  if (IsDigit(c)) {
    while (IsDigit(c)) {
      if (!Append(c)) return ItemKind::Bad;
      Advance();
      c = Peek();
    }
    if (c != '*') return ScanUnquoted(c) ? ItemKind::Value : ItemKind::Bad;
    Advance();  // the '*'
    const long long r = item_.size() > 10 ? 0 : std::strtoll(item_.c_str(), nullptr, 10);
    item_.clear();
    item_cut_ = false;
    if (r < 1 || r > 2147483647LL) {
      ScanValue();  // the value it would repeat goes with it
      return ItemKind::Bad;
    }
    c = Peek();
    if (EndsUnquoted(c)) {
      repeat_null_ = true;
      repeat_left_ = static_cast<int>(r - 1);
      return ItemKind::Null;
    }
    repeat_null_ = false;
    repeat_left_ = static_cast<int>(r - 1);
  }
  if (ScanValue()) return ItemKind::Value;
  repeat_left_ = 0;  // no copies of a value that failed
  return ItemKind::Bad;
}

ReadStatus FreeFormatReader::StatusOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::End: return ReadStatus::End;
    case ItemKind::Null: return ReadStatus::Null;
    case ItemKind::Bad: return ReadStatus::Error;
    case ItemKind::Value: break;
  }
  return ReadStatus::Value;
}

ReadStatus FreeFormatReader::TakeItem() {
  const ReadStatus status = StatusOf(NextItem(kMaxValueLength, false));
  // A copy of a repeated text that a text read kept only in part, or kept
  // beyond the bound, is no value.
  if (status == ReadStatus::Value && (item_cut_ || item_.size() > kMaxValueLength)) {
    return ReadStatus::Error;
  }
  return status;
}

bool FreeFormatReader::ScanValue() {
  int c = Peek();
  if (c == '\'' || c == '"') {
    const int quote = c;
    item_quoted_ = true;
    Advance();
    for (;;) {
      c = Peek();
      if (c == -1) return true;
      Advance();
      // A quote that closes the text on a later line puts the read there.
      if (c != '\n') in_line_ = true;
      if (c == quote) {
        if (Peek() != quote) return true;
        Advance();
        if (!Append(quote)) return false;
      } else if (c == '\n') {
        in_line_ = false;  // a quoted text goes on on the next line
      } else if (!Append(c)) {
        return false;
      }
    }
  }
  return ScanUnquoted(c);
}

bool FreeFormatReader::ScanUnquoted(int c) {
  while (!EndsUnquoted(c)) {
    if (!Append(c)) return false;
    Advance();
    c = Peek();
  }
  return true;
}

ReadStatus FreeFormatReader::ReadIntItem(int32_t& value) {
  const ReadStatus item = TakeItem();
  if (item != ReadStatus::Value) return item;
  if (item_quoted_) return ReadStatus::Error;
  const char* p = item_.c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (*p == '\0') return ReadStatus::Error;
  int64_t v = 0;
  for (; *p != '\0'; ++p) {
    if (!IsDigit(*p)) return ReadStatus::Error;
    v = v * 10 + (*p - '0');
    if (v > 2147483648LL) return ReadStatus::Error;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return ReadStatus::Error;
  value = static_cast<int32_t>(v);
  return ReadStatus::Value;
}

ReadStatus FreeFormatReader::SkipInts(int64_t count) {
  bool some_null = false;
  int32_t value = 0;
  while (count > 0) {
    // After a slash every value left is empty.
    if (slash_) return ReadStatus::Null;
    const ReadStatus status = ReadInt(value);
    --count;
    if (!ReadOk(status)) return status;
    some_null = some_null || status == ReadStatus::Null;
    // The copies still pending read as the one just read.
    const int64_t copies = std::min<int64_t>(repeat_left_, count);
    repeat_left_ -= static_cast<int>(copies);
    count -= copies;
  }
  return some_null ? ReadStatus::Null : ReadStatus::Value;
}

ReadStatus FreeFormatReader::ReadReal(double& value) {
  const ReadStatus item = TakeItem();
  if (item != ReadStatus::Value) return item;
  std::string c_text;
  if (item_quoted_ || !RealToCText(item_, c_text)) return ReadStatus::Error;
  errno = 0;
  const double v = std::strtod(c_text.c_str(), nullptr);
  if (errno == ERANGE && (v == HUGE_VAL || v == -HUGE_VAL)) return ReadStatus::Error;
  value = v;
  return ReadStatus::Value;
}

ReadStatus FreeFormatReader::ReadReal(float& value) {
  const ReadStatus item = TakeItem();
  if (item != ReadStatus::Value) return item;
  std::string c_text;
  if (item_quoted_ || !RealToCText(item_, c_text)) return ReadStatus::Error;
  errno = 0;
  // Converted straight to single precision: no double rounding.
  const float v = std::strtof(c_text.c_str(), nullptr);
  if (errno == ERANGE && (v == HUGE_VALF || v == -HUGE_VALF)) return ReadStatus::Error;
  value = v;
  return ReadStatus::Value;
}

ReadStatus FreeFormatReader::ReadText(std::string& value) {
  const ReadStatus item = TakeItem();
  if (item != ReadStatus::Value) return item;
  value = item_;
  return ReadStatus::Value;
}

ReadStatus FreeFormatReader::ReadTextPrefix(std::string& value, size_t keep) {
  // At least the bound is kept, so that the copies of a repeated text can
  // still be read as values.
  const ReadStatus status = StatusOf(NextItem(std::max(keep, kMaxValueLength), true));
  if (status == ReadStatus::Value) value.assign(item_, 0, keep);
  return status;
}

bool ReadIntFromText(std::string_view text, int32_t& value) {
  // A signed run of up to ten digits between blanks, the usual case, is read
  // here; anything else goes through a reader of the text.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  int64_t v = 0;
  while (i < text.size() && i - first < 10 && IsDigit(text[i])) v = v * 10 + (text[i++] - '0');
  if (i > first && (i == text.size() || text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                    text[i] == ',' || text[i] == '/')) {
    if (negative) v = -v;
    if (v >= INT32_MIN && v <= INT32_MAX) {
      value = static_cast<int32_t>(v);
      return true;
    }
  }
  FreeFormatReader reader{std::string(text)};
  reader.BeginRecord();
  return reader.ReadInt(value) == ReadStatus::Value;
}
