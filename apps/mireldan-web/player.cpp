// The player page's program: a module from the page played through the
// emulated card in virtual time, paced on the page's audio clock, with
// modplay's live view; or rendered whole, as fast as it goes, for a WAV file.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/module_check.h"
#include "engine/tick_watch.h"
#include "platform/bus/port_bus.h"
#include "platform/capture/audio_track.h"
#include "platform/gf1/card.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/pc/card_audio.h"
#include "platform/pc/timer_driver.h"
#include "platform/time/virtual_clock.h"
#include "platform/web/page.h"
#include "platform/web/page_sound.h"
#include "player/front_end.h"
#include "player/loader.h"
#include "player/trace.h"

namespace mireldan {
namespace {

constexpr char kModuleName[] = "song.mod";
// An hour of play ends a song that never comes back to a row it has played.
constexpr uint64_t kMaxPeriods = 3600 * 1193182ull / 1193;
constexpr double kPeriodSeconds = 1193.0 / 1193182.0;
// The view is brought up to date this often, in timer periods (about 30 Hz).
constexpr uint32_t kViewPeriods = 33;
constexpr uint32_t kNeverReached = UINT32_MAX;

// The player's PC in virtual time, the card reset; heard or not.
struct ModulePc {
  ModulePc(std::vector<uint8_t> module, bool heard) : timer(clock, bus, heard ? &audio : nullptr) {
    files.Add(kModuleName, std::move(module));
    card.Attach(bus);
    audio.Defer(bus);
    clock.Add(timer.driver);
    track.AddSink(sound);
    player.InitPlayer();
    player.ResetCard();
    player.LoadModule(kModuleName, sizeof kModuleName - 1);
  }

  // Timer periods one after another from the start of the music; after each
  // tick, `on_tick` says whether to go on.
  template <typename OnTick>
  void Play(OnTick on_tick) {
    player.StartMusic();
    const PlayerState& state = player.State();
    for (uint64_t n = 0; n < kMaxPeriods; ++n) {
      clock.WaitUntil(timer.timer.NextPeriodEnd());
      if (state.SubTickPhase != 0) continue;
      audio.Flush();
      if (!on_tick(state)) break;
    }
    audio.Flush();
    track.Finish(clock.Now());
  }

  VirtualClock clock;
  PortBus bus;
  HostEnvironment environment;
  InMemoryFiles files;
  HostMemoryBlocks blocks;
  gf1::Card card{gf1::Card::kDefaultBase};
  AudioTrack track{card};
  PageSound sound;
  CardAudio audio{card, [this](const gf1::StereoFrame* frames, size_t count) { track.Take(frames, count); }};
  PcTimer timer;
  TickWatch watch{timer.interrupts, bus};
  Player player{{bus, files, blocks, environment, watch, timer.interrupts}};
};

// Where one pass of the song goes: its length and when each position is
// first reached, found by playing it unheard.
struct Plan {
  uint32_t end = 0;
  std::array<uint32_t, kOrderEntries> position_starts;
};

Plan PlanSong(const std::vector<uint8_t>& module) {
  Plan plan;
  plan.position_starts.fill(kNeverReached);
  ModulePc pc(module, false);
  SongPass pass;
  pc.Play([&](const PlayerState& state) {
    const TraceLine line = TakeTraceLine(state);
    if (plan.position_starts[line.order] == kNeverReached) plan.position_starts[line.order] = state.InterruptCount;
    plan.end = state.InterruptCount;
    return pass.Continues(line);
  });
  return plan;
}

// What the page asked for while the music played.
int seek_step = 0;
bool stop = false;

}  // namespace
}  // namespace mireldan

extern "C" {

// Plays `module` for one pass of the song, or until stopped; 0, or why it
// cannot be played.
EMSCRIPTEN_KEEPALIVE const char* web_play_module(uint8_t* bytes, int size) {
  using namespace mireldan;
  static std::string refusal;
  const std::vector<uint8_t> module(bytes, bytes + size);
  if (!(refusal = CheckModuleHeader(module, ReplayMode::kSeed).reason).empty()) return refusal.c_str();
  const Plan plan = PlanSong(module);
  const auto pc = std::make_unique<ModulePc>(module, true);
  if (pc->player.LoadStatus() != kLoaded) return (refusal = "the player cannot load it").c_str();
  const PlayerState& state = pc->player.State();
  web_show_song(ReadModuleHeader(module, ReplayMode::kSeed).title.c_str(), state.ChannelCount, state.SongLength,
                plan.end * kPeriodSeconds);

  seek_step = 0;
  stop = false;
  SongPass pass;
  int64_t elapsed_offset = 0;  // periods: a seek moves the song's clock
  std::array<uint16_t, kMaxChannels> levels{};
  uint32_t shown = 0;
  pc->Play([&](const PlayerState& state) {
    if (seek_step) {
      const int playing = state.OrderNumber ? state.OrderNumber - 1 : 0;
      const int target = std::max(playing + seek_step, 0);
      seek_step = 0;
      if (target >= state.SongLength) return false;
      pc->player.SeekPosition(static_cast<uint16_t>(target));
      pass = SongPass();
      if (plan.position_starts[target] != kNeverReached)
        elapsed_offset = int64_t{plan.position_starts[target]} - state.InterruptCount;
      return true;
    }
    if (!pass.Continues(TakeTraceLine(state)) || stop) return false;
    if (state.InterruptCount - shown >= kViewPeriods) {
      shown = state.InterruptCount;
      const uint16_t position = state.OrderNumber ? state.OrderNumber - 1 : 0;
      for (int c = 0; c < kMaxChannels; ++c) levels[c] = state.Channels[c].VolumeLevel;
      web_show_view(position, state.OrderTable[position & (kOrderEntries - 1)], state.CurrentRow, state.Speed,
                    TicksPerSecond(state.TempoIncrement) * 5 / 2,
                    double(std::max<int64_t>(state.InterruptCount + elapsed_offset, 0)) * kPeriodSeconds,
                    levels.data());
      web_pace(double(pc->clock.Now()));
    }
    return true;
  });
  pc->player.StopMusic();
  return nullptr;
}

// Render: the same pass as fast as it goes, the page taking the sound.
EMSCRIPTEN_KEEPALIVE void web_render_module(uint8_t* bytes, int size) {
  using namespace mireldan;
  const auto pc = std::make_unique<ModulePc>(std::vector<uint8_t>(bytes, bytes + size), true);
  SongPass pass;
  uint32_t ticks = 0;
  pc->Play([&](const PlayerState& state) {
    if (++ticks % 1024 == 0) web_pace(double(pc->clock.Now()));
    return pass.Continues(TakeTraceLine(state));
  });
}

// The page's buttons: a song position forward or back, or the end.
EMSCRIPTEN_KEEPALIVE void web_seek_position(int step) { mireldan::seek_step += step; }
EMSCRIPTEN_KEEPALIVE void web_stop_module() { mireldan::stop = true; }
}
