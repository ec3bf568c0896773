#pragma once
// The modules written by others that the tests play. MIRELDAN_MODS names
// another folder than the one the build was given (MIRELDAN_MODS_DIR).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace mireldan {

inline std::filesystem::path ModsDirectory() {
  if (const char* dir = std::getenv("MIRELDAN_MODS")) return dir;
  return MIRELDAN_MODS_DIR;
}

// The .mod files there by name, sorted; one empty name when there are none,
// so that a test can say why it skips.
inline std::vector<std::string> CorpusModuleNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ModsDirectory(), error)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension == ".mod") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");
  return names;
}

// A test's name from a module's file name ("none" for the empty one).
inline std::string CorpusTestName(const testing::TestParamInfo<std::string>& param) {
  std::string name = param.param.empty() ? "none" : param.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace mireldan
