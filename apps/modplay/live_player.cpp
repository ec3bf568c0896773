#include "apps/modplay/live_player.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "apps/modplay/live_view.h"
#include "apps/modplay/module_info.h"
#include "engine/machine.h"
#include "engine/module_check.h"
#include "engine/pattern_view.h"
#include "engine/song.h"
#include "engine/song_watch.h"
#include "platform/host/sdl_audio_calls.h"

namespace mireldan {
namespace {

constexpr int kRedrawMs = 40;

bool Utf8Terminal() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The machine opens its device on a thread of its own and tells only at
// the end whether it had one; the listener is told before the first song.
bool AudioDeviceOpens(std::string& reason) {
  const SdlAudioCalls* sdl = LoadSdlAudio(reason);
  if (!sdl) return false;
  if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason = sdl->GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = sdl->OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (!device) reason = sdl->GetError();
  if (device) sdl->CloseAudioDevice(device);
  sdl->QuitSubSystem(SDL_INIT_AUDIO);
  return device != 0;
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
  ~LiveMachine() {
    pc.player().StopMusic();
    pc.StopAudio();
  }
  Machine pc;
};

LivePlayer::LivePlayer(int passes, ReplaySettings replay, bool pattern) : passes_(passes), pattern_view_(pattern) {
  std::string reason;
  if (!AudioDeviceOpens(reason))
    std::fprintf(stderr, "modplay: no audio device could be opened (%s); playing in silence\n", reason.c_str());
  machine_ = std::make_unique<LiveMachine>(replay);
}

LivePlayer::~LivePlayer() = default;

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
  view.title = ReadModuleHeader(module, m.Replay().mode).title;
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

  SongWatch song(m, plan, passes_);
  m.player().StartMusic();
  const bool utf8 = Utf8Terminal();
  Outcome outcome = Outcome::kEnded;
  while (!song.Ended()) {
    switch (terminal.WaitForKey(kRedrawMs)) {
      case Key::kPause:
        song.Paused() ? song.Resume() : song.Pause();
        break;
      case Key::kNextPosition:
        song.Seek(song.Position() + 1);
        break;
      case Key::kPreviousPosition:
        song.Seek(song.Position() - 1);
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

    view.position = static_cast<uint16_t>(song.Position());
    view.paused = song.Paused();
    view.elapsed_seconds = song.ElapsedPeriods() * kPeriodSeconds;
    const PlayerSnapshot now = m.player().Snapshot();
    view.pattern = state.OrderTable[view.position & (kOrderEntries - 1)];
    // A position sought and not yet played starts at its first row.
    view.row = now.position == view.position ? now.row : 0;
    view.speed = now.speed;
    view.tick_rate_tenths = now.tick_rate_tenths;
    // The pattern block stays while the module plays; the rows show what
    // the song position holds.
    m.Interrupts().DisableInterrupts();
    if (view.pattern_view)
      view.pattern_lines = PatternLines(state, view.position, view.row, kPatternRows, Terminal::Columns() - 8, true);
    m.Interrupts().EnableInterrupts();
    for (int c = 0; c < kMaxChannels; ++c) view.peak_db[c] = m.TakeVoicePeakDb(static_cast<uint8_t>(c));
    terminal.Draw(ViewLines(view, utf8));
  }
  m.player().StopMusic();
  terminal.LeaveView();
  return outcome;
}

}  // namespace mireldan
