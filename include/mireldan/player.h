#pragma once
// mireldan's module player for host programs: 4-, 6- and 8-channel modules
// (31-sample layout with a signature, or the older 15-sample layout) played
// by the player on an emulated wavetable sound card, to the audio device in
// real time or rendered on demand, with up to 63 effect samples of the
// program's own played over the music on twelve voices the music never uses.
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
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#if defined(_WIN32)
#define MIRELDAN_API
#else
#define MIRELDAN_API __attribute__((visibility("default")))
#endif

namespace mireldan {

inline constexpr uint16_t kEffectSampleFull = 0xFFFF;  // RegisterEffectSample refused it

// LoadModule's result, the player's LoadStatus.
enum class LoadResult : uint16_t {
  kLoaded = 0,
  kFileDidNotOpen = 1,
  kFileTooShort = 2,
  kNotEnoughMemory = 3,
};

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
  uint16_t channel_count;                  // 4, 6 or 8
  uint16_t song_length;                    // positions in the order list
  uint16_t position;                       // the order list position playing, from 0
  uint16_t pattern;                        // the pattern at that position
  uint16_t row;                            // 0..63
  uint16_t speed;                          // ticks a row
  uint16_t ticks_per_second;               // 50 until the module sets a tempo; tempo in BPM is this x 5 / 2
  uint32_t timer_periods;                  // since the music started, about 1000.15 a second
  std::array<uint16_t, 8> channel_levels;  // each channel's volume 0..63
  uint16_t effect_sample_count;
  uint32_t effect_card_top;  // card address where the next effect sample goes
  uint32_t module_card_top;  // card address just past the module's samples
};

// How modules are played and mixed, chosen at construction.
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
  // rate_hz: the rate Render delivers; the audio device picks its own.
  explicit ModulePlayer(Output output = Output::kAudioDevice, int rate_hz = 48000);
  ModulePlayer(Output output, int rate_hz, ReplayOptions replay);
  ~ModulePlayer();
  ModulePlayer(const ModulePlayer&) = delete;
  ModulePlayer& operator=(const ModulePlayer&) = delete;

  // Reads the whole file, stops any music and loads it.
  LoadResult LoadModule(const std::string& path);
  LoadResult LoadModule(const uint8_t* bytes, size_t size);
  // Plays the loaded module from its first position.
  void StartMusic();
  // Stops the music and releases the module.
  void StopMusic();

  // The new entry's index 0..62, or kEffectSampleFull when the table is
  // full, card memory is, or a module is loaded.
  uint16_t RegisterEffectSample(const EffectSampleData& sample);
  // Starts the entry on the next of the twelve spare voices, taking over the
  // oldest one's voice after twelve plays. pan: 0 left .. 15 right. An index
  // not registered does nothing.
  void PlayEffectSample(uint16_t index, uint16_t rate_hz, uint8_t pan = 7, bool loop = false);
  // Removes the most recently registered effect sample.
  void UnregisterEffectSample();

  PlayerStatus Status() const;

  // kRender: the next frames, left and right interleaved, at RateHz(); the
  // music's timer runs as far as they reach. kAudioDevice: silence.
  void Render(int16_t* stereo, size_t frames);
  int RateHz() const;  // 0 on the audio device

 private:
  struct Machine;
  std::unique_ptr<Machine> machine_;
};

}  // namespace mireldan
