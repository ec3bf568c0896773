// Every module of the corpus whose layout the player knows renders whole:
// as long as its song, and where a peer timed it, as long as the peer says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/input_file.h"
#include "engine/machine.h"
#include "engine/module_check.h"
#include "engine/render.h"
#include "engine/song.h"

namespace mireldan {
namespace {

// Renders each module of the corpus as its own test case and holds the length to two measures.
// Modules() gathers the paths while the suite is being instantiated, so the set of cases is fixed
// before a test runs. Each case goes from read to header check to plan to render: the planned
// period count predicts the frames, and the peer's seconds, for the songs listed, give a check
// that does not rest on the planner.
constexpr int kRateHz = 48000;
constexpr uint32_t kPeriodsBeforeFirstTick = 20;

// Song lengths as libxmp gives them (xmp --load-only).
const std::map<std::string, double> kPeerSeconds = {
    {"deb-circuslinux_kaupunki.mod", 64.0},
    {"kel-chip.mod", 75.0},
};

std::vector<std::string> Modules() {
  std::vector<std::string> paths = {std::string(MIRELDAN_SOURCE_DIR) + "/assets/kel-chip.mod"};
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(MIRELDAN_MODS_DIR, error)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension == ".mod") paths.push_back(entry.path().string());
  }
  // Directory order is unspecified, so the paths found are sorted; the bundled module stays first.
  std::sort(paths.begin() + 1, paths.end());
  return paths;
}

class CorpusRender : public testing::TestWithParam<std::string> {};

TEST_P(CorpusRender, RendersTheWholeSong) {
  std::string reason;
  const auto module = ReadModuleFile(GetParam(), reason);
  ASSERT_TRUE(module) << reason;
  reason = CheckModuleHeader(*module, ReplayMode::kSeed).reason;
  // Only an unreadable layout may skip; another refusal fails the expectation first.
  if (!reason.empty()) {
    EXPECT_NE(reason.find("names a layout this player does not read"), std::string::npos) << reason;
    GTEST_SKIP() << reason;
  }
  const uint32_t periods = PlanSong(*module, 1, ReplayMode::kSeed).EndPeriod();
  ASSERT_LT(periods, kMaxSongPeriods) << "the song never came back";
  uint64_t frames = 0;
  const RenderedSong song = RenderSong(*module, {}, [&](const gf1::StereoFrame*, size_t n) { frames += n; });
  EXPECT_TRUE(song.complete);
  EXPECT_EQ(song.frames, frames);
  EXPECT_NEAR(static_cast<double>(frames), periods * kPeriodSeconds * kRateHz, 2.0);

  const std::string name = std::filesystem::path(GetParam()).filename().string();
  if (const auto peer = kPeerSeconds.find(name); peer != kPeerSeconds.end()) {
    const double song_seconds = static_cast<double>(frames) / kRateHz - kPeriodsBeforeFirstTick * kPeriodSeconds;
    // Half a percent of slack: 0.32 s for a 64 s song.
    EXPECT_NEAR(song_seconds, peer->second, 0.005 * peer->second);
  }
}

INSTANTIATE_TEST_SUITE_P(Mods, CorpusRender, testing::ValuesIn(Modules()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = std::filesystem::path(param.param).filename().string();
                           // Test names take no dots or dashes: kel-chip.mod becomes kel_chip_mod.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace mireldan
