#include "player/rows.h"

#include <algorithm>

#include "player/effects.h"

namespace mireldan {
namespace {

constexpr uint8_t kToneEffect = 0x3, kToneVolumeEffect = 0x5, kExtendedEffect = 0xE;
constexpr uint8_t kFinetuneSubEffect = 0x5, kNoteCutSubEffect = 0xC, kNoteDelaySubEffect = 0xD;

void LoadNextPattern(PlayerState& state) {
  // The order table has 128 entries, whatever the header claims.
  const uint8_t song_length = std::min<uint8_t>(state.SongLength, kOrderEntries);
  if ((state.OrderIndex & 0xFF) >= song_length)
    state.OrderIndex = state.RestartPosition < 0x78 ? state.RestartPosition : 0;
  state.OrderNumber = static_cast<uint16_t>(state.OrderIndex + 1);
  const uint32_t row_bytes = 4u * state.ChannelCount;
  state.RowPointer = state.OrderTable[state.OrderIndex & 0xFF] * kRowsPerPattern * row_bytes;
  // A pattern has 64 rows; a break past the last starts the pattern at its top.
  if (state.BreakRow >= kRowsPerPattern) state.BreakRow = 0;
  state.RowIndex = state.BreakRow;
  state.RowPointer += state.BreakRow * row_bytes;
  state.BreakRow = 0;
  ++state.OrderIndex;
}

// The loudest channel volume of each replay mode.
constexpr std::array<uint16_t, kReplayModes> kMaxVolume = {63, 64};

void TakeSample(const PlayerState& state, ChannelRecord& channel, uint8_t number) {
  const SampleTable& samples = state.Samples;
  channel.PreviousSampleNumber = channel.SampleNumber;
  channel.SampleNumber = number;
  const int k = number - 1;
  channel.Volume = std::min<uint16_t>(samples.Volume[k], kMaxVolume[static_cast<int>(state.Replay)]);
  channel.VoiceAction = VoiceActionCode::kSampleChanged;
  channel.SampleStart = samples.Address[k];
  channel.FinetuneRow = samples.Finetune[k];
  channel.SampleEnd = samples.Length[k];
  channel.LoopStart = samples.LoopStart[k];
  channel.LoopLength = samples.LoopLength[k];
  channel.VoiceControl = kVoicePlayOnce;
  if (channel.LoopLength > 2) {
    channel.VoiceControl = kVoiceLoop;
    if (channel.LoopStart + channel.LoopLength <= channel.SampleEnd)
      channel.SampleEnd = static_cast<uint16_t>(channel.LoopStart + channel.LoopLength);
  }
}

// The tracker replay plays the whole sample, from its own columns.
void TakeWholeSample(PlayerState& state, TrackerChannel& tracker, uint8_t number) {
  const LongSampleTable& samples = state.LongSamples;
  const int k = number - 1;
  if (samples.Length[k] == 0) state.Channels[&tracker - state.Tracker.data()].SampleStart = state.SilentAddress;
  tracker.SampleEnd = samples.Length[k];
  tracker.LoopStart = samples.LoopStart[k];
  if (samples.LoopLength[k] > 2) tracker.SampleEnd = samples.LoopStart[k] + samples.LoopLength[k];
  tracker.StartOffset = 0;
}

// The period a note plays at. ProTracker's notes are those of its table, at
// the channel's finetune; the PC trackers' notes above B-3 play as written,
// moved by the finetune as B-3 is.
uint16_t NotePeriod(const PlayerState& state, const ChannelRecord& channel, uint16_t period) {
  const bool tracker = state.Replay == ReplayMode::kTracker;
  const auto& row = (tracker ? TrackerPeriodTable : PeriodTable)[channel.FinetuneRow];
  constexpr uint16_t kB3 = PeriodTable[0][35];
  if (!tracker || state.ProTrackerFile || period >= kB3) return row[NoteIndex(period)];
  const uint16_t tuned = static_cast<uint16_t>((period * row[35] + kB3 / 2) / kB3);
  return std::max(tuned, kTrackerLowestPeriod);
}

void ReadNote(PlayerState& state, int i, const uint8_t* note) {
  ChannelRecord& channel = state.Channels[i];
  const int mode = static_cast<int>(state.Replay);
  const bool tracker = state.Replay == ReplayMode::kTracker;
  channel.OldVolume = channel.Volume;
  uint8_t sample = (note[0] & 0xF0) | note[2] >> 4;
  if (sample > kSampleCount) sample = 0;  // past the sample table: names no sample
  if (sample != 0) TakeSample(state, channel, sample);
  if (sample != 0 && tracker) TakeWholeSample(state, state.Tracker[i], sample);

  const uint16_t period = static_cast<uint16_t>((note[0] & 0x0F) << 8 | note[1]);
  const uint8_t effect = note[2] & 0x0F, parameter = note[3];
  const uint8_t sub_effect = parameter >> 4;
  if (tracker) {
    // An EDx at or past the speed never started its note: the next row comes
    // to its pitch at once if it has no note of its own, and the sample
    // playing goes on.
    if (state.Tracker[i].DelayedNote && period == 0) channel.Period = channel.TargetPeriod;
    state.Tracker[i].DelayedNote = 0;
    state.Tracker[i].RowNote = period != 0;
    // ProTracker starts every note where 9xx have moved the sample's start.
    if (period != 0) state.Tracker[i].Offset = state.ProTrackerFile ? state.Tracker[i].StartOffset : 0;
    // The trackers take a sample named without a note for its volume; the
    // voice plays on, and the next note starts the sample. ProTracker's
    // voice goes on into the new sample's loop when the one playing ends,
    // and so it does when the sample comes with a tone portamento.
    const bool porta_effect = effect == kToneEffect || effect == kToneVolumeEffect;
    if (sample != 0 && (period == 0 || (porta_effect && state.ProTrackerFile))) {
      channel.VoiceAction = VoiceActionCode::kNothing;
      if (state.ProTrackerFile && channel.SampleNumber != channel.PreviousSampleNumber)
        state.Tracker[i].Swap = kSwapAsked;
    }
    state.Tracker[i].TremoloDelta = 0;
    // E5x plays the row's own note at that finetune already.
    if (effect == kExtendedEffect && sub_effect == kFinetuneSubEffect) channel.FinetuneRow = parameter & 0x0F;
  }
  if (period != 0) {
    const uint16_t note_period = NotePeriod(state, channel, period);
    const bool porta = effect == kToneEffect || effect == kToneVolumeEffect;
    const bool delayed = effect == kExtendedEffect && sub_effect == kNoteDelaySubEffect && (parameter & 0x0F) != 0;
    // The trackers aim a tone portamento at the last note read with it.
    if (!tracker || porta || delayed) channel.TargetPeriod = note_period;
    if (porta) {
      if (HeardChannels(state) >> i & 1) channel.VolumeLevel = channel.Volume;
    } else if (delayed) {
      channel.VoiceAction = VoiceActionCode::kNothing;  // the note delay starts it later
      state.Tracker[i].DelayedNote = 1;
    } else {
      channel.VoiceAction = VoiceActionCode::kStartNote;
      if (tracker) {
        StartTrackerNote(state.Tracker[i], channel);
      } else {
        channel.VibratoPosition = 0;
      }
      channel.Period = note_period;
      channel.Frequency = CardFrequency(state.Frequencies, channel.Period);
    }
  }
  channel.ArpeggioStep = 0;
  channel.EffectNumber = effect;
  channel.EffectParameter = parameter;
  // Takes back the pitch a vibrato or arpeggio of an earlier row left.
  const bool cut_or_delay =
      effect == kExtendedEffect && (sub_effect == kNoteCutSubEffect || sub_effect == kNoteDelaySubEffect);
  if (effect >= 7 && !cut_or_delay && !tracker) channel.Frequency = CardFrequency(state.Frequencies, channel.Period);
  if (effect == kExtendedEffect) {
    RowTickExtendedEffects[mode][sub_effect](state, channel, parameter & 0x0F);
  } else {
    RowTickEffects[mode][effect](state, channel, parameter);
  }
  // The trackers play every row tick at the channel's period: an arpeggio or
  // vibrato of the row before ends, and a fine slide is heard at once.
  if (tracker) channel.Frequency = CardFrequency(state.Frequencies, channel.Period);
  channel.TickInRow = 0;
}

// Tracker replay, after a row is read: E6x goes back within the pattern,
// unless a jump or break on the row leaves it.
void FollowLoop(PlayerState& state) {
  // The trackers count a held row's repeats on past a break's target, so a
  // break or jump beside EEx lands one row further.
  if (state.JumpPending && state.RowRepeats != 0 && state.BreakRow < kRowsPerPattern - 1) ++state.BreakRow;
  if (state.LoopJump && !state.JumpPending) {
    const uint32_t row_bytes = 4u * state.ChannelCount;
    state.RowPointer -= (state.RowIndex - state.LoopTarget) * row_bytes;
    state.RowIndex = state.LoopTarget;
  }
  state.LoopJump = 0;
  state.JumpPending = 0;
}

void RunOtherTickEffects(PlayerState& state) {
  const int mode = static_cast<int>(state.Replay);
  for (int i = 0; i < state.ChannelCount; ++i) {
    ChannelRecord& channel = state.Channels[i];
    channel.OldVolume = channel.Volume;
    ++channel.TickInRow;
    channel.ArpeggioStep = static_cast<uint16_t>((channel.ArpeggioStep + 1) % 3);
    if (channel.EffectNumber == 0 && channel.EffectParameter == 0) continue;
    if (channel.EffectNumber == kExtendedEffect) {
      OtherTickExtendedEffects[mode][channel.EffectParameter >> 4](state, channel, channel.EffectParameter & 0x0F);
    } else {
      OtherTickEffects[mode][channel.EffectNumber & 0x0F](state, channel, channel.EffectParameter);
    }
  }
}

}  // namespace

void ProcessRow(PlayerState& state) {
  if (state.RowIndex >= kRowsPerPattern) LoadNextPattern(state);
  state.CurrentRow = state.RowIndex;
  state.HeldTicks = 0;
  for (int i = 0; i < state.ChannelCount; ++i) ReadNote(state, i, state.PatternBlock + state.RowPointer + 4 * i);
  ++state.RowIndex;
  state.RowPointer += 4u * state.ChannelCount;
  if (state.Replay == ReplayMode::kTracker) FollowLoop(state);
}

void ProcessOtherTick(PlayerState& state) { RunOtherTickEffects(state); }

void HoldRow(PlayerState& state) {
  // EEx: the row's notes are not read again, its effects go on from a first
  // tick of their own.
  --state.RowRepeats;
  state.HeldTicks = static_cast<uint16_t>(state.HeldTicks + state.Speed);
  for (int i = 0; i < state.ChannelCount; ++i) {
    state.Channels[i].TickInRow = 0xFFFF;
    state.Channels[i].ArpeggioStep = 2;
  }
  RunOtherTickEffects(state);
}

}  // namespace mireldan
