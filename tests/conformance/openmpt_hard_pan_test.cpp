// Test modules of another player's suite, each built so that a correct
// player sounds the same on the left and the right at hard pans: the tracker
// replay rendered at 100 % separation against openmpt123 at its full
// separation (200 %), window by window. Where openmpt123 itself sounds the
// same on both sides, so must this player.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "tests/support/corpus.h"

namespace mireldan {
namespace {

// A window is loud when either side is above -50 dBFS; it differs when its
// sides differ by more than 3 dB.
constexpr double kWindowS = 0.020, kLoudDb = -50, kDifferentDb = 3;
// openmpt123 passes a case when no more of its windows differ than this.
constexpr double kPassingShare = 0.10;

struct Share {
  double differing = 0;  // of the loud windows
  int loud = 0;
};

Share Compare(const std::vector<int16_t>& interleaved, int rate_hz) {
  const size_t window = static_cast<size_t>(kWindowS * rate_hz);
  Share share;
  int differing = 0;
  for (size_t at = 0; (at + window) * 2 <= interleaved.size(); at += window) {
    double left = 0, right = 0;
    for (size_t i = at; i < at + window; ++i) {
      const double l = interleaved[2 * i], r = interleaved[2 * i + 1];
      left += l * l;
      right += r * r;
    }
    const double left_db = 10 * std::log10(left / window / (32768.0 * 32768) + 1e-12);
    const double right_db = 10 * std::log10(right / window / (32768.0 * 32768) + 1e-12);
    if (std::max(left_db, right_db) < kLoudDb) continue;
    ++share.loud;
    if (std::abs(left_db - right_db) > kDifferentDb) ++differing;
  }
  share.differing = share.loud ? static_cast<double>(differing) / share.loud : 0;
  return share;
}

std::optional<Share> PeerShare(const std::filesystem::path& module) {
  const std::string out = testing::TempDir() + "/hard_pan_" + module.stem().string() + ".wav";
  const std::string command = "openmpt123 -q --force --stereo 200 --no-float --batch -o '" + out + "' '" +
                              module.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  if (!file || info.channels != 2) return std::nullopt;
  std::vector<int16_t> frames(static_cast<size_t>(info.frames) * 2);
  sf_readf_short(file, frames.data(), info.frames);
  sf_close(file);
  return Compare(frames, info.samplerate);
}

Share OurShare(const std::vector<uint8_t>& module) {
  std::vector<int16_t> frames;
  const RenderOptions options{.rate_hz = 48000, .replay = {.mode = ReplayMode::kTracker, .stereo_percent = 100}};
  RenderSong(module, options, [&](const gf1::StereoFrame* f, size_t n) {
    for (size_t i = 0; i < n; ++i) frames.insert(frames.end(), {f[i].left, f[i].right});
  });
  return Compare(frames, options.rate_hz);
}

std::vector<std::string> HardPanCases() {
  std::vector<std::string> cases;
  for (const std::string& name : CorpusModuleNames())
    if (name.rfind("ompttest_", 0) == 0) cases.push_back(name);
  if (cases.empty()) cases.push_back("");
  return cases;
}

class HardPans : public testing::TestWithParam<std::string> {};

TEST_P(HardPans, LeftSoundsAsRight) {
  if (GetParam().empty()) GTEST_SKIP() << "no test modules in " << ModsDirectory() << " (set MIRELDAN_MODS)";
  if (std::system("openmpt123 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 is not installed";
  const std::filesystem::path path = ModsDirectory() / GetParam();
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::optional<Share> peer = PeerShare(path);
  if (!peer) GTEST_SKIP() << "openmpt123 does not render it";
  const Share ours = OurShare(module);
  std::printf("%s: %.1f %% of %d loud windows differ here, %.1f %% of %d in openmpt123\n", GetParam().c_str(),
              100 * ours.differing, ours.loud, 100 * peer->differing, peer->loud);
  if (peer->differing > kPassingShare) GTEST_SKIP() << "not a case of equal sides at hard pans for openmpt123 either";
  EXPECT_GT(ours.loud, 0);
  EXPECT_LE(ours.differing, kPassingShare);
}

INSTANTIATE_TEST_SUITE_P(Mods, HardPans, testing::ValuesIn(HardPanCases()), CorpusTestName);

}  // namespace
}  // namespace mireldan
