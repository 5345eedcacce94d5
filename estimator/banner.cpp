/*
 * Writes the program banner to a channel: a 65-dash rule, four centred lines carrying the version
 * and build constants, a closing rule and then an empty line.
 */
#include "banner.h"

#include <string>

namespace {
const char* const kVersion = "1.0";
const char* const kBuild = "2026.12";
}  // namespace

void WriteBanner(Channel& out) {
  const std::string dashes(65, '-');
  out.Record(dashes);
  out.Record(std::string(13, ' ') + "Tarvel, Version " + kVersion + ", Build " + kBuild);
  out.Record(std::string(14, ' ') + "2026, the tarvel developers");
  out.Record(std::string(8, ' ') + "Ne and migration from temporal genetic samples");
  out.Record(std::string(18, ' ') + "Contact: the tarvel project");
  out.Record(dashes);
  out.EmptyLine();
}
