#pragma once
#include <cstdint>
#include <string>

// Fixed-field layouts of the programs' lines. A value too wide for its field
// is printed as asterisks filling the field.

// A real in a field of w with d decimals, right-justified; rounded to nearest
// with halves away from zero on the exact binary value. A leading zero
// before the point is dropped only when the field has no room for it.
std::string FormatFixed(double x, int w, int d);

// FormatFixed stripped of its leading blanks: a real embedded in text.
std::string FixedText(double x, int w, int d);

// An integer right-justified in a field of w.
std::string FormatInt(int64_t n, int w);

// A text right-justified in a field of w (preceded by blanks); a longer text
// keeps its leftmost w characters.
std::string RightJustify(const std::string& text, int w);

// A text left-justified in a field of w (followed by blanks).
std::string LeftJustify(const std::string& text, int w);

// The text without leading blanks, and without leading and trailing blanks.
std::string StripLeading(const std::string& text);
std::string StripBlanks(const std::string& text);
