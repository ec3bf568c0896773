// A whole song rendered through the player and the emulated card into
// memory, in virtual time, as a multiple of real time: the cost of the timer
// handler's periods and of the card's output together. The song ends at the
// first row tick that reads a row already played.
#include <benchmark/benchmark.h>

#include <bitset>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "platform/host/posix_files.h"

namespace mireldan {
namespace {

// Ten minutes of the player's timer periods.
constexpr uint64_t kLongestPeriods = 600 * 1193182ull / 1193;

struct Render {
  // deferred: the card's frames made in large pieces, as a render to a file makes them.
  explicit Render(bool deferred)
      : machine{{.sink = [this](const gf1::StereoFrame* f, size_t n) { frames.insert(frames.end(), f, f + n); },
                 .deferred = deferred,
                 .files = &files}} {}

  // Plays the song once; returns its length in seconds, or 0 when it does not load.
  double Song(const std::string& path) {
    Player& player = machine.player();
    player.ResetCard();
    player.LoadModule(path.data(), static_cast<uint8_t>(path.size()));
    if (!player.ModuleLoaded()) return 0;
    const Picoseconds start = machine.Clock().Now();
    std::bitset<128 * 64> played;
    machine.Play(
        [&](const PlayerState& state) {
          if (state.TickCountdown != state.Speed) return true;  // not a row tick
          const size_t row = size_t(state.OrderNumber - 1) % 128 * 64 + state.CurrentRow % 64;
          if (played[row]) return false;
          played[row] = true;
          return true;
        },
        kLongestPeriods);
    player.StopMusic();
    return double(machine.Clock().Now() - start) / kPicosecondsPerSecond;
  }

  std::vector<gf1::StereoFrame> frames;
  PosixFiles files;
  Machine machine;
};

void RenderSong(benchmark::State& state, const std::string& path, bool deferred) {
  double seconds = 0;
  for (auto _ : state) {
    auto render = std::make_unique<Render>(deferred);
    render->frames.reserve(30870 * 200);
    seconds = render->Song(path);
    if (seconds == 0) {
      state.SkipWithError(("does not load: " + path).c_str());
      return;
    }
    benchmark::DoNotOptimize(render->frames.data());
  }
  state.counters["song_s"] = seconds;
  // Seconds of music per second of work.
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

// A few songs from the corpus of other people's modules: 4, 6 and 8 channels.
const char* const kSongs[] = {"deb-circuslinux_kaupunki.mod", "deb-ironseed_CHARGEN.MOD", "deb-ironseed_ICON.MOD"};

int Register() {
  const char* dir = std::getenv("MIRELDAN_MODS");
  const std::filesystem::path mods = dir ? dir : MIRELDAN_MODS_DIR;
  std::vector<std::filesystem::path> paths;
  for (const char* song : kSongs) paths.push_back(mods / song);
  paths.push_back(std::filesystem::path(MIRELDAN_SOURCE_DIR) / "assets" / "kel-chip.mod");
  // Each song with the card run at every timer period, and deferred.
  for (const bool deferred : {false, true}) {
    for (const std::filesystem::path& path : paths) {
      if (!std::filesystem::exists(path)) continue;
      const std::string name = path.filename().string() + (deferred ? "/deferred" : "");
      benchmark::RegisterBenchmark(name.c_str(), [path, deferred](benchmark::State& s) {
        RenderSong(s, path.string(), deferred);
      })->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}
const int kRegistered = Register();

}  // namespace
}  // namespace mireldan
