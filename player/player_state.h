#pragma once
// All of the player's state: one static instance, owned by the timer handler
// while it is installed. Layouts are fixed because a host program reads and
// changes them through PlayerInfo.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/timer_vector.h"
#include "player/card_io.h"
#include "player/card_tables.h"

namespace mireldan {

inline constexpr int kMaxChannels = 32;
inline constexpr int kCardVoices = 32;
inline constexpr int kSampleCount = 31;
inline constexpr int kEffectSampleSlots = 63;
inline constexpr int kRowsPerPattern = 64;

// How a song of `channels` shares the card: up to 8 channels, 8 music voices
// and 12 for effect samples, of the reset's 20 active ones. Past 8 each
// channel has a voice of its own and the effect samples keep their 12 as far
// as the card's 32 go; every active voice costs the card output rate.
struct CardVoices {
  uint8_t music;
  uint8_t active;
};
inline constexpr uint8_t kPlainMusicVoices = 8;
constexpr CardVoices CardVoicesFor(uint16_t channels) {
  if (channels <= kPlainMusicVoices) return {kPlainMusicVoices, kActiveCardVoices};
  const auto music = static_cast<uint8_t>(channels < kCardVoices ? channels : kCardVoices);
  constexpr int kEffectVoices = kActiveCardVoices - kPlainMusicVoices;
  return {music, static_cast<uint8_t>(music + kEffectVoices < kCardVoices ? music + kEffectVoices : kCardVoices)};
}
inline constexpr int kOrderEntries = 128;

// What phases 4 and 5 do with a channel's voice after a tick.
enum class VoiceActionCode : uint16_t {
  kNothing = 0,        // volume and pitch only
  kSampleChanged = 1,  // a sample named without a note
  kStartNote = 2,
};

struct ChannelRecord {
  uint32_t SampleStart;  // card address of the sample's first byte
  uint16_t Frequency;    // for the frequency control register
  uint16_t Volume;       // 0..63
  uint16_t OldVolume;    // at the start of the tick; phase 5 ramps from it
  uint16_t FinetuneRow;  // PeriodTable row: the sample's finetune 0..15
  uint16_t LoopStart;    // bytes from SampleStart
  uint16_t LoopLength;   // bytes; more than 2 loops
  uint16_t SampleEnd;    // bytes from SampleStart where play ends
  uint16_t Period;
  uint8_t EffectNumber;
  uint8_t EffectParameter;
  uint16_t VibratoPosition;
  uint8_t VibratoDepth;
  uint8_t VibratoSpeed;  // speed x 16
  uint16_t TargetPeriod;
  uint16_t PortaSpeed;
  uint16_t TickInRow;
  uint16_t SampleNumber;  // 1..31, 0 before the first
  uint16_t PreviousSampleNumber;
  std::array<uint16_t, 3> ArpeggioPeriods;
  uint16_t ArpeggioStep;
  VoiceActionCode VoiceAction;
  uint16_t VoiceControl;  // started with: 0 plays once, 8 loops
  uint16_t SampleOffset;  // bytes from SampleStart; 0 means none
  uint16_t VolumeLevel;   // published
};
static_assert(sizeof(ChannelRecord) == 52 && offsetof(ChannelRecord, EffectParameter) == 21);

// Parallel columns, entry i for sample number i + 1.
struct SampleTable {
  std::array<uint32_t, kSampleCount> Address;
  std::array<uint16_t, kSampleCount> Length;
  std::array<uint16_t, kSampleCount> Volume;
  std::array<uint16_t, kSampleCount> Finetune;
  std::array<uint16_t, kSampleCount> LoopStart;
  std::array<uint16_t, kSampleCount> LoopLength;
};

// The same samples in bytes, as long as the replay plays them: the format's
// 131070 in the tracker replay, the 16-bit columns' 65534 in the seed one.
struct LongSampleTable {
  std::array<uint32_t, kSampleCount> Length;
  std::array<uint32_t, kSampleCount> LoopStart;
  std::array<uint32_t, kSampleCount> LoopLength;
};

struct EffectSampleTable {
  std::array<uint32_t, kEffectSampleSlots> Address;
  std::array<uint16_t, kEffectSampleSlots> Length;
  std::array<uint16_t, kEffectSampleSlots> Volume;
  std::array<uint16_t, kEffectSampleSlots> LoopStart;
  std::array<uint16_t, kEffectSampleSlots> LoopLength;
};

// How rows and effects are played: `kSeed` as the intro plays its song;
// `kTracker` as the classic trackers play modules (pattern loop and delay,
// tremolo, waveforms, panning, volume 0..64, ticks at the exact tempo).
enum class ReplayMode : uint8_t { kSeed = 0, kTracker = 1 };
inline constexpr int kReplayModes = 2;

// What the tracker replay keeps per channel beside its record.
struct TrackerChannel {
  uint16_t HeardVolume;  // last written to the card, tremolo included; 0..64
  int16_t TremoloDelta;  // added to Volume until the next row tick
  uint16_t TremoloPosition;
  uint8_t TremoloSpeed;  // speed x 16, as VibratoSpeed
  uint8_t TremoloDepth;
  uint8_t VibratoWave;  // E4x, E7x: bits 0..1 the shape, bit 2 keeps the
  uint8_t TremoloWave;  // position at a new note
  uint8_t Pan;          // 0 left .. 255 right
  uint8_t PanWritten;   // card pan position last written, 0xFF for none
  uint8_t LoopRow;      // E60
  uint8_t LoopCount;    // repeats left of the running E6x; 0 for none
  uint8_t LastOffset;   // 9xx memory
  uint8_t DelayedNote;  // 1: EDx holds back a note read on its row
  uint8_t RowNote;      // 1: the row read last has a note in this channel
  // The sample as the channel plays it, in bytes from SampleStart.
  uint32_t SampleEnd;
  uint32_t LoopStart;
  uint32_t Offset;       // where the next start of the sample begins
  uint32_t StartOffset;  // ProTracker's 9xx moves the sample's start for later notes
  // ProTracker's sample swap: a sample named without a note (or with a tone
  // portamento) follows when the sample playing reaches its end.
  uint8_t Swap;       // SwapState
  uint32_t SwapFrom;  // card addresses of the sample playing, to its byte behind
  uint32_t SwapTo;
};

enum SwapState : uint8_t {
  kNoSwap = 0,
  kSwapAsked = 1,    // by the row: the voice update takes it up
  kSwapWaiting = 2,  // the new loop start is set; its end follows the old sample's end
};

inline constexpr uint8_t kFullChannelVolume = 64;
constexpr std::array<uint8_t, kMaxChannels> FullChannelVolumes() {
  std::array<uint8_t, kMaxChannels> volumes{};
  volumes.fill(kFullChannelVolume);
  return volumes;
}

struct PlayerState {
  // The published block, in this order.
  uint16_t VolumeScale = 64;
  uint16_t OrderIndex = 0;
  uint16_t OrderNumber = 0;
  uint16_t RowIndex = 0;
  uint16_t CurrentRow = 0;
  uint16_t ChannelMask = 0x00FF;
  uint16_t ChannelCount = 4;
  uint16_t EffectSampleCount = 0;
  uint16_t EffectSampleVolume = 64;
  uint16_t NextEffectVoice = 8;
  uint16_t CardPort = kDefaultCardPort;
  uint16_t LoadStatus = 0;
  uint16_t FileHandle = 0;
  uint16_t SpareWord = 0;
  uint16_t Speed = 0;
  uint16_t TickCountdown = 0;

  uint32_t RowPointer = 0;  // byte position in PatternBlock
  uint16_t BreakRow = 0;
  InterruptVector SavedTimerVector{};
  uint32_t TempoIncrement = 0;
  uint32_t TempoAccumulator = 0;
  // Phase 5 doubles it once per channel: 32 channels need 33 bits.
  uint64_t SubTickPhase = 0;
  uint32_t InterruptCount = 0;
  uint16_t BiosCountdown = 0;

  std::array<ChannelRecord, kMaxChannels> Channels{};

  // The module, as the loader leaves it.
  uint8_t HeaderHas31Samples = 0;
  uint8_t SongLength = 0;
  uint8_t RestartPosition = 0;
  std::array<uint8_t, kOrderEntries> OrderTable{};
  uint8_t* PatternBlock = nullptr;  // all patterns, as in the file
  uint32_t PatternBlockBytes = 0;
  SampleTable Samples{};
  LongSampleTable LongSamples{};
  uint32_t ModuleCardTop = 0;
  uint32_t SilentAddress = 0;  // tracker replay: a 0 byte behind the samples

  EffectSampleTable EffectSamples{};
  uint32_t EffectCardTop = 0;

  FrequencyTable Frequencies{};

  // The replay mode, read at every tick; a host sets it before LoadModule.
  ReplayMode Replay = ReplayMode::kSeed;
  uint8_t RowRepeats = 0;  // EEx: times the row is held on
  uint16_t HeldTicks = 0;  // ticks of the row's earlier repeats
  uint8_t LoopJump = 0;    // 1: the next row is LoopTarget, in the same pattern
  uint8_t LoopTarget = 0;
  uint8_t JumpPending = 0;   // Bxx or Dxx on this row
  uint8_t Tempo = 125;       // of TempoIncrement, in the tracker replay
  uint8_t PendingTempo = 0;  // Fxx of 32 and more: the rate from the next tick on
  // What the file shows, read by the loader for the tracker replay.
  uint8_t ProTrackerFile = 0;  // 1: 4 channels, M.K. or M!K!, every note in 108..907
  uint8_t PanHalfRange = 0;    // 1: every 8xx lies in 00..80, which is left..right
  uint32_t SwapsWaiting = 0;   // bit i: channel i's swap waits for the old sample's end
  std::array<TrackerChannel, kMaxChannels> Tracker{};
  // The tracker replay's channels past the published mask's 8: bit i set,
  // channel 8 + i is heard.
  uint32_t UpperChannelMask = 0x00FFFFFF;
  // The card's voices as the last reset or load set them: the music's from
  // voice 0, the effect samples' above them up to the active count.
  uint8_t MusicVoices = 8;
  uint8_t ActiveVoices = kActiveCardVoices;
  // The listener's volume of each channel, 0..64 (Player::SetChannelVolume).
  std::array<uint8_t, kMaxChannels> ChannelVolume = FullChannelVolumes();

  // A host's hold on the music voices (Player::HoldMusicVoices): what each
  // voice was doing when it was stopped, and the idle voices above the
  // music's silenced with them.
  uint8_t MusicVoicesHeld = 0;
  uint32_t HeldIdleVoices = 0;
  std::array<uint8_t, kCardVoices> HeldVoiceControl{};
  std::array<uint16_t, kCardVoices> HeldVoiceVolume{};
};
static_assert(offsetof(PlayerState, TickCountdown) - offsetof(PlayerState, VolumeScale) == 15 * sizeof(uint16_t));
static_assert(offsetof(PlayerState, ChannelMask) - offsetof(PlayerState, VolumeScale) == 5 * sizeof(uint16_t) &&
              sizeof(PlayerState::ChannelMask) == sizeof(uint16_t));

// Bit i set: channel i is heard. The published word holds channels 0..7.
inline uint64_t HeardChannels(const PlayerState& state) {
  return (state.ChannelMask & 0xFFu) | uint64_t{state.UpperChannelMask} << 8;
}

}  // namespace mireldan
