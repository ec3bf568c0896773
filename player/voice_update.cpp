#include "player/voice_update.h"

#include <algorithm>

namespace mireldan {
namespace {

// v x VolumeScale / 64 to the nearest, halves up. VolumeScale is 64 or less,
// unless a host changed it; the table has 64 entries either way.
uint16_t VolumeFor(const PlayerState& state, uint16_t volume) {
  // A host that turns the music down to nothing (VolumeScale 0) hears
  // nothing: the card's lowest volume, not the table's quietest step.
  if (state.VolumeScale == 0) return 0;
  if (state.Replay == ReplayMode::kTracker) return TrackerVolume(volume, state.VolumeScale);
  return VolumeTable[std::min<uint32_t>((uint32_t{volume} * state.VolumeScale + 32) / 64, 63)];
}

constexpr uint16_t kTrackerMaxVolume = 64;
constexpr uint16_t kCardSilence = 0;

// The ramp takes the voice's volume from where it stands towards `to`; the
// card wants the lower bound first.
void RampVolume(CardIo& card, uint16_t from, uint16_t to) {
  if (from >= to) {
    card.WriteRegister16(CardRegister::kVolumeRampStart, to);
    card.WriteRegister16(CardRegister::kVolumeRampEnd, from);
    card.WriteRegister8(CardRegister::kVolumeRampControl, kRampDown);
  } else {
    card.WriteRegister16(CardRegister::kVolumeRampStart, from);
    card.WriteRegister16(CardRegister::kVolumeRampEnd, to);
    card.WriteRegister8(CardRegister::kVolumeRampControl, kRampUp);
  }
}

bool SampleDiffers(const ChannelRecord& channel) { return channel.SampleNumber != channel.PreviousSampleNumber; }

bool RampsDown(const ChannelRecord& channel) {
  switch (channel.VoiceAction) {
    case VoiceActionCode::kStartNote:
      return true;
    case VoiceActionCode::kSampleChanged:
      return SampleDiffers(channel);
    default:
      return channel.SampleOffset != 0;
  }
}

const TrackerChannel& TrackerOf(const PlayerState& state, const ChannelRecord& channel) {
  return state.Tracker[&channel - state.Channels.data()];
}

// The tracker replay keeps the whole sample's bounds and its offset beside
// the record, in 32 bits; an offset past the end starts at the last byte.
uint32_t StartAddress(const PlayerState& state, const ChannelRecord& channel) {
  if (state.Replay != ReplayMode::kTracker) return channel.SampleStart + channel.SampleOffset;
  const TrackerChannel& tracker = TrackerOf(state, channel);
  const uint32_t last = tracker.SampleEnd == 0 ? 0 : tracker.SampleEnd - 1;
  return channel.SampleStart + std::min(tracker.Offset, last);
}

void WritePosition(CardIo& card, const PlayerState& state, const ChannelRecord& channel) {
  card.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow,
                    StartAddress(state, channel));
}

void WriteSampleBounds(CardIo& card, const PlayerState& state, const ChannelRecord& channel) {
  const bool tracker = state.Replay == ReplayMode::kTracker;
  const uint32_t end = tracker ? TrackerOf(state, channel).SampleEnd : channel.SampleEnd;
  const uint32_t loop_start = tracker ? TrackerOf(state, channel).LoopStart : channel.LoopStart;
  card.WriteAddress(CardRegister::kEndHigh, CardRegister::kEndLow, channel.SampleStart + end);
  card.WriteAddress(CardRegister::kLoopStartHigh, CardRegister::kLoopStartLow, channel.SampleStart + loop_start);
}

// Where the voice stands within the sample it played before: the low 16 bits
// of its playing address less those of the old sample's start, limited to the
// new sample. With no sample before there is no old position: 0.
uint16_t PositionInOldSample(const PlayerState& state, CardIo& card, const ChannelRecord& channel) {
  const uint16_t high = card.ReadRegister16(CardRegister::kCurrentPositionHighRead);
  const uint16_t low = card.ReadRegister16(CardRegister::kCurrentPositionLowRead);
  const uint16_t playing = static_cast<uint16_t>(high * 128 + (low >> 9));
  const uint16_t previous = channel.PreviousSampleNumber;
  if (previous == 0 || previous > kSampleCount) return 0;
  uint16_t position = static_cast<uint16_t>(playing - state.Samples.Address[previous - 1]);
  if (position >= channel.SampleEnd) position = channel.SampleEnd == 0 ? 0 : channel.SampleEnd - 1;
  return position;
}

// The same for the tracker replay's whole samples: the full 20-bit address.
uint32_t WholePositionInOldSample(const PlayerState& state, CardIo& card, const ChannelRecord& channel) {
  const uint16_t high = card.ReadRegister16(CardRegister::kCurrentPositionHighRead);
  const uint16_t low = card.ReadRegister16(CardRegister::kCurrentPositionLowRead);
  const uint32_t playing = uint32_t{high} * 128 + (low >> 9);
  const uint16_t previous = channel.PreviousSampleNumber;
  if (previous == 0 || previous > kSampleCount) return 0;
  const uint32_t end = TrackerOf(state, channel).SampleEnd;
  const uint32_t position = playing - state.Samples.Address[previous - 1];
  return position < end ? position : (end == 0 ? 0 : end - 1);
}

constexpr uint8_t kHaltBits = 3;  // voice control: stopped, stop

// ProTracker hands the channel's new loop to the hardware at every row; the
// sample playing runs to its end (or its loop's), then the new loop plays.
// A new sample without a loop is a loop over its first two bytes: silence
// after the old one's end. With nothing playing the new loop starts now.
void BeginSwap(PlayerState& state, CardIo& card, ChannelRecord& channel) {
  TrackerChannel& tracker = state.Tracker[&channel - state.Channels.data()];
  tracker.Swap = kNoSwap;
  state.SwapsWaiting &= ~(1u << (&channel - state.Channels.data()));
  const uint8_t control = card.ReadRegister8(CardRegister::kVoiceControlRead);
  const uint16_t previous = channel.PreviousSampleNumber;
  const bool nothing_playing = (control & kHaltBits) != 0 || previous == 0 || previous > kSampleCount ||
                               state.LongSamples.Length[previous - 1] == 0;
  const uint32_t loop_start = channel.SampleStart + tracker.LoopStart;
  if (channel.VoiceControl != kVoiceLoop) {
    card.WriteRegister8(CardRegister::kVoiceControl, static_cast<uint8_t>(control & ~kVoiceLoop));
  } else if (nothing_playing) {
    card.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, loop_start);
    card.CardDelay();
    WriteSampleBounds(card, state, channel);
    card.WriteRegister8(CardRegister::kVoiceControl, kVoiceLoop);
    card.CardDelay();
  } else {
    card.WriteAddress(CardRegister::kLoopStartHigh, CardRegister::kLoopStartLow, loop_start);
    card.WriteRegister8(CardRegister::kVoiceControl, static_cast<uint8_t>(control | kVoiceLoop));
    tracker.SwapFrom = state.Samples.Address[previous - 1];
    tracker.SwapTo = tracker.SwapFrom + state.LongSamples.Length[previous - 1] + 1;
    tracker.Swap = kSwapWaiting;
    state.SwapsWaiting |= 1u << (&channel - state.Channels.data());
  }
}

void UpdateVoice(PlayerState& state, CardIo& card, ChannelRecord& channel) {
  if (state.Replay == ReplayMode::kTracker) {
    TrackerChannel& tracker = state.Tracker[&channel - state.Channels.data()];
    if (channel.VoiceAction == VoiceActionCode::kStartNote) {
      tracker.Swap = kNoSwap;
      state.SwapsWaiting &= ~(1u << (&channel - state.Channels.data()));
    }
    if (tracker.Swap == kSwapAsked) BeginSwap(state, card, channel);
  }
  switch (channel.VoiceAction) {
    case VoiceActionCode::kStartNote:
      card.WriteRegister8(CardRegister::kVoiceControl, kVoiceStop);
      card.CardDelay();
      WritePosition(card, state, channel);
      card.CardDelay();
      // The tracker replay may have taken a sample without a note since the
      // voice last started: its bounds are written at every note.
      if (SampleDiffers(channel) || state.Replay == ReplayMode::kTracker) {
        WriteSampleBounds(card, state, channel);
        card.WriteRegister8(CardRegister::kVoiceControl, kVoiceStop);
      }
      break;  // the second pass starts it
    case VoiceActionCode::kSampleChanged:
      if (SampleDiffers(channel)) {
        // The voice goes on from the same point in the new sample.
        if (state.Replay == ReplayMode::kTracker) {
          state.Tracker[&channel - state.Channels.data()].Offset = WholePositionInOldSample(state, card, channel);
        } else {
          const uint16_t position = PositionInOldSample(state, card, channel);
          if (channel.SampleOffset == 0) channel.SampleOffset = position;
        }
        WritePosition(card, state, channel);
        card.CardDelay();
        WriteSampleBounds(card, state, channel);
        card.WriteRegister8(CardRegister::kVoiceControl, static_cast<uint8_t>(channel.VoiceControl));
        card.CardDelay();
      }
      break;
    default:
      if (channel.SampleOffset != 0) {
        WritePosition(card, state, channel);
        card.CardDelay();
      }
      break;
  }
}

void UpdateVolumeAndPitch(PlayerState& state, CardIo& card, ChannelRecord& channel) {
  if (channel.Volume != channel.OldVolume) channel.VolumeLevel = channel.Volume;
  uint16_t heard = channel.Volume;
  uint16_t was = channel.OldVolume;
  const bool tracker = state.Replay == ReplayMode::kTracker;
  TrackerChannel& extra = state.Tracker[&channel - state.Channels.data()];
  if (tracker) {
    heard = static_cast<uint16_t>(std::clamp<int>(channel.Volume + extra.TremoloDelta, 0, kTrackerMaxVolume));
    was = extra.HeardVolume;
  }
  // The listener's channel volume, to the nearest: at 64 the volume as it
  // is; at 0 the card's own silence, below the quietest the tables give.
  const uint8_t listener = state.ChannelVolume[&channel - state.Channels.data()];
  heard = static_cast<uint16_t>((heard * listener + 32) / 64);
  if (!(HeardChannels(state) & state.SubTickPhase)) {
    heard = 0;
    channel.VolumeLevel = 0;
  }
  if (tracker) {
    extra.HeardVolume = heard;
    const uint8_t pan = TrackerPanPosition(extra.Pan);
    if (pan != extra.PanWritten) card.WriteRegister8(CardRegister::kPanPosition, pan);
    extra.PanWritten = pan;
  }
  const uint16_t from = VolumeFor(state, was), to = listener ? VolumeFor(state, heard) : kCardSilence;
  card.WriteRegister8(CardRegister::kVolumeRampControl, kRampStop);
  if (from >> 8 == to >> 8) {
    card.WriteRegister16(CardRegister::kCurrentVolume, to);  // too small a step for the ramp's bounds
  } else {
    RampVolume(card, from, to);
  }
  card.WriteRegister16(CardRegister::kFrequencyControl, channel.Frequency);
}

}  // namespace

void FollowSwaps(PlayerState& state, CardIo& card) {
  for (int i = 0; i < state.ChannelCount; ++i) {
    TrackerChannel& tracker = state.Tracker[i];
    if (tracker.Swap != kSwapWaiting) continue;
    card.SelectVoice(static_cast<uint8_t>(i));
    const uint16_t high = card.ReadRegister16(CardRegister::kCurrentPositionHighRead);
    const uint16_t low = card.ReadRegister16(CardRegister::kCurrentPositionLowRead);
    const uint32_t playing = DecodeAddress(high, low);
    if (playing >= tracker.SwapFrom && playing < tracker.SwapTo) continue;
    // The voice has come round into the new loop: it ends where that loop does.
    WriteSampleBounds(card, state, state.Channels[i]);
    tracker.Swap = kNoSwap;
    state.SwapsWaiting &= ~(1u << i);
  }
}

void RunPhase4(PlayerState& state, CardIo& card) {
  for (int i = 0; i < state.ChannelCount; ++i) {
    ChannelRecord& channel = state.Channels[i];
    card.SelectVoice(static_cast<uint8_t>(i));
    if (!RampsDown(channel)) continue;
    TrackerChannel& extra = state.Tracker[i];
    const bool tracker = state.Replay == ReplayMode::kTracker;
    const uint16_t current = VolumeFor(state, tracker ? extra.HeardVolume : channel.OldVolume);
    channel.OldVolume = 0;
    extra.HeardVolume = 0;
    card.WriteRegister8(CardRegister::kVolumeRampControl, kRampStop);
    RampVolume(card, current, VolumeFor(state, 0));
  }
}

void RunPhase5(PlayerState& state, CardIo& card) {
  state.SubTickPhase = 1;  // the mask bit of the channel in hand
  for (int i = 0; i < state.ChannelCount; ++i) {
    ChannelRecord& channel = state.Channels[i];
    card.SelectVoice(static_cast<uint8_t>(i));
    UpdateVoice(state, card, channel);
    UpdateVolumeAndPitch(state, card, channel);
    state.SubTickPhase *= 2;
  }
  for (int i = 0; i < state.ChannelCount; ++i) {
    ChannelRecord& channel = state.Channels[i];
    card.SelectVoice(static_cast<uint8_t>(i));
    if (channel.VoiceAction == VoiceActionCode::kStartNote) {
      card.WriteRegister8(CardRegister::kVoiceControl, static_cast<uint8_t>(channel.VoiceControl));
      card.CardDelay();
      // ProTracker restarts (E9x) where the sample's start has been moved to.
      if (state.ProTrackerFile) state.Tracker[i].Offset = state.Tracker[i].StartOffset;
    }
    channel.VoiceAction = VoiceActionCode::kNothing;
    channel.SampleOffset = 0;
  }
}

}  // namespace mireldan
