#include "apps/modplay/live_player.h"

#include <langinfo.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "apps/modplay/live_view.h"
#include "apps/modplay/module_info.h"
#include "apps/modplay/song_plan.h"
#include "apps/modplay/tick_watch.h"
#include "platform/time/audio_clock.h"
#include "platform/bus/port_bus.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/host/sdl_audio.h"
#include "platform/host/steady_clock.h"
#include "platform/pc/timer_driver.h"
#include "player/front_end.h"

namespace mireldan {
namespace {

constexpr char kModuleName[] = "song.mod";
constexpr int kRedrawMs = 40;
constexpr uint16_t kMixLineOutOn = 1;  // line input off, output on
constexpr uint16_t kMixLineOutOff = 3;

bool Utf8Terminal() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

}  // namespace

// The PC in real time: the timer counts on the music's time, which the audio
// device's callback moves on.
struct LiveMachine {
  LiveMachine() : audio(clock, music_time, bus, UltrasndCardPort(environment), timer.timer, timer.interrupts) {
    player.InitPlayer();
    player.ResetCard();
    audio.Start();
  }
  SteadyClock clock;
  PortBus bus;
  HostEnvironment environment;
  AudioClock music_time;
  PcTimer timer{music_time, bus};
  TickWatch watch{timer.interrupts, bus};
  InMemoryFiles files;
  HostMemoryBlocks blocks;
  Player player{{bus, files, blocks, environment, watch, timer.interrupts}};
  // Last, so that it stops first.
  SdlAudio audio;
};

LivePlayer::LivePlayer(int passes) : passes_(passes), machine_(std::make_unique<LiveMachine>()) {}

LivePlayer::~LivePlayer() { Stop(); }

bool LivePlayer::Stop() {
  if (!machine_) return true;
  machine_->player.StopMusic();
  const bool device = !machine_->audio.Stop().driver.empty();
  machine_.reset();
  return device;
}

LivePlayer::Outcome LivePlayer::Play(const std::string& path, const std::vector<uint8_t>& module, int number, int count,
                                     Terminal& terminal) {
  LiveMachine& m = *machine_;
  const SongPlan plan = PlanSong(module, passes_);
  m.files.Add(kModuleName, module);
  m.player.LoadModule(kModuleName, sizeof kModuleName - 1);
  if (!m.player.ModuleLoaded()) return Outcome::kEnded;
  PlayerState& state = m.player.State();

  ViewState view;
  view.file = path;
  view.file_number = number;
  view.file_count = count;
  view.title = ReadModuleHeader(module).title;
  view.channels = state.ChannelCount;
  view.song_length = state.SongLength;
  view.total_seconds = plan.EndPeriod() * kPeriodSeconds;
  if (!terminal.ShowsView())
    std::printf("Playing %s%s%s, %s\n", path.c_str(), view.title.empty() ? "" : ": ", view.title.c_str(),
                FormatMinutes(view.total_seconds).c_str());
  std::fflush(stdout);

  // The end of the song is seen at the very tick that comes back, and the
  // music is held there until it is stopped.
  PassCounter passes(passes_);
  std::atomic<bool> ended = false;
  m.timer.interrupts.DisableInterrupts();
  m.watch.Observe(state, [&](const PlayerState& ticked) {
    if (passes.Continues(TakeTraceLine(ticked))) return;
    ended = true;
    m.watch.Hold(true);
  });
  m.watch.Hold(false);
  m.timer.interrupts.EnableInterrupts();
  m.player.SetMixControl(kMixLineOutOn);
  m.player.StartMusic();

  const bool utf8 = Utf8Terminal();
  int64_t elapsed_offset = 0;  // periods: a jump puts the clock at its position's time
  Outcome outcome = Outcome::kEnded;
  // Moves to the song position `step` away from the one playing; past the
  // last one ends the song.
  const auto jump = [&](int step) {
    m.timer.interrupts.DisableInterrupts();
    const int playing = state.OrderNumber ? state.OrderNumber - 1 : 0;
    const int target = std::max(playing + step, 0);
    if (target >= state.SongLength) {
      ended = true;
    } else {
      state.OrderIndex = static_cast<uint16_t>(target);
      state.RowIndex = kRowsPerPattern;  // the next row tick loads that position's pattern
      state.BreakRow = 0;
      state.TickCountdown = 1;
      passes.Restart();
      if (plan.position_starts[target] != kNeverReached)
        elapsed_offset = int64_t{plan.position_starts[target]} - state.InterruptCount;
    }
    m.timer.interrupts.EnableInterrupts();
  };

  while (!ended) {
    switch (terminal.WaitForKey(kRedrawMs)) {
      case Key::kPause:
        view.paused = !view.paused;
        m.watch.Hold(view.paused);
        m.player.SetMixControl(view.paused ? kMixLineOutOff : kMixLineOutOn);
        break;
      case Key::kNextPosition:
        jump(1);
        break;
      case Key::kPreviousPosition:
        jump(-1);
        break;
      case Key::kNextFile:
        outcome = Outcome::kNextFile;
        break;
      case Key::kQuit:
        outcome = Outcome::kQuit;
        break;
      case Key::kNone:
        break;
    }
    if (terminal.EndSignal()) outcome = Outcome::kSignal;
    if (outcome != Outcome::kEnded) break;

    m.timer.interrupts.DisableInterrupts();
    view.position = state.OrderNumber ? state.OrderNumber - 1 : 0;
    view.pattern = state.OrderTable[view.position & (kOrderEntries - 1)];
    view.row = state.CurrentRow;
    view.speed = state.Speed;
    view.ticks_per_second = TicksPerSecond(state.TempoIncrement);
    view.elapsed_seconds =
        static_cast<double>(std::max<int64_t>(state.InterruptCount + elapsed_offset, 0)) * kPeriodSeconds;
    for (int c = 0; c < kMaxChannels; ++c) view.levels[c] = state.Channels[c].VolumeLevel;
    m.timer.interrupts.EnableInterrupts();
    terminal.Draw(ViewLines(view, utf8));
  }
  m.player.StopMusic();
  m.timer.interrupts.DisableInterrupts();
  m.watch.Observe(state, {});
  m.watch.Hold(false);
  m.timer.interrupts.EnableInterrupts();
  m.player.SetMixControl(kMixLineOutOn);
  terminal.LeaveView();
  return outcome;
}

}  // namespace mireldan
