#pragma once
#include <string>

// True when a file of that name exists (a directory does not count).
bool FileExists(const std::string& name);
