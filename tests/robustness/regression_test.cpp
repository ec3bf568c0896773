// Every input that once broke the loader or the player, loaded and played as
// the fuzz target plays it: the fuzz target's finds, and the broken modules
// of bad_input_test.cpp kept as the bytes they were. A case is named for the
// load's outcome (NAME.loaded, NAME.too-short, NAME.no-memory). One that
// still faults is named NAME.known-crash and stays disabled until its fix
// lands; the fix renames it for its outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/play_module.h"
#include "player/loader.h"

namespace mireldan {
namespace {

constexpr uint32_t kPeriods = 3000;  // as the fuzz target plays
constexpr std::string_view kStillCrashing = ".known-crash";

struct Outcome {
  std::string_view extension;
  uint16_t load_status;
};

constexpr Outcome kOutcomes[] = {
    {".loaded", kLoaded},
    {".too-short", kFileTooShort},
    {".no-memory", kNotEnoughMemory},
};

std::optional<uint16_t> ExpectedStatus(const std::string& extension) {
  for (const Outcome& outcome : kOutcomes)
    if (extension == outcome.extension) return outcome.load_status;
  return std::nullopt;
}

std::vector<std::string> Cases(bool still_crashing) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(MIRELDAN_REGRESSIONS_DIR, error))
    if (entry.is_regular_file() && (entry.path().extension() == kStillCrashing) == still_crashing)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An empty or missing folder would pass every case it does not hold.
TEST(RegressionFolderTest, HoldsCasesThatRun) {
  ASSERT_TRUE(std::filesystem::is_directory(MIRELDAN_REGRESSIONS_DIR)) << MIRELDAN_REGRESSIONS_DIR;
  EXPECT_FALSE(Cases(false).empty()) << "no case in " << MIRELDAN_REGRESSIONS_DIR;
}

class RegressionTest : public testing::TestWithParam<std::string> {};

TEST_P(RegressionTest, LoadsAsNamedAndPlaysWithoutFault) {
  const std::filesystem::path path = std::filesystem::path(MIRELDAN_REGRESSIONS_DIR) / GetParam();
  const std::optional<uint16_t> expected = ExpectedStatus(path.extension().string());
  ASSERT_TRUE(expected) << GetParam() << " names no outcome of the load";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  // Aborts (and the sanitizers stop it) on a fault or a broken rule.
  const ModuleRun run = PlayModuleBytes(bytes.data(), bytes.size(), kPeriods);
  EXPECT_EQ(run.load_status, *expected);
  EXPECT_EQ(run.periods_served, *expected == kLoaded ? kPeriods : 0);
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
