#pragma once
// What the tests read back from files, and a directory of each test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mireldan {

// The file's bytes; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A directory named after the running test (ctest runs the tests side by
// side); `fresh` empties what an earlier run left there.
inline std::string TestDir(const std::string& prefix, bool fresh) {
  const std::string dir =
      testing::TempDir() + "/" + prefix + "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
  if (fresh) std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace mireldan
