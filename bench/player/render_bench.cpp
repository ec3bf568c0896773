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

#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/posix_files.h"
#include "platform/pc/pc_machine.h"
#include "player/front_end.h"

namespace mireldan {
namespace {

constexpr Picoseconds kLongest = 600 * kPicosecondsPerSecond;

struct Render {
  Render() { environment.Set("ULTRASND", std::nullopt); }

  // Plays the song once; returns its length in seconds, or 0 when it does not load.
  double Song(const std::string& path) {
    player.InitPlayer();
    player.ResetCard();
    player.LoadModule(path.data(), static_cast<uint8_t>(path.size()));
    if (!player.ModuleLoaded()) return 0;
    player.StartMusic();
    const PlayerState& state = player.State();
    const Picoseconds start = clock.Now();
    std::bitset<128 * 64> played;
    while (clock.Now() - start < kLongest) {
      clock.WaitUntil(machine.pc.timer.NextPeriodEnd());
      const bool row_tick = state.SubTickPhase == 0 && state.TickCountdown == state.Speed;
      if (!row_tick) continue;
      const size_t row = size_t(state.OrderNumber - 1) % 128 * 64 + state.CurrentRow % 64;
      if (played[row]) break;
      played[row] = true;
    }
    player.StopMusic();
    return double(clock.Now() - start) / kPicosecondsPerSecond;
  }

  VirtualClock clock;
  std::vector<gf1::StereoFrame> frames;
  PcMachine machine{clock, gf1::Card::kDefaultBase,
                    [this](const gf1::StereoFrame* f, size_t n) { frames.insert(frames.end(), f, f + n); }};
  PosixFiles files;
  HostMemoryBlocks memory;
  HostEnvironment environment;
  Player player{{machine.bus, files, memory, environment, machine.pc.interrupts, machine.pc.interrupts}};
};

void RenderSong(benchmark::State& state, const std::string& path) {
  double seconds = 0;
  for (auto _ : state) {
    auto render = std::make_unique<Render>();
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
  for (const char* song : kSongs) {
    const std::filesystem::path path = mods / song;
    if (std::filesystem::exists(path))
      benchmark::RegisterBenchmark(song, [path](benchmark::State& s) {
        RenderSong(s, path.string());
      })->Unit(benchmark::kMillisecond);
  }
  const std::filesystem::path own = std::filesystem::path(MIRELDAN_SOURCE_DIR) / "assets" / "kel-chip.mod";
  if (std::filesystem::exists(own))
    benchmark::RegisterBenchmark("kel-chip.mod", [own](benchmark::State& s) {
      RenderSong(s, own.string());
    })->Unit(benchmark::kMillisecond);
  return 0;
}
const int kRegistered = Register();

}  // namespace
}  // namespace mireldan
