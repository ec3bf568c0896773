// Every input the fuzz target faulted on, loaded and played as it was then.
// A case that still faults is named *.known-crash and stays disabled until
// its fix lands; the fix renames it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/play_module.h"

namespace mireldan {
namespace {

constexpr uint32_t kPeriods = 3000;  // as the fuzz target plays

std::vector<std::string> Cases(bool still_crashing) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(MIRELDAN_REGRESSIONS_DIR, error))
    if (entry.is_regular_file() && (entry.path().extension() == ".known-crash") == still_crashing)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class RegressionTest : public testing::TestWithParam<std::string> {};

TEST_P(RegressionTest, LoadsAndPlaysWithoutFault) {
  std::ifstream file(std::filesystem::path(MIRELDAN_REGRESSIONS_DIR) / GetParam(), std::ios::binary);
  ASSERT_TRUE(file) << GetParam();
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  // Aborts (and the sanitizers stop it) on a fault or a broken rule.
  PlayModuleBytes(bytes.data(), bytes.size(), kPeriods);
}

std::string CaseName(const testing::TestParamInfo<std::string>& param) {
  std::string name = param.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixed, RegressionTest, testing::ValuesIn(Cases(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_StillCrashing, RegressionTest, testing::ValuesIn(Cases(true)), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RegressionTest);

}  // namespace
}  // namespace mireldan
