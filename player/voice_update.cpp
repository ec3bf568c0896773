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

void WritePosition(CardIo& card, const ChannelRecord& channel) {
  card.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow,
                    channel.SampleStart + channel.SampleOffset);
}

void WriteSampleBounds(CardIo& card, const ChannelRecord& channel) {
  card.WriteAddress(CardRegister::kEndHigh, CardRegister::kEndLow, channel.SampleStart + channel.SampleEnd);
  card.WriteAddress(CardRegister::kLoopStartHigh, CardRegister::kLoopStartLow, channel.SampleStart + channel.LoopStart);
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

void UpdateVoice(PlayerState& state, CardIo& card, ChannelRecord& channel) {
  switch (channel.VoiceAction) {
    case VoiceActionCode::kStartNote:
      card.WriteRegister8(CardRegister::kVoiceControl, kVoiceStop);
      card.CardDelay();
      WritePosition(card, channel);
      card.CardDelay();
      // The tracker replay may have taken a sample without a note since the
      // voice last started: its bounds are written at every note.
      if (SampleDiffers(channel) || state.Replay == ReplayMode::kTracker) {
        WriteSampleBounds(card, channel);
        card.WriteRegister8(CardRegister::kVoiceControl, kVoiceStop);
      }
      break;  // the second pass starts it
    case VoiceActionCode::kSampleChanged:
      if (SampleDiffers(channel)) {
        // The voice goes on from the same point in the new sample.
        const uint16_t position = PositionInOldSample(state, card, channel);
        if (channel.SampleOffset == 0) channel.SampleOffset = position;
        WritePosition(card, channel);
        card.CardDelay();
        WriteSampleBounds(card, channel);
        card.WriteRegister8(CardRegister::kVoiceControl, static_cast<uint8_t>(channel.VoiceControl));
        card.CardDelay();
      }
      break;
    default:
      if (channel.SampleOffset != 0) {
        WritePosition(card, channel);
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
  if (!(state.ChannelMask & state.SubTickPhase)) {
    heard = 0;
    channel.VolumeLevel = 0;
  }
  if (tracker) {
    extra.HeardVolume = heard;
    const uint8_t pan = TrackerPanPosition(extra.Pan);
    if (pan != extra.PanWritten) card.WriteRegister8(CardRegister::kPanPosition, pan);
    extra.PanWritten = pan;
  }
  const uint16_t from = VolumeFor(state, was), to = VolumeFor(state, heard);
  card.WriteRegister8(CardRegister::kVolumeRampControl, kRampStop);
  if (from >> 8 == to >> 8) {
    card.WriteRegister16(CardRegister::kCurrentVolume, to);  // too small a step for the ramp's bounds
  } else {
    RampVolume(card, from, to);
  }
  card.WriteRegister16(CardRegister::kFrequencyControl, channel.Frequency);
}

}  // namespace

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
    state.SubTickPhase = static_cast<uint16_t>(state.SubTickPhase * 2);
  }
  for (int i = 0; i < state.ChannelCount; ++i) {
    ChannelRecord& channel = state.Channels[i];
    card.SelectVoice(static_cast<uint8_t>(i));
    if (channel.VoiceAction == VoiceActionCode::kStartNote) {
      card.WriteRegister8(CardRegister::kVoiceControl, static_cast<uint8_t>(channel.VoiceControl));
      card.CardDelay();
    }
    channel.VoiceAction = VoiceActionCode::kNothing;
    channel.SampleOffset = 0;
  }
}

}  // namespace mireldan
