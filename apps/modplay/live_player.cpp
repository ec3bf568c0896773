#include "apps/modplay/live_player.h"

#include <langinfo.h>

#include <algorithm>
#include <chrono>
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

// 12.5 redraws a second move the meters and the rows smoothly enough to
// read; a key is answered at once whatever the rate.
constexpr int kRedrawMs = 80;
// How long the status line says what a key changed.
constexpr auto kStatusShown = std::chrono::milliseconds(2500);
// The keys' steps.
constexpr double kGainStepDb = 2;
constexpr int kStereoStep = 10;
constexpr double kSeekStepSeconds = 10;

// Until setlocale has run, the program is in the "C" locale and nl_langinfo wouldn't report the
// terminal's own character set.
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
  // With any change allowed, a device that runs at another rate or format still counts as one that
  // opens.
  const SDL_AudioDeviceID device = sdl->OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  // The error text is fetched before the calls below, which could replace it.
  if (!device) reason = sdl->GetError();
  if (device) sdl->CloseAudioDevice(device);
  sdl->QuitSubSystem(SDL_INIT_AUDIO);
  return device != 0;
}

// The lines a view below the heading may fill: the terminal's less the
// heading's three, a line that says which part is shown, the status and
// the two of help.
int ViewRows() { return std::max(3, Terminal::Lines() - 7); }

// Rows of the pattern view: an odd number, the playing row in the middle.
int PatternRows() { return ViewRows() - (ViewRows() % 2 == 0); }

}  // namespace

// The PC in real time: the audio device's pulls run the card and the timer.
struct LiveMachine {
  explicit LiveMachine(ReplaySettings replay)
      : pc({.timing = Timing::kRealTime, .card_from_environment = true, .replay = replay}) {
    // The card is reset before the audio starts, because from then on the device's pulls run it.
    pc.player().ResetCard();
    pc.StartAudio();
  }
  ~LiveMachine() {
    pc.player().StopMusic();
    pc.StopAudio();
  }
  Machine pc;
};

LivePlayer::LivePlayer(int passes, ReplaySettings replay, bool pattern)
    : passes_(passes),
      view_(pattern ? LiveView::kPattern : LiveView::kMeters),
      stereo_percent_(replay.stereo_percent),
      gain_db_(replay.gain_db) {
  std::string reason;
  if (!AudioDeviceOpens(reason))
    std::fprintf(stderr, "modplay: no audio device could be opened (%s); playing in silence\n", reason.c_str());
  machine_ = std::make_unique<LiveMachine>(replay);
}

// Defaulted here, where LiveMachine is defined, because deleting one needs the complete type.
LivePlayer::~LivePlayer() = default;

std::string LivePlayer::Adjust(const KeyPress& press, int channels) {
  Machine& m = machine_->pc;
  const bool solo = solo_next_;
  solo_next_ = false;
  char text[64];
  switch (press.key) {
    case Key::kVolumeUp:
    case Key::kVolumeDown:
      gain_db_ =
          std::clamp(gain_db_ + (press.key == Key::kVolumeUp ? kGainStepDb : -kGainStepDb), kMinGainDb, kMaxGainDb);
      m.SetListenerMix(stereo_percent_, gain_db_);
      std::snprintf(text, sizeof text, "volume %+.0f dB", gain_db_);
      return text;
    case Key::kStereoWider:
    case Key::kStereoNarrower:
      stereo_percent_ =
          std::clamp(stereo_percent_ + (press.key == Key::kStereoWider ? kStereoStep : -kStereoStep), 0, 100);
      m.SetListenerMix(stereo_percent_, gain_db_);
      return "stereo " + std::to_string(stereo_percent_) + "%";
    case Key::kSolo:
      solo_next_ = true;
      return "solo: which channel? 1..9, 0 for 10";
    case Key::kUnmuteAll:
      channel_volume_ = FullChannelVolumes();
      break;
    case Key::kChannel:
      if (press.channel >= channels) {
        return "channel " + std::to_string(press.channel + 1) + ": this module has " + std::to_string(channels);
      }
      if (solo) {
        channel_volume_.fill(0);
        channel_volume_[press.channel] = kFullChannelVolume;
      } else {
        channel_volume_[press.channel] = channel_volume_[press.channel] ? 0 : kFullChannelVolume;
      }
      break;
    default:
      return "";
  }
  for (int c = 0; c < kMaxChannels; ++c) m.player().SetChannelVolume(static_cast<uint8_t>(c), channel_volume_[c]);
  if (press.key == Key::kUnmuteAll) return "all channels on";
  const std::string channel = "channel " + std::to_string(press.channel + 1);
  if (solo) return channel + " alone";
  return channel + (channel_volume_[press.channel] ? " on" : " muted");
}

LivePlayer::Outcome LivePlayer::Play(const std::string& path, const std::vector<uint8_t>& module, int number, int count,
                                     Terminal& terminal) {
  Machine& m = machine_->pc;
  // A song that plays on shows the length of one pass.
  const SongPlan plan = PlanSong(module, passes_ ? passes_ : 1, m.Replay().mode);
  if (m.LoadModule(module) != kLoaded) return Outcome::kEnded;
  PlayerState& state = m.State();

  ViewState view;
  view.file = path;
  view.file_number = number;
  view.file_count = count;
  const ModuleHeader header = ReadModuleHeader(module, m.Replay().mode);
  view.title = header.title;
  view.channels = state.ChannelCount;
  first_channel_ = 0;
  first_sample_ = 0;
  view.song_length = state.SongLength;
  view.total_seconds = plan.EndPeriod() * kPeriodSeconds;
  view.plays_on = passes_ == 0;
  view.replay = m.Replay().mode == ReplayMode::kTracker ? "tracker" : "seed";
  view.sample_lines = SampleLines(header, state);
  const std::string cut = SamplesCutLine(header, state);
  if (!cut.empty()) view.sample_lines.push_back(cut);
  for (int c = 0; c < kMaxChannels; ++c) m.player().SetChannelVolume(static_cast<uint8_t>(c), channel_volume_[c]);
  m.MeterVoices(true);
  if (!terminal.ShowsView())
    std::printf("Playing %s%s%s, %s\n", path.c_str(), view.title.empty() ? "" : ": ", view.title.c_str(),
                FormatMinutes(view.total_seconds).c_str());
  std::fflush(stdout);

  SongWatch song(m, plan, passes_);
  m.player().StartMusic();
  const bool utf8 = Utf8Terminal();
  Outcome outcome = Outcome::kEnded;
  // Samples the replay plays shorter than the file gives are said at once.
  std::string status = cut;
  auto status_until = std::chrono::steady_clock::now() + 2 * kStatusShown;
  while (!song.Ended()) {
    const KeyPress press = terminal.WaitForKey(kRedrawMs);
    switch (press.key) {
      case Key::kPause:
        song.Paused() ? song.Resume() : song.Pause();
        break;
      case Key::kNextPosition:
        song.Seek(song.Position() + 1);
        break;
      case Key::kPreviousPosition:
        song.Seek(song.Position() - 1);
        break;
      case Key::kSeekForward:
      case Key::kSeekBack: {
        // Within the song's first pass, from the time it has reached.
        const double to = song.ElapsedPeriods() * kPeriodSeconds +
                          (press.key == Key::kSeekForward ? kSeekStepSeconds : -kSeekStepSeconds);
        song.SeekSeconds(std::max(to, 0.0));
        status = "time " + FormatMinutes(std::max(to, 0.0));
        status_until = std::chrono::steady_clock::now() + kStatusShown;
        break;
      }
      case Key::kNextFile:
        outcome = Outcome::kNextFile;
        break;
      case Key::kPreviousFile:
        outcome = Outcome::kPreviousFile;
        break;
      case Key::kQuit:
        outcome = Outcome::kQuit;
        break;
      case Key::kSwitchView:
        view_ = static_cast<LiveView>((static_cast<int>(view_) + 1) % kLiveViews);
        break;
      case Key::kChannelsLeft:
      case Key::kChannelsRight:
        // A page of the columns, or of the samples, shown at a time; the
        // redraw keeps it in the song.
        if (view_ == LiveView::kSamples)
          first_sample_ += press.key == Key::kChannelsRight ? view.sample_rows : -view.sample_rows;
        else
          first_channel_ += press.key == Key::kChannelsRight ? view.pattern_channels : -view.pattern_channels;
        break;
      default:
        if (std::string change = Adjust(press, view.channels); !change.empty()) {
          status = std::move(change);
          status_until = std::chrono::steady_clock::now() + kStatusShown;
        }
        break;
    }
    if (terminal.EndSignal()) outcome = Outcome::kSignal;
    if (outcome != Outcome::kEnded) break;

    view.shown = view_;
    view.status = std::chrono::steady_clock::now() < status_until ? status : "";
    for (int c = 0; c < kMaxChannels; ++c) view.muted[c] = channel_volume_[c] == 0;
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
    if (view.shown == LiveView::kPattern) {
      const int width = Terminal::Columns() - 8;
      view.pattern_channels = std::min<int>(PatternChannelsShown(width), view.channels);
      first_channel_ = std::clamp(first_channel_, 0, view.channels - view.pattern_channels);
      view.pattern_first_channel = first_channel_;
      view.pattern_lines = PatternLines(state, view.position, view.row, PatternRows(), width, true, first_channel_);
    }
    m.Interrupts().EnableInterrupts();
    if (view.shown == LiveView::kSamples) {
      // The column heading takes a line of the view.
      const int listed = static_cast<int>(view.sample_lines.size()) - 1;
      view.sample_rows = ViewRows() - 1;
      first_sample_ = std::clamp(first_sample_, 0, std::max(0, listed - view.sample_rows));
      view.sample_first = first_sample_;
    }
    for (int c = 0; c < kMaxChannels; ++c) view.peak_db[c] = m.TakeVoicePeakDb(static_cast<uint8_t>(c));
    terminal.Draw(ViewLines(view, utf8));
  }
  m.player().StopMusic();
  terminal.LeaveView();
  return outcome;
}

}  // namespace mireldan
