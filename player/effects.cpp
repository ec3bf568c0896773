/*
 * Applies musical effects by changing a channel's pitch and volume and the song's position and
 * speed. Row-tick handlers leave what later ticks need in the channel, such as arpeggio periods
 * and remembered slide and vibrato settings, and the other-tick handlers work from these. Period
 * is the lasting pitch, and Frequency is the card value looked up from it. Vibrato and arpeggio
 * alter Frequency alone, so the note's own pitch survives them.
 */
#include "player/effects.h"

#include <algorithm>

#include "player/rows.h"
#include "player/timer.h"

namespace mireldan {
namespace {

constexpr uint16_t kMaxVolume = 63;
constexpr uint8_t kLastNote = 35;
constexpr uint8_t kLastSpeed = 31;
constexpr uint8_t kLastBreakParameter = 0x63;

const std::array<uint16_t, 36>& PeriodRow(const ChannelRecord& channel) {
  return PeriodTable[channel.FinetuneRow & 15];
}
// Periods fall as notes rise, so the last note has the smallest and note 0 the largest.
uint16_t MinPeriod(const ChannelRecord& channel) { return PeriodRow(channel)[kLastNote]; }
uint16_t MaxPeriod(const ChannelRecord& channel) { return PeriodRow(channel)[0]; }

void FrequencyFromPeriod(const PlayerState& state, ChannelRecord& channel) {
  channel.Frequency = CardFrequency(state.Frequencies, channel.Period);
}

// Period - by, or MinPeriod when that goes below it or below zero.
uint16_t LowerPeriod(const ChannelRecord& channel, uint8_t by) {
  const int period = channel.Period - by;
  return static_cast<uint16_t>(std::max<int>(period, MinPeriod(channel)));
}
uint16_t RaisePeriod(const ChannelRecord& channel, uint8_t by) {
  return std::min<uint16_t>(static_cast<uint16_t>(channel.Period + by), MaxPeriod(channel));
}

void AddVolume(ChannelRecord& channel, int by) {
  channel.Volume = static_cast<uint16_t>(std::clamp<int>(channel.Volume + by, 0, kMaxVolume));
}

// Moves toward the target without passing it: from 400 to 428 at speed 20 gives 420, then 428.
// Frequency is refreshed even when the target is already reached.
void TonePortamentoStep(const PlayerState& state, ChannelRecord& channel, uint8_t speed) {
  const uint16_t target = channel.TargetPeriod;
  if (channel.Period < target) {
    channel.Period = static_cast<uint16_t>(std::min<int>(channel.Period + speed, target));
  } else if (channel.Period > target) {
    channel.Period = static_cast<uint16_t>(std::max<int>(channel.Period - speed, target));
  }
  FrequencyFromPeriod(state, channel);
}

// Period itself stays as it was. At speed 4 and depth 8, position 0 moves to 16, table entry 4 is
// 98, and 98 x 8 / 128 gives 6, so period 428 sounds as 422.
void VibratoStep(const PlayerState& state, ChannelRecord& channel, uint8_t speed, uint8_t depth) {
  channel.VibratoPosition = static_cast<uint16_t>((channel.VibratoPosition + 4 * speed) & 0xFF);
  const uint16_t offset = static_cast<uint16_t>(VibratoTable[(channel.VibratoPosition >> 2) & 31] * depth / 128);
  // The first half of the cycle raises the pitch. Below period 0 the 16-bit
  // difference wraps and so ends at MaxPeriod.
  const uint16_t period = channel.VibratoPosition < 128 ? static_cast<uint16_t>(channel.Period - offset)
                                                        : static_cast<uint16_t>(channel.Period + offset);
  channel.Frequency = CardFrequency(state.Frequencies, std::clamp(period, MinPeriod(channel), MaxPeriod(channel)));
}

// 5xy and 6xy count both nibbles.
void VolumeSlideBothWays(ChannelRecord& channel, uint8_t parameter) {
  AddVolume(channel, (parameter >> 4) - (parameter & 0x0F));
}

}  // namespace

void NoEffect(PlayerState&, ChannelRecord&, uint8_t) {}

void ArpeggioSetUp(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  const std::array<uint16_t, 36>& row = PeriodRow(channel);
  const uint8_t note = NoteIndex(channel.Period);
  // Parameter 0x37 stores the note itself and those 3 and 7 semitones above. From note 30 the
  // third stops at 35, the end of the row.
  channel.ArpeggioPeriods = {row[note], row[std::min<int>(note + (parameter >> 4), kLastNote)],
                             row[std::min<int>(note + (parameter & 0x0F), kLastNote)]};
}

// A zero parameter reuses the last speed. The result also goes into EffectParameter, because
// TonePortamento slides by the parameter it is given, while TonePortamentoAndVolumeSlide reads
// PortaSpeed.
void TonePortamentoSetUp(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  if (parameter == 0) parameter = static_cast<uint8_t>(channel.PortaSpeed);
  channel.PortaSpeed = parameter;
  channel.EffectParameter = parameter;
}

// Each nibble is remembered on its own: 0x52 followed by 0x03 gives speed 5, depth 3 and
// EffectParameter 0x53. VibratoSpeed keeps the speed in its high nibble.
void VibratoSetUp(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  uint8_t speed = parameter >> 4, depth = parameter & 0x0F;
  if (depth == 0) depth = channel.VibratoDepth;
  if (speed == 0) speed = channel.VibratoSpeed >> 4;
  channel.VibratoDepth = depth;
  channel.VibratoSpeed = static_cast<uint8_t>(speed << 4);
  channel.EffectParameter = static_cast<uint8_t>(speed << 4 | depth);
}

void SampleOffset(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  const uint16_t offset = static_cast<uint16_t>(parameter << 8);
  if (offset < channel.SampleEnd) {
    channel.SampleOffset = offset;
  } else {
    // An offset at or past the end is held at the last position. An empty sample gets 0, since
    // subtracting 1 would wrap.
    channel.SampleOffset = channel.SampleEnd == 0 ? 0 : static_cast<uint16_t>(channel.SampleEnd - 1);
  }
}

void PositionJump(PlayerState& state, ChannelRecord&, uint8_t parameter) {
  state.OrderIndex = static_cast<uint16_t>((state.OrderIndex & 0xFF00) | parameter);
  // Makes this row count as the pattern's last; BreakRow is left alone.
  state.RowIndex = kRowsPerPattern - 1;
}

void SetVolume(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  channel.Volume = std::min<uint16_t>(parameter, kMaxVolume);
}

void PatternBreak(PlayerState& state, ChannelRecord&, uint8_t parameter) {
  state.RowIndex = kRowsPerPattern - 1;
  const uint8_t p = std::min(parameter, kLastBreakParameter);
  // Read as two decimal digits; D5E and D5F would name rows 64 and 65 and
  // are held at the last row, as D64..D99 are.
  const int row = (p >> 4) * 10 + (p & 0x0F);
  // Parameter 0x25 gives row 25 and 0x2A gives 30. Only the low byte of BreakRow is replaced.
  state.BreakRow = static_cast<uint16_t>((state.BreakRow & 0xFF00) | std::min(row, kRowsPerPattern - 1));
}

void SpeedAndTempo(PlayerState& state, ChannelRecord&, uint8_t parameter) {
  if (parameter == 0) return;
  // Values 1 to 31 set the ticks per row, and the countdown is reloaded so that the new speed
  // counts at once. Larger ones set the tempo: 125 passes 50 to TempoIncrementFor.
  if (parameter <= kLastSpeed) {
    state.Speed = parameter;
    state.TickCountdown = parameter;
  } else {
    state.TempoIncrement = TempoIncrementFor(static_cast<uint16_t>(2 * parameter / 5));
  }
}

// A smaller period is a higher pitch. The two fine slides change Period alone, whereas SlideUp and
// SlideDown refresh Frequency too.
void FineSlideUp(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  channel.Period = LowerPeriod(channel, parameter);
}

void FineSlideDown(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  channel.Period = RaisePeriod(channel, parameter);
}

void FineVolumeUp(PlayerState&, ChannelRecord& channel, uint8_t parameter) { AddVolume(channel, parameter); }
void FineVolumeDown(PlayerState&, ChannelRecord& channel, uint8_t parameter) { AddVolume(channel, -parameter); }

void Arpeggio(PlayerState& state, ChannelRecord& channel, uint8_t) {
  channel.Frequency = CardFrequency(state.Frequencies, channel.ArpeggioPeriods[channel.ArpeggioStep % 3]);
}

void SlideUp(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  channel.Period = LowerPeriod(channel, parameter);
  FrequencyFromPeriod(state, channel);
}

void SlideDown(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  channel.Period = RaisePeriod(channel, parameter);
  FrequencyFromPeriod(state, channel);
}

void TonePortamento(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  TonePortamentoStep(state, channel, parameter);
}

void Vibrato(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  VibratoStep(state, channel, parameter >> 4, parameter & 0x0F);
}

void TonePortamentoAndVolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  VolumeSlideBothWays(channel, parameter);
  // The parameter belongs to the volume slide, so the speed is the one TonePortamentoSetUp
  // remembered.
  TonePortamentoStep(state, channel, static_cast<uint8_t>(channel.PortaSpeed));
}

void VibratoAndVolumeSlide(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  VolumeSlideBothWays(channel, parameter);
  VibratoStep(state, channel, channel.VibratoSpeed >> 4, channel.VibratoDepth);
}

void VolumeSlide(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  // Axy: an upward nibble wins; the other is ignored.
  AddVolume(channel, (parameter >> 4) != 0 ? parameter >> 4 : -(parameter & 0x0F));
}

void Retrigger(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  if (channel.TickInRow != parameter) return;
  // Counting again from 0 lets the retrigger repeat within the row.
  channel.TickInRow = 0;
  channel.VoiceAction = VoiceActionCode::kStartNote;
}

void NoteCut(PlayerState&, ChannelRecord& channel, uint8_t parameter) {
  if (channel.TickInRow != parameter) return;
  // The cut clears the pitch and leaves Volume as it was.
  channel.Period = 0;
  channel.Frequency = 0;
}

void NoteDelay(PlayerState& state, ChannelRecord& channel, uint8_t parameter) {
  if (channel.TickInRow != parameter) return;
  channel.VoiceAction = VoiceActionCode::kStartNote;
  channel.VibratoPosition = 0;
  // The delayed note's period waits in TargetPeriod. Frequency is looked up from Period, so Period
  // has to take it first.
  channel.Period = channel.TargetPeriod;
  FrequencyFromPeriod(state, channel);
}

}  // namespace mireldan
