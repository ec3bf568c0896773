// The tracker replay's loudness at modplay's defaults (70 % separation, no
// gain) against openmpt123's defaults, over the first 20 s of every corpus
// module both render: the median difference within 1.5 dB, and no sample
// clipped.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "tests/support/corpus.h"

namespace mireldan {
namespace {

constexpr double kSeconds = 20;
constexpr int kRateHz = 48000;
constexpr double kQuietDb = -60;  // below this a render counts as silent and is left out

// Mean square over all channels together, relative to a full scale of 32768: samples steady at
// 16384 give 0.25, about -6 dB. The tiny addend keeps the logarithm finite, so silence or an empty
// buffer comes out as -150 dB.
double LevelDb(const int16_t* samples, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += double{1} * samples[i] * samples[i];
  return 10 * std::log10(sum / std::max<size_t>(count, 1) / (32768.0 * 32768) + 1e-15);
}

// Every module is rendered to the same WAV, which --force lets openmpt123 overwrite. Without a
// successful run and a readable file there is no level, and the caller passes the module over.
std::optional<double> PeerLevelDb(const std::string& module) {
  const std::string out = testing::TempDir() + "/loudness_peer.wav";
  const std::string command =
      "openmpt123 -q --force --no-float --batch -o '" + out + "' '" + module + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  if (!file) return std::nullopt;
  // Counted at the file's own rate, so the cut falls at 20 s whatever rate openmpt123 wrote; a
  // shorter render is taken whole.
  const sf_count_t frames = std::min<sf_count_t>(info.frames, static_cast<sf_count_t>(kSeconds * info.samplerate));
  std::vector<int16_t> samples(static_cast<size_t>(frames * info.channels));
  sf_readf_short(file, samples.data(), frames);
  sf_close(file);
  return LevelDb(samples.data(), samples.size());
}

TEST(Loudness, NearOpenmptsDefault) {
  if (std::system("openmpt123 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 is not installed";
  const std::vector<std::string> names = CorpusModuleNames();
  if (names.empty() || names[0].empty()) GTEST_SKIP() << "no modules in " << ModsDirectory();
  std::vector<double> differences;
  for (const std::string& name : names) {
    const std::string path = (ModsDirectory() / name).string();
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::optional<double> peer = PeerLevelDb(path);
    // Only the peer's level is tested: a module silent here but audible there still counts, as a
    // large negative difference.
    if (!peer || *peer < kQuietDb) continue;
    std::vector<int16_t> samples;
    const RenderOptions options{
        .seconds = kSeconds, .rate_hz = kRateHz, .replay = {.mode = ReplayMode::kTracker, .stereo_percent = 70}};
    const RenderedSong song = RenderSong(module, options, [&](const gf1::StereoFrame* f, size_t n) {
      for (size_t i = 0; i < n; ++i) samples.insert(samples.end(), {f[i].left, f[i].right});
    });
    // A refused module must drop out before its level is taken, or its empty buffer would enter
    // the median as -150 dB.
    if (!song.refusal.Plays()) continue;
    EXPECT_EQ(song.clipped_samples, 0u) << name;
    const double ours = LevelDb(samples.data(), samples.size());
    std::printf("%-48s %6.1f dB here, %6.1f dB in openmpt123\n", name.c_str(), ours, *peer);
    differences.push_back(ours - *peer);
  }
  // Stops the test here when too few modules were compared, which also keeps the median's index
  // within the vector.
  ASSERT_GT(differences.size(), 10u);
  std::sort(differences.begin(), differences.end());
  // An even count takes the upper of the two middle values: of 12, the seventh.
  const double median = differences[differences.size() / 2];
  std::printf("median %.2f dB over %zu modules\n", median, differences.size());
  EXPECT_NEAR(median, 0, 1.5);
}

}  // namespace
}  // namespace mireldan
