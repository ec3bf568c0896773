#pragma once
// mireldan's module player for host programs: 4-, 6- and 8-channel modules
// (31-sample layout with a signature, or the older 15-sample layout; in the
// tracker replay the other trackers' layouts of 1 to 32 channels too) played
// by the player on an emulated wavetable sound card, to the audio device in
// real time or rendered on demand, with up to 63 effect samples of the
// program's own played over the music on the voices the music leaves: twelve
// up to 20 channels, 32 less the channels past that (EffectVoices).
//
//   mireldan::ModulePlayer player;                 // the default audio device
//   player.RegisterEffectSample({bang.data(), uint16_t(bang.size())});
//   player.LoadModule("song.mod");
//   player.StartMusic();
//   player.PlayEffectSample(0, 22050);             // any time, from any thread
//
// Effect samples are registered before a module is loaded: the module's
// samples are placed in card memory after them, and a registration while a
// module is loaded is refused.
//
// Every call may come from any thread: the calls run one at a time, each
// whole. Render holds the others off while it renders. Players rendering
// (Output::kRender) share nothing, so two of them may run at once on
// different threads. Each player on the audio device opens a device of its
// own (the sound server mixes them), one open at a time however many are
// made at once; make and destroy them from one thread. A call on a player
// after its destruction is undefined.
#include <mireldan/version.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#define MIRELDAN_API
#else
#define MIRELDAN_API __attribute__((visibility("default")))
#endif

namespace mireldan {

inline constexpr uint16_t kEffectSampleFull = 0xFFFF;  // RegisterEffectSample refused it

// What LoadModule and CheckModule found. 0 to 3 are the player's own
// LoadStatus; the rest are refusals made before or after the player's load,
// so that nothing but a module's own samples is ever played.
enum class LoadResult : uint16_t {
  kLoaded = 0,
  kFileDidNotOpen = 1,
  kFileTooShort = 2,  // it ends within its header or the patterns its song plays
  kNotEnoughMemory = 3,
  kNotAModule = 4,        // no known signature, and no 15-sample header either
  kUnknownLayout = 5,     // a signature this replay does not read (12CH; CD81 or FLT8 in the seed replay)
  kSamplesDidNotFit = 6,  // card memory cannot hold every sample (effect samples count)
  kNoPlayer = 7,          // the player could not be made (see ModulePlayer::Error)
  kInvalidArgument = 8,   // no bytes (a null pointer with a size), or no path: nothing changes
};

// The result in a few words ("not a module"); a value outside LoadResult
// reads "not a load result". Never null.
MIRELDAN_API const char* LoadResultText(LoadResult result);
// The version of the library the program runs with, as
// MIRELDAN_VERSION_NUMBER gives the headers' own.
MIRELDAN_API uint32_t Version();

inline constexpr int kMinRateHz = 8000;
inline constexpr int kMaxRateHz = 192000;
inline constexpr uint16_t kFullMusicVolume = 64;
// Beyond it a 16-bit output is all silence or all clipping.
inline constexpr double kMaxGainDb = 96;
// The most frames a render takes: a buffer of more would not fit in memory
// in any of the render formats.
inline constexpr size_t kMaxRenderFrames = SIZE_MAX / 8;

// An 8-bit sample of the program's own, one byte a point.
struct EffectSampleData {
  const uint8_t* bytes = nullptr;
  uint16_t length = 0;
  uint16_t volume = 63;         // 0..63; more counts as 63
  uint16_t loop_start = 0;      // bytes from the start; past the length counts as the length
  uint16_t loop_length = 0;     // 0: the whole sample
  bool unsigned_bytes = false;  // 0x80 is silence (WAV style) instead of 0
};

// The player's published state, read at one moment.
struct PlayerStatus {
  bool module_loaded;
  bool music_playing;
  uint16_t channel_count;                   // 4, 6 or 8; 1 to 32 in the tracker replay
  uint16_t song_length;                     // positions in the order list
  uint16_t position;                        // the order list position playing, from 0
  uint16_t pattern;                         // the pattern at that position
  uint16_t row;                             // 0..63
  uint16_t speed;                           // ticks a row
  uint16_t ticks_per_second;                // 50 until the module sets a tempo; tempo in BPM is this x 5 / 2
  uint32_t timer_periods;                   // since the music started, about 1000.15 a second
  std::array<uint16_t, 32> channel_levels;  // each channel's volume 0..63, the first channel_count of them
  uint16_t effect_sample_count;
  uint32_t effect_card_top;  // card address where the next effect sample goes
  uint32_t module_card_top;  // card address just past the module's samples
  bool song_ended;           // the loops set by SetLoopCount have played: the music stands still
  bool paused;
  uint16_t loops_played;  // whole passes through the song since it started
  // Ticks a second in tenths (ticks_per_second is this rounded): the tracker
  // replay's tempo t gives 2 x t / 5 exactly, 126 BPM 50.4.
  uint16_t ticks_per_second_tenths;
  double position_seconds;  // into the song as its plan counts it; a seek puts it at the row sought
  double song_seconds;      // one pass through the song, as the replay chosen plays it
};

// A module's header and length, read without loading it; only the result
// and the message for a module that would be refused.
struct ModuleInfo {
  LoadResult result = LoadResult::kNotAModule;  // what LoadModule would say now
  std::string message;                          // why not, in words; empty when it would load
  std::string title;
  uint16_t channel_count = 0;
  uint16_t song_length = 0;  // positions in the order list
  // One pass through the song, until it comes back to a row it has played
  // (at most an hour).
  double song_seconds = 0;
  std::vector<std::string> sample_names;  // 31, or 15 for the older layout
  // The samples the replay plays shorter than the file gives, in one line
  // ("samples cut: 3 to 65534 bytes"); empty when every one plays whole.
  std::string samples_cut;
};

// How modules are played and mixed, chosen at construction. The default
// (and the replay of the constructor without options) stays the seed
// replay, so that a program written for an earlier version sounds the same;
// a module from a tracker plays as its tracker plays it with Mode::kTracker
// (modplay's default, with stereo_percent 70).
struct ReplayOptions {
  enum class Mode : uint8_t {
    kSeed,     // as the intro plays its own song
    kTracker,  // as the classic trackers play modules
  };
  Mode mode = Mode::kSeed;
  int stereo_percent = 100;  // 0: both sides the same .. 100: the card's pans as they are
  double gain_db = 0;
};

class MIRELDAN_API ModulePlayer {
 public:
  enum class Output {
    kAudioDevice,  // real time on the default audio device (silent, still in real time, without one)
    kRender,       // nothing plays by itself: Render pulls the sound, faster than real time
  };
  // rate_hz: the rate Render delivers (kMinRateHz to kMaxRateHz); the audio
  // device picks its own. Another rate makes no player: ok() is false, Error()
  // says why, and every call does nothing (LoadModule says kNoPlayer).
  // A stereo_percent outside 0..100 counts as the nearer end, a gain beyond
  // kMaxGainDb either way as that bound, and one that is not a number as 0.
  explicit ModulePlayer(Output output = Output::kAudioDevice, int rate_hz = 48000);
  ModulePlayer(Output output, int rate_hz, ReplayOptions replay);
  ~ModulePlayer();
  ModulePlayer(const ModulePlayer&) = delete;
  ModulePlayer& operator=(const ModulePlayer&) = delete;

  bool ok() const;
  std::string Error() const;

  // Reads the whole file (at most 8 MiB), stops any music and loads it. A
  // refused module leaves no module loaded; LoadMessage() says why in words,
  // naming the signature or the samples.
  LoadResult LoadModule(const std::string& path);
  LoadResult LoadModule(const uint8_t* bytes, size_t size);
  std::string LoadMessage() const;
  // What LoadModule would say, and the module's header and length, without
  // loading it; the music playing goes on.
  ModuleInfo CheckModule(const std::string& path) const;
  ModuleInfo CheckModule(const uint8_t* bytes, size_t size) const;

  // Plays the loaded module from its first position; after the song's end,
  // from its first position again.
  void StartMusic();
  // Stops the music and releases the module.
  void StopMusic();

  // How many passes through the song play before it ends: 0 (the default)
  // never ends it, the song going round as the module says. At once while
  // the song plays, the passes played so far counted (a song already past
  // them ends with the pass playing).
  void SetLoopCount(uint16_t loops);
  // Goes on from row `row` of song position `position` (from 0), with the
  // speed, tempo and pattern loops the song has when it gets there; the song
  // then ends where it would end played from there, and after its end it
  // plays again from there. A position past the last one does nothing.
  // Before StartMusic: where the music will start.
  void SeekPosition(uint16_t position, uint16_t row = 0);
  // The same at the tick playing `seconds` into the song's first pass: its
  // row, gone on by the ticks before it; past the song's length the song
  // ends.
  void SeekSeconds(double seconds);
  // The music stands still and its voices fall silent where they stand until
  // Resume, when they go on from there; the module stays loaded. Effect
  // samples play on, as they do after StopMusic and after the song's end.
  void Pause();
  void Resume();
  // The music's volume, 0 to kFullMusicVolume (the module's own, the
  // default), in the module's own volume steps; 0 is silence. The effect samples keep theirs. Each channel takes it at
  // its next note or volume change.
  void SetMusicVolume(uint16_t volume);

  // The new entry's index 0..62, or kEffectSampleFull when the table is
  // full, card memory is, or a module is loaded.
  uint16_t RegisterEffectSample(const EffectSampleData& sample);
  // Starts the entry on the next of the spare voices (EffectVoices), taking
  // over the oldest one's voice when each has had a turn. pan: 0 left .. 15
  // right. An index not registered does nothing, and so does a play while a
  // module of 32 channels leaves no voice.
  void PlayEffectSample(uint16_t index, uint16_t rate_hz, uint8_t pan = 7, bool loop = false);
  // The voices effect samples take turns on, under the module loaded now:
  // 12 up to 20 channels, 32 less the channels past that, 0 at 32.
  uint16_t EffectVoices() const;
  // Removes the most recently registered effect sample.
  void UnregisterEffectSample();

  PlayerStatus Status() const;

  // kRender: the next frames, left and right interleaved, at RateHz(); the
  // music's timer runs as far as they reach. Returns `frames` while there is
  // something to hear; at the song's end (see SetLoopCount) the frames up
  // to it (the rest silent) unless an effect sample still sounds; and 0,
  // with the buffer silent, when no music plays and no effect sample
  // sounds: nothing loaded, after StopMusic, or after the end. So a loop
  // `while (Render(...) > 0)` ends. kAudioDevice: silence, and 0.
  // Any number of frames, in pieces; none (0, the buffer untouched) when
  // stereo is null or frames is above kMaxRenderFrames.
  size_t Render(int16_t* stereo, size_t frames);
  // The same frames in the other formats, converted from Render's and
  // returning what it returns: 32-bit float stereo, each value / 32768
  // (-1 to just under 1); mono, the mean of left and right (16-bit rounded
  // toward zero, float exact), one value a frame.
  size_t RenderFloat(float* stereo, size_t frames);
  size_t RenderMono(int16_t* mono, size_t frames);
  size_t RenderFloatMono(float* mono, size_t frames);
  int RateHz() const;  // 0 on the audio device

 private:
  struct Machine;
  std::unique_ptr<Machine> machine_;
};

}  // namespace mireldan
