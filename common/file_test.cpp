/*
 * Uses stat; an empty name or a directory gives false.
 */
#include "file_test.h"

#include <sys/stat.h>

bool FileExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
