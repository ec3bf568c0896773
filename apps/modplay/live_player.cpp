#include "apps/modplay/live_player.h"

#include <langinfo.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "apps/modplay/live_view.h"
#include "apps/modplay/module_info.h"
#include "apps/modplay/pattern_view.h"
#include "engine/machine.h"
#include "engine/song.h"

namespace mireldan {
namespace {

constexpr int kRedrawMs = 40;
constexpr uint16_t kMixLineOutOn = 1;  // line input off, output on
constexpr uint16_t kMixLineOutOff = 3;

bool Utf8Terminal() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Rows of the pattern view: the playing one and four either side.
constexpr int kPatternRows = 9;

}  // namespace

// The PC in real time: the audio device's pulls run the card and the timer.
struct LiveMachine {
  explicit LiveMachine(ReplaySettings replay)
      : pc({.timing = Timing::kRealTime, .card_from_environment = true, .replay = replay}) {
    pc.player().ResetCard();
    pc.StartAudio();
  }
  Machine pc;
};

LivePlayer::LivePlayer(int passes, ReplaySettings replay, bool pattern)
    : passes_(passes), pattern_view_(pattern), machine_(std::make_unique<LiveMachine>(replay)) {}

LivePlayer::~LivePlayer() { Stop(); }

bool LivePlayer::Stop() {
  if (!machine_) return true;
  machine_->pc.player().StopMusic();
  const bool device = !machine_->pc.StopAudio().driver.empty();
  machine_.reset();
  return device;
}

LivePlayer::Outcome LivePlayer::Play(const std::string& path, const std::vector<uint8_t>& module, int number, int count,
                                     Terminal& terminal) {
  Machine& m = machine_->pc;
  const SongPlan plan = PlanSong(module, passes_, m.Replay().mode);
  if (m.LoadModule(module) != kLoaded) return Outcome::kEnded;
  PlayerState& state = m.State();

  ViewState view;
  view.file = path;
  view.file_number = number;
  view.file_count = count;
  view.title = ReadModuleHeader(module).title;
  view.channels = state.ChannelCount;
  view.song_length = state.SongLength;
  view.total_seconds = plan.EndPeriod() * kPeriodSeconds;
  view.replay = m.Replay().mode == ReplayMode::kTracker ? "tracker" : "seed";
  view.pattern_view = pattern_view_;
  m.MeterVoices(true);
  if (!terminal.ShowsView())
    std::printf("Playing %s%s%s, %s\n", path.c_str(), view.title.empty() ? "" : ": ", view.title.c_str(),
                FormatMinutes(view.total_seconds).c_str());
  std::fflush(stdout);

  // The end of the song is seen at the very tick that comes back, and the
  // music is held there until it is stopped.
  PassCounter passes(passes_);
  std::atomic<bool> ended = false;
  m.Interrupts().DisableInterrupts();
  // A seek's pass starts at the tick that plays the position sought.
  std::atomic<int> sought = -1;
  m.Watch().Observe(state, [&](const PlayerState& ticked) {
    const TraceLine line = TakeTraceLine(ticked);
    if (line.order == sought && line.row == 0 && line.tick == 0) {
      passes.SeekTo(plan.passes_at[line.order]);
      sought = -1;
    }
    if (passes.Continues(line)) return;
    ended = true;
    m.Watch().Hold(true);
  });
  m.Watch().Hold(false);
  m.Interrupts().EnableInterrupts();
  m.player().SetMixControl(kMixLineOutOn);
  m.player().StartMusic();

  const bool utf8 = Utf8Terminal();
  int64_t elapsed_offset = 0;  // periods: a jump puts the clock at its position's time
  Outcome outcome = Outcome::kEnded;
  // Moves to the song position `step` away from the one playing; past the
  // last one ends the song.
  const auto jump = [&](int step) {
    m.Interrupts().DisableInterrupts();
    const int playing = state.OrderNumber ? state.OrderNumber - 1 : 0;
    const int target = std::max(playing + step, 0);
    const uint32_t now = state.InterruptCount;
    m.Interrupts().EnableInterrupts();
    if (target >= state.SongLength) {
      ended = true;
      return;
    }
    sought = target;
    m.player().SeekPosition(static_cast<uint16_t>(target));
    if (plan.position_starts[target] != kNeverReached) elapsed_offset = int64_t{plan.position_starts[target]} - now;
  };

  while (!ended) {
    switch (terminal.WaitForKey(kRedrawMs)) {
      case Key::kPause:
        view.paused = !view.paused;
        m.Watch().Hold(view.paused);
        m.player().SetMixControl(view.paused ? kMixLineOutOff : kMixLineOutOn);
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
      case Key::kSwitchView:
        view.pattern_view = pattern_view_ = !view.pattern_view;
        break;
      case Key::kNone:
        break;
    }
    if (terminal.EndSignal()) outcome = Outcome::kSignal;
    if (outcome != Outcome::kEnded) break;

    m.Interrupts().DisableInterrupts();
    view.position = state.OrderNumber ? state.OrderNumber - 1 : 0;
    view.pattern = state.OrderTable[view.position & (kOrderEntries - 1)];
    view.row = state.CurrentRow;
    view.speed = state.Speed;
    view.ticks_per_second = TicksPerSecond(state.TempoIncrement);
    view.elapsed_seconds =
        static_cast<double>(std::max<int64_t>(state.InterruptCount + elapsed_offset, 0)) * kPeriodSeconds;
    // The pattern block stays while the module plays; the rows show what
    // the song position holds.
    if (view.pattern_view)
      view.pattern_lines = PatternLines(state, view.position, view.row, kPatternRows, Terminal::Columns() - 8, true);
    m.Interrupts().EnableInterrupts();
    for (int c = 0; c < kMaxChannels; ++c) view.peak_db[c] = m.TakeVoicePeakDb(static_cast<uint8_t>(c));
    terminal.Draw(ViewLines(view, utf8));
  }
  m.player().StopMusic();
  m.Interrupts().DisableInterrupts();
  m.Watch().Observe(state, {});
  m.Watch().Hold(false);
  m.Interrupts().EnableInterrupts();
  m.player().SetMixControl(kMixLineOutOn);
  terminal.LeaveView();
  return outcome;
}

}  // namespace mireldan
