#include <algorithm>

#include "player/effects.h"
#include "player/rows.h"
#include "player/timer.h"

namespace mireldan {
namespace {

constexpr uint16_t kTrackerMaxVolume = 64;
// The slide limits of the classic trackers: B-3 and C-1 at finetune 0.
constexpr uint16_t kLowestSlidePeriod = 113, kHighestSlidePeriod = 856;
constexpr uint8_t kLastSpeed = 31;
constexpr uint8_t kKeepPosition = 4;  // E4x/E7x bit: a new note leaves the position

TrackerChannel& TrackerOf(PlayerState& state, const ChannelRecord& channel) {
  return state.Tracker[&channel - state.Channels.data()];
}

void AddVolume(ChannelRecord& channel, int by) {
  channel.Volume = static_cast<uint16_t>(std::clamp<int>(channel.Volume + by, 0, kTrackerMaxVolume));
}

// A note of the PC trackers' high octaves slides on from there; a slide from
// below stops at B-3.
void SlidePeriod(ChannelRecord& channel, int by) {
  const int lowest = channel.Period < kLowestSlidePeriod ? kTrackerLowestPeriod : kLowestSlidePeriod;
  channel.Period = static_cast<uint16_t>(std::clamp<int>(channel.Period + by, lowest, kHighestSlidePeriod));
}

// Axy, and the slide half of 5xy and 6xy: an upward nibble wins.
void SlideVolume(ChannelRecord& channel, uint8_t parameter) {
  AddVolume(channel, (parameter >> 4) != 0 ? parameter >> 4 : -(parameter & 0x0F));
}

// The wave's value at a position of 0..255 (four units a step), with the
// sign of its half: the first half adds.
int WaveOffset(uint8_t wave, uint16_t position, uint8_t depth, int shift) {
  const int magnitude = Waveforms[wave & 3][(position >> 2) & 63] * depth >> shift;
  return (position & 0x80) == 0 ? magnitude : -magnitude;
}

// The position is used, then moved on.
void VibratoStep(const PlayerState& state, ChannelRecord& channel, uint8_t wave, uint8_t speed, uint8_t depth) {
  const int period = channel.Period + WaveOffset(wave, channel.VibratoPosition, depth, 7);
  channel.Frequency =
      CardFrequency(state.Frequencies, static_cast<uint16_t>(std::clamp<int>(period, 0, kFrequencyPeriodLast)));
  channel.VibratoPosition = static_cast<uint16_t>((channel.VibratoPosition + 4 * speed) & 0xFF);
}

void UseMemory(uint8_t parameter, uint8_t& speed, uint8_t& depth) {
  if (parameter >> 4) speed = static_cast<uint8_t>(parameter & 0xF0);
  if (parameter & 0x0F) depth = parameter & 0x0F;
}

}  // namespace

void ResetTrackerChannel(TrackerChannel& tracker, uint8_t pan) {
  tracker = {};
  tracker.Pan = pan;
  tracker.PanWritten = 0xFF;
}

void StartTrackerNote(TrackerChannel& tracker, ChannelRecord& channel) {
  if (!(tracker.VibratoWave & kKeepPosition)) channel.VibratoPosition = 0;
  if (!(tracker.TremoloWave & kKeepPosition)) tracker.TremoloPosition = 0;
}

void TrackerArpeggioSetUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  // The note is looked up in the channel's own finetune row. Past the row's
  // last note the table runs on: in ProTracker's the next entry is the 0 that
  // ends the row (silence) and the steps after it land on the row's first
  // notes again; in the PC trackers' the last note is played once more and
  // the steps after it come back from the row's second note.
  const std::array<uint16_t, 36>& row = TrackerPeriodTable[channel.FinetuneRow & 15];
  int note = 0;
  while (note < 35 && row[note] > channel.Period) ++note;
  const bool protracker = state.ProTrackerFile != 0;
  auto step = [&](int by) -> uint16_t {
    const int n = note + by;
    if (n < 36) return row[n];
    if (protracker) return n == 36 ? 0 : row[n - 37];
    return row[n == 36 ? 35 : n - 36];
  };
  channel.ArpeggioPeriods = {channel.Period, step(parameter >> 4), step(parameter & 0x0F)};
}

void TremoloSetUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  TrackerChannel& tracker = TrackerOf(state, channel);
  UseMemory(parameter, tracker.TremoloSpeed, tracker.TremoloDepth);
}

void SetPan(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  uint8_t pan = parameter;
  if (state.PanHalfRange)
    pan = parameter == kHalfRangeCentre ? 128
                                        : static_cast<uint8_t>((std::min(parameter, kHalfRangeRight) * 255 + 64) / 128);
  TrackerOf(state, channel).Pan = pan;
}

// 9xx: the note of the row starts xx00 bytes into the sample. ProTracker
// adds the offset to the sample's start once as the note starts and once
// more after it, so that a later note without a sample number starts twice
// as far in; a 9xx without a note moves that start once, and the note
// playing goes on. The PC trackers start the row's note there, nothing else.
void TrackerSampleOffset(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  TrackerChannel& tracker = TrackerOf(state, channel);
  if (parameter == 0) parameter = tracker.LastOffset;
  tracker.LastOffset = parameter;
  const uint32_t offset = uint32_t{parameter} << 8;
  if (!state.ProTrackerFile) {
    if (tracker.RowNote) tracker.Offset = offset;
  } else if (tracker.RowNote) {
    tracker.Offset = tracker.StartOffset + offset;
    tracker.StartOffset += 2 * offset;
  } else {
    tracker.StartOffset += offset;
  }
}

void TrackerPositionJump(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  PositionJump(state, channel, parameter);
  state.BreakRow = 0;  // a jump goes to row 0, also after a break in an earlier channel
  state.JumpPending = 1;
}

void TrackerSetVolume(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  channel.Volume = std::min<uint16_t>(parameter, kTrackerMaxVolume);
}

void TrackerPatternBreak(PlayerState& state, ChannelRecord&, uint8_t parameter) {
  state.RowIndex = kRowsPerPattern - 1;
  const int row = (parameter >> 4) * 10 + (parameter & 0x0F);
  state.BreakRow = static_cast<uint16_t>(row < kRowsPerPattern ? row : 0);
  state.JumpPending = 1;
}

void TrackerSpeedAndTempo(PlayerState& state, ChannelRecord&, uint8_t parameter) {
  if (parameter == 0) return;
  if (parameter <= kLastSpeed) {
    state.Speed = parameter;
    state.TickCountdown = parameter;
  } else {
    // The trackers' timer takes a new rate when its running count ends: the
    // tick after this one still comes at the old tempo.
    state.PendingTempo = parameter;
  }
}

void TrackerFineSlideUp(PlayerState&, ChannelRecord& channel, uint8_t parameter) { SlidePeriod(channel, -parameter); }
void TrackerFineSlideDown(PlayerState&, ChannelRecord& channel, uint8_t parameter) { SlidePeriod(channel, parameter); }

void VibratoWaveform(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  TrackerOf(state, channel).VibratoWave = parameter;
}

void SetFinetune(PlayerState&, ChannelRecord& channel, uint8_t parameter) { channel.FinetuneRow = parameter; }

void PatternLoop(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  TrackerChannel& tracker = TrackerOf(state, channel);
  if (parameter == 0) {
    tracker.LoopRow = static_cast<uint8_t>(state.CurrentRow);
    return;
  }
  if (tracker.LoopCount == 0) {
    tracker.LoopCount = parameter;
  } else if (--tracker.LoopCount == 0) {
    return;
  }
  state.LoopJump = 1;
  state.LoopTarget = tracker.LoopRow;
}

void TremoloWaveform(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  TrackerOf(state, channel).TremoloWave = parameter;
}

void SetCoarsePan(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  TrackerOf(state, channel).Pan = static_cast<uint8_t>(parameter * 17);
}

void TrackerFineVolumeUp(PlayerState&, ChannelRecord& channel, uint8_t parameter) { AddVolume(channel, parameter); }
void TrackerFineVolumeDown(PlayerState&, ChannelRecord& channel, uint8_t parameter) { AddVolume(channel, -parameter); }

void TrackerCutAtOnce(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  if (parameter == 0) channel.Volume = 0;
}

void PatternDelay(PlayerState& state, ChannelRecord&, uint8_t parameter) { state.RowRepeats = parameter; }

void TrackerSlideUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  SlidePeriod(channel, -parameter);
  channel.Frequency = CardFrequency(state.Frequencies, channel.Period);
}

void TrackerSlideDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  SlidePeriod(channel, parameter);
  channel.Frequency = CardFrequency(state.Frequencies, channel.Period);
}

void TrackerVibrato(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  VibratoStep(state, channel, TrackerOf(state, channel).VibratoWave, parameter >> 4, parameter & 0x0F);
}

// Without a note read with 3xx or 5xx there is nothing to slide to; once
// there, the target is spent.
void TrackerTonePortamento(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  if (channel.TargetPeriod == 0) return;
  TonePortamento(state, channel, parameter);
  if (channel.Period == channel.TargetPeriod) channel.TargetPeriod = 0;
}

void TrackerTonePortamentoAndVolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  SlideVolume(channel, parameter);
  TrackerTonePortamento(state, channel, static_cast<uint8_t>(channel.PortaSpeed));
}

void TrackerVibratoAndVolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  SlideVolume(channel, parameter);
  VibratoStep(state, channel, TrackerOf(state, channel).VibratoWave, channel.VibratoSpeed >> 4, channel.VibratoDepth);
}

void Tremolo(PlayerState& state, ChannelRecord& channel, uint8_t) {
  TrackerChannel& tracker = TrackerOf(state, channel);
  tracker.TremoloDelta =
      static_cast<int16_t>(WaveOffset(tracker.TremoloWave, tracker.TremoloPosition, tracker.TremoloDepth, 6));
  tracker.TremoloPosition = static_cast<uint16_t>((tracker.TremoloPosition + (tracker.TremoloSpeed >> 2)) & 0xFF);
}

void TrackerVolumeSlide(PlayerState&, ChannelRecord& channel, uint8_t parameter) { SlideVolume(channel, parameter); }

// E9x counts the row's ticks from 0, again at each repeat of an EEx row; at
// tick 0 a note of the row has started the sample already.
void TrackerRetrigger(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  if (parameter == 0 || channel.TickInRow % parameter != 0) return;
  if (channel.TickInRow == 0 && TrackerOf(state, channel).RowNote) return;
  channel.VoiceAction = VoiceActionCode::kStartNote;
}

void TrackerRetriggerOnRow(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  if (parameter != 0 && !TrackerOf(state, channel).RowNote) channel.VoiceAction = VoiceActionCode::kStartNote;
}

// EDx without a note on its row starts nothing.
void TrackerNoteDelay(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  TrackerChannel& tracker = TrackerOf(state, channel);
  if (!tracker.DelayedNote || channel.TickInRow != parameter) return;
  NoteDelay(state, channel, parameter);
  tracker.DelayedNote = 0;
}

void TrackerNoteCut(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  if (channel.TickInRow == parameter) channel.Volume = 0;
}

// Only a held row's repeats start at tick 0 of the other-tick effects.
void RepeatFineSlideUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  if (channel.TickInRow == 0) TrackerSlideUp(state, channel, parameter);
}
void RepeatFineSlideDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  if (channel.TickInRow == 0) TrackerSlideDown(state, channel, parameter);
}
void RepeatFineVolumeUp(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  if (channel.TickInRow == 0) AddVolume(channel, parameter);
}
void RepeatFineVolumeDown(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  if (channel.TickInRow == 0) AddVolume(channel, -parameter);
}

}  // namespace mireldan
