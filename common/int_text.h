#pragma once
#include <cstdint>
#include <string>

// The shortest decimal text of n: digits without leading zeros, "-" for a
// negative value, no blanks and no plus sign. Every integer that a message
// or report line embeds is written by this routine.
std::string IntToText(int32_t n);
