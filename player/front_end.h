#pragma once
// The player's outside face: one initialisation, five operations, two flags
// and the record of pointers into the player's state.
#include <array>
#include <cstdint>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/interrupt_lock.h"
#include "platform/memory_blocks.h"
#include "platform/ports.h"
#include "platform/timer_vector.h"
#include "player/player_state.h"

namespace mireldan {

// What the player reaches the machine through.
struct PlayerMachine {
  PortIo& ports;
  Files& files;
  MemoryBlocks& memory;
  Environment& environment;
  TimerVector& timer_vector;
  InterruptLock& interrupts;
};

// Pointers into the player's state, in this order; each column pointer
// addresses the entry of sample 1.
struct PlayerInfo {
  uint16_t* CardPort;
  uint16_t* LoadStatus;
  uint16_t* VolumeScale;  // the first word of the published block
  uint32_t* InterruptCount;
  uint32_t* ModuleCardTop;
  uint32_t* EffectCardTop;
  ChannelRecord* ChannelRecords;
  const uint16_t* VolumeTable;
  uint32_t* SampleAddress;
  uint16_t* SampleLength;
  uint16_t* SampleVolume;
  uint16_t* SampleLoopStart;
  uint16_t* SampleLoopLength;
  uint32_t* EffectSampleAddress;
  uint16_t* EffectSampleLength;
  uint16_t* EffectSampleVolume;
  uint16_t* EffectSampleLoopStart;
  uint16_t* EffectSampleLoopLength;
};

// The card's base port as ULTRASND names it ("240,1,1,11,7": the second
// character is the middle digit), or `otherwise` when the value names none of
// the card's own bases 0x210 to 0x260. InitPlayer takes the port this way; an
// emulated card placed here sits where the player looks for it.
uint16_t UltrasndCardPort(Environment& environment, uint16_t otherwise = kDefaultCardPort);

// Where a song stands as it reaches a row: what playing it from the start
// has left in effect by then. A seek that restores it plays on as the song
// would have, arriving there.
struct SongPlace {
  uint16_t order = 0;  // song position, from 0
  uint16_t row = 0;
  uint16_t speed = 6;
  uint32_t tempo_increment = 0;
  uint8_t tempo = 125;
  uint8_t pending_tempo = 0;  // a tempo set on the tick before, taken at the next
  // The tracker replay's pattern loops (E6x) and pans.
  std::array<uint8_t, kMaxChannels> loop_rows{}, loop_counts{}, pans{};
};

// What a host shows of the song playing, read at one moment.
struct PlayerSnapshot {
  uint16_t channel_count;
  uint16_t song_length;
  uint16_t position;  // the song position playing, from 0
  uint16_t pattern;
  uint16_t row;
  uint16_t speed;
  // Ticks a second in tenths: exact in the tracker replay (2 x tempo / 5),
  // the player's own whole rate in the seed replay.
  uint16_t tick_rate_tenths;
  uint32_t interrupt_count;
  std::array<uint16_t, kMaxChannels> levels;  // each channel's published volume
  uint16_t effect_sample_count;
  uint32_t effect_card_top;
  uint32_t module_card_top;
};

class Player {
 public:
  explicit Player(const PlayerMachine& machine) : machine_(machine) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Once, before anything else: fills PlayerInfo and takes the card's base
  // port from ULTRASND. Touches no port.
  void InitPlayer();
  void ResetCard();
  // name: a length-prefixed string, up to 255 characters.
  void LoadModule(const char* name, uint8_t length);
  void StartMusic();
  void StopMusic();
  void SetMixControl(uint16_t value);
  // The song goes on from position `order` (from 0), row 0, at the next
  // tick, whether the music runs or is held; the voices sound on until then.
  // Ignored without a module or past the song's length.
  void SeekPosition(uint16_t order);
  // The listener's volume of `channel` (from 0), 0..64: what the channel
  // sends to the card is scaled by it from the channel's next update; 64,
  // the start, sends it as it is. Kept across modules.
  void SetChannelVolume(uint8_t channel, uint8_t volume);
  // The same at `place`'s row, with its speed, tempo and loops.
  void SeekTo(const SongPlace& place);
  // What is in effect now, between ticks, at the position and row playing.
  SongPlace Place() const;
  // Right after a row's first tick: the row goes on as if `ticks` more of
  // its ticks had passed (at least one is left).
  void SkipRowTicks(uint16_t ticks);
  PlayerSnapshot Snapshot() const;

  // The music voices stop where they stand and fall silent, with every
  // voice that stands idle; effect samples that sound play on. The ticks
  // are the host's to hold. Release goes on where they stood (`resume`), or
  // leaves the music's voices silent until each channel's next note.
  void HoldMusicVoices();
  void ReleaseMusicVoices(bool resume);
  // Every voice that stands idle goes to the card's lowest volume, where it
  // no longer sounds the point it stands on: with VolumeScale 0, silence.
  void SilenceIdleVoices();

  // How a host plays the module. The replay mode is read by the loader and
  // at every tick: set it before LoadModule.
  void SetReplayMode(ReplayMode mode) { state_.Replay = mode; }
  // The music's loudness (VolumeScale), taken by each channel at its next
  // note or volume change.
  void SetVolumeScale(uint16_t scale);
  // Where the next load places the module's samples: card memory below it
  // is the host's (its effect samples).
  void SetEffectCardTop(uint32_t address);

  uint8_t ModuleLoaded() const { return ModuleLoaded_; }
  uint8_t MusicPlaying() const { return MusicPlaying_; }
  uint16_t LoadStatus() const { return state_.LoadStatus; }
  const PlayerInfo& Info() const { return PlayerInfo_; }

  // The whole state, for hosts and tests that look deeper than PlayerInfo.
  PlayerState& State() { return state_; }
  const PlayerState& State() const { return state_; }

 private:
  static void TimerEntry(void* player);

  PlayerMachine machine_;
  PlayerState state_;
  uint16_t MixControl_ = 1;  // line input off, output on
  uint8_t ModuleLoaded_ = 0;
  uint8_t MusicPlaying_ = 0;
  PlayerInfo PlayerInfo_{};
};

}  // namespace mireldan
