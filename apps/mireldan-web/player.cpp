// The web player's program: a module from the page checked as modplay
// checks it, its song planned unheard, then played on the engine's module
// machine in virtual time, a step at a time as the page asks for more
// sound, with the live view.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/module_check.h"
#include "engine/pattern_view.h"
#include "engine/render.h"
#include "engine/song.h"
#include "engine/song_watch.h"
#include "engine/stereo_mix.h"
#include "platform/capture/audio_track.h"
#include "platform/web/page.h"
#include "platform/web/page_sound.h"

namespace mireldan {
namespace {

// The view is brought up to date this often, in timer periods (about 30 Hz).
constexpr uint32_t kViewPeriods = 33;
// The pattern view: the playing row in the middle, every channel of up to 32.
constexpr int kPatternRows = 9;
constexpr int kPatternWidth = 4 + kMaxChannels * 11;

// A sample of the embedding page's own, put in card memory before each
// module (the card holds them below the module's samples).
struct EffectSample {
  std::vector<uint8_t> data;
  uint16_t volume, loop_start, loop_length;
};

// The module the page loaded, and its song as planned for the replay mode
// and passes asked for.
struct Song {
  std::vector<uint8_t> module;
  ReplayMode mode = ReplayMode::kTracker;
  int passes = 1;
  SongPlan plan;
};

Song loaded;
std::vector<EffectSample> effects;
std::string refusal;
StereoMix mix(100, 0);

// The card's frames through the listener's mix to the 48 kHz track, which
// the page plays; in the tracker replay, as its renders have it, without
// the lead before the first row sounds and with the silent tail after the
// song's end.
class HeardSong {
 public:
  // card_rate_hz: the module's (ModuleCardRateHz), which its load sets.
  HeardSong(ReplayMode mode, double card_rate_hz)
      : machine_(ModuleMachine([this](const gf1::StereoFrame* frames, size_t count) { Take(frames, count); }, mode)),
        track_(machine_->Card()),
        edges_(mode, card_rate_hz),
        lead_(Seconds(edges_.LeadFrames() / card_rate_hz)),
        tail_(Seconds(edges_.TailFrames() / card_rate_hz)) {
    track_.AddSink(sound_);
  }

  Machine& machine() { return *machine_; }
  // Where the track stands at the machine's time.
  double TrackSeconds() const { return (double(machine_->Virtual().Now()) - double(lead_)) / kPicosecondsPerSecond; }
  // `ended`: the song came to its end, rather than being stopped; the
  // voices held there are its silent tail.
  void Finish(bool ended) {
    if (ended && edges_.TailFrames()) {
      const std::vector<gf1::StereoFrame> silence(edges_.TailFrames());
      Take(silence.data(), silence.size());
    }
    track_.Finish(machine_->Virtual().Now() - lead_ + (ended ? tail_ : 0));
  }

 private:
  static Picoseconds Seconds(double seconds) { return static_cast<Picoseconds>(seconds * kPicosecondsPerSecond); }

  void Take(const gf1::StereoFrame* frames, size_t count) {
    const std::span<const gf1::StereoFrame> heard = edges_.Heard(frames, count);
    if (heard.empty()) return;
    if (mix.PassesThrough()) return track_.Take(heard.data(), heard.size());
    mixed_.assign(heard.begin(), heard.end());
    mix.Apply(mixed_.data(), heard.size());
    track_.Take(mixed_.data(), heard.size());
  }

  std::unique_ptr<Machine> machine_;
  AudioTrack track_;
  PageSound sound_;
  std::vector<gf1::StereoFrame> mixed_;
  SongEdges edges_;
  Picoseconds lead_, tail_;  // the edges' time
};

// The heard machine with the page's effect samples and the module loaded.
std::unique_ptr<HeardSong> LoadHeard(const Song& song) {
  auto heard = std::make_unique<HeardSong>(song.mode, ModuleCardRateHz(ReadModuleHeader(song.module, song.mode)));
  for (const EffectSample& effect : effects)
    heard->machine().Samples().RegisterEffectSample(effect.data.data(), static_cast<uint16_t>(effect.data.size()),
                                                    effect.volume, effect.loop_start, effect.loop_length, 0);
  if (heard->machine().LoadModule(song.module) != kLoaded) return nullptr;
  return heard;
}

// A song under way: its own copy of the song (the page may load the next
// module meanwhile), the machine it plays on, the listener's watch.
struct Playing {
  Playing(const Song& taken, std::unique_ptr<HeardSong> machine)
      : song(taken), heard(std::move(machine)), watch(heard->machine(), song.plan, song.passes) {}
  Song song;
  std::unique_ptr<HeardSong> heard;
  SongWatch watch;
  // A song that never comes back ends when its plan is cut.
  double limit_seconds = double(kMaxSongPeriods) * song.passes * kPeriodSeconds;
  uint32_t shown = 0;
};

std::unique_ptr<Playing> playing;

// What modplay's live view shows, from the player's own status read.
void ShowView(const Player& player, const SongWatch& watch, double at) {
  const PlayerSnapshot now = player.Snapshot();
  std::string pattern;
  for (const std::string& line :
       PatternLines(player.State(), now.position, now.row, kPatternRows, kPatternWidth, false))
    pattern += line + '\n';
  // The tempo effect's parameter is 5/2 of the tick rate.
  web_show_view(now.position, now.pattern, now.row, now.speed, now.tick_rate_tenths / 4,
                watch.ElapsedPeriods() * kPeriodSeconds, now.levels.data(), at, pattern.c_str());
}

}  // namespace
}  // namespace mireldan

extern "C" {

// Takes `module` for the next plays, in `replay` mode (0 seed, 1 tracker)
// for `passes` passes: 0 and the song shown, or why it cannot be played, in
// modplay's words.
EMSCRIPTEN_KEEPALIVE const char* web_load_module(const uint8_t* bytes, int size, int replay, int passes) {
  using namespace mireldan;
  std::vector<uint8_t> module(bytes, bytes + size);
  const ReplayMode mode = replay ? ReplayMode::kTracker : ReplayMode::kSeed;
  const auto check = UnheardMachine(mode);
  if (const ModuleCheck checked = LoadCheckedModule(*check, module); !checked.Plays()) {
    refusal = checked.reason;
    return refusal.c_str();
  }
  loaded.module = std::move(module);
  loaded.mode = mode;
  loaded.passes = std::clamp(passes, 1, 100);
  loaded.plan = PlanSong(loaded.module, loaded.passes, mode);
  const ModuleHeader header = ReadModuleHeader(loaded.module, mode);
  const PlayerState& state = check->State();
  std::string names;
  for (int n = 0; n < kSampleCount; ++n) names += header.sample_names[n] + '\n';
  web_show_song(header.title.c_str(), state.ChannelCount, state.SongLength, loaded.plan.EndPeriod() * kPeriodSeconds,
                names.c_str());
  return nullptr;
}

// The listener's stereo separation (percent) and gain (dB), from the next
// frames on.
EMSCRIPTEN_KEEPALIVE void web_set_mix(int stereo_percent, double gain_db) {
  mireldan::mix = mireldan::StereoMix(std::clamp(stereo_percent, 0, 100), std::clamp(gain_db, -40.0, 24.0));
}

// Starts the module loaded from `start_seconds`: false when there is none.
EMSCRIPTEN_KEEPALIVE int web_start_module(double start_seconds) {
  using namespace mireldan;
  playing.reset();
  if (loaded.module.empty()) return 0;
  auto heard = LoadHeard(loaded);
  if (!heard) return 0;
  playing = std::make_unique<Playing>(loaded, std::move(heard));
  if (start_seconds > 0) playing->watch.SeekSeconds(start_seconds);
  return 1;
}

// Plays on until the track holds `until_seconds`, the view shown (when
// `view`) every kViewPeriods: false when the song has ended, its last
// frames then made.
EMSCRIPTEN_KEEPALIVE int web_play_until(double until_seconds, int view) {
  using namespace mireldan;
  if (!playing) return 0;
  Playing& p = *playing;
  Machine& machine = p.heard->machine();
  const auto until = static_cast<Picoseconds>(std::min(until_seconds, p.limit_seconds) * kPicosecondsPerSecond);
  const bool going = machine.PlayUntil(until, [&](const PlayerState& state) {
    if (p.watch.Ended()) return false;
    if (view && state.InterruptCount - p.shown >= kViewPeriods) {
      p.shown = state.InterruptCount;
      ShowView(machine.player(), p.watch, p.heard->TrackSeconds());
    }
    return true;
  });
  if (going && until_seconds < p.limit_seconds) return 1;
  p.heard->Finish(p.watch.Ended());
  playing.reset();
  return 0;
}

// The page's requests while a song plays: a time to go on from, the end.
EMSCRIPTEN_KEEPALIVE void web_seek_seconds(double seconds) {
  if (mireldan::playing) mireldan::playing->watch.SeekSeconds(std::max(seconds, 0.0));
}

EMSCRIPTEN_KEEPALIVE void web_stop_module() { mireldan::playing.reset(); }

// Effect `index` starts on the song playing: `looped` loops it.
EMSCRIPTEN_KEEPALIVE void web_play_effect(int index, int frequency_hz, int pan, int looped) {
  using namespace mireldan;
  if (!playing || index < 0 || index >= static_cast<int>(effects.size())) return;
  playing->heard->machine().Samples().PlayEffectSample(static_cast<uint16_t>(index),
                                                       static_cast<uint16_t>(std::clamp(frequency_hz, 1, 65535)),
                                                       static_cast<uint16_t>(std::clamp(pan, 0, 15)), looped ? 8 : 0);
}

// The page's own samples: 8-bit signed `data`, kept for every module loaded
// after; its index, or -1 when the card holds no more of them.
EMSCRIPTEN_KEEPALIVE int web_add_effect(const uint8_t* data, int length, int volume, int loop_start, int loop_length) {
  using namespace mireldan;
  if (length <= 0 || length > UINT16_MAX || effects.size() >= 63) return -1;
  effects.push_back({{data, data + length},
                     static_cast<uint16_t>(std::clamp(volume, 0, 64)),
                     static_cast<uint16_t>(std::clamp(loop_start, 0, length)),
                     static_cast<uint16_t>(std::clamp(loop_length, 0, length - std::clamp(loop_start, 0, length)))});
  return static_cast<int>(effects.size()) - 1;
}
}
