#pragma once
// The banner that opens the screen output, the help text and the results
// file.
#include "record_output.h"

// The seven banner lines.
void WriteBanner(Channel& out);
