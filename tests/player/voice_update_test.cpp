#include "player/voice_update.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/card_tables.h"
#include "tests/player/fakes.h"
#include "tests/support/recording_bus.h"

namespace mireldan {
namespace {

constexpr uint16_t V(int index) { return VolumeTable[index]; }

// Sample 1 lies at 0x10000 (600 bytes, looped from 100 to 500), sample 2 at
// 0x20000 (300 bytes, once). Channel 0 plays sample 1 at volume 40.
struct Voices {
  Voices() {
    state.Samples.Address[0] = 0x10000, state.Samples.Address[1] = 0x20000;
    // All four channels start alike, with OldVolume equal to Volume and the previous sample equal
    // to the current one, so a test sees a change only in the channel it alters.
    for (int i = 0; i < 4; ++i) Plays(i, 1);
  }
  void Plays(int i, uint16_t sample) {
    ChannelRecord& c = state.Channels[i];
    c.SampleNumber = c.PreviousSampleNumber = sample;
    c.SampleStart = state.Samples.Address[sample - 1];
    c.SampleEnd = sample == 1 ? 500 : 300;
    c.LoopStart = sample == 1 ? 100 : 0;
    // 8 is the looping bit of the voice control, 0 plays once; the same value is written later to
    // set the voice running.
    c.VoiceControl = sample == 1 ? 8 : 0;
    c.Volume = c.OldVolume = 40;
    c.Frequency = 276;
  }
  // A new sample named in the row, as the row processing leaves it.
  void Takes(int i, uint16_t sample) {
    // Saved first because Plays overwrites both sample numbers, and phase 5 needs the old one to
    // find where the voice stood in its sample.
    const uint16_t before = state.Channels[i].SampleNumber;
    Plays(i, sample);
    state.Channels[i].PreviousSampleNumber = before;
    state.Channels[i].VoiceAction = VoiceActionCode::kSampleChanged;
  }
  std::vector<PortAccess> Phase4() {
    // Drops the earlier phase's log, so each call returns its own traffic alone. Reads queued
    // before phase 4 must outlast this, as phase 5 is the one that takes them.
    bus.Clear();
    RunPhase4(state, card);
    return bus.Log();
  }
  std::vector<PortAccess> Phase5() {
    bus.Clear();
    RunPhase5(state, card);
    return bus.Log();
  }
  ChannelRecord& channel(int i) { return state.Channels[i]; }

  RecordingBus bus;
  PlayerState state;
  // Built from the bus and the state, so it has to be declared after both.
  CardIo card{bus, state.CardPort};
};

// What phase 5 writes for a channel whose volume and pitch are all that change.
CardTraffic& VolumeAndPitch(CardTraffic& t, uint16_t from, uint16_t to, uint16_t frequency) {
  t.W8(0x0D, 3);
  // The ramp is chosen by the high bytes: when they agree there is nothing to ramp over and the
  // volume is set directly. Otherwise the lower value goes to 0x07 and the higher to 0x08 in both
  // directions, and 0x40 alone makes the ramp run downwards.
  if (from >> 8 == to >> 8) {
    t.W16(0x09, to);
  } else if (from >= to) {
    t.W16(0x07, to).W16(0x08, from).W8(0x0D, 0x40);
  } else {
    t.W16(0x07, from).W16(0x08, to).W8(0x0D, 0);
  }
  return t.W16(0x01, frequency);
}

// Phase 5 for channels 1 to 3 left as they were, from voice 1 on.
CardTraffic& Untouched(CardTraffic& t, int from_voice = 1) {
  // An unchanged channel is still written in each phase 5: V(40) to V(40) shares its high byte, so
  // it gets the direct volume and its frequency again.
  for (int v = from_voice; v < 4; ++v) VolumeAndPitch(t.Select(uint8_t(v)), V(40), V(40), 276);
  return t;
}

// The second pass: every voice selected, the started ones set running.
CardTraffic& SecondPass(CardTraffic& t, const Voices& voices, std::vector<int> started) {
  for (int v = 0; v < 4; ++v) {
    t.Select(uint8_t(v));
    // No voice is started before all four have been set up in the first pass; one that isn't
    // started is selected and left alone.
    for (int s : started)
      if (s == v) t.W8(0x00, static_cast<uint8_t>(voices.state.Channels[v].VoiceControl)).Delay();
  }
  return t;
}

TEST(VoiceUpdateTest, ANewNoteOfTheSameSampleRampsDownThenRestarts) {
  Voices voices;
  voices.channel(0).VoiceAction = VoiceActionCode::kStartNote;
  CardTraffic phase4;
  phase4.Select(0).W8(0x0D, 3).W16(0x07, V(0)).W16(0x08, V(40)).W8(0x0D, 0x40);
  phase4.Select(1).Select(2).Select(3);
  EXPECT_EQ(voices.Phase4(), phase4.Accesses());
  EXPECT_EQ(voices.channel(0).OldVolume, 0);

  CardTraffic phase5;
  phase5.Select(0).W8(0x00, 3).Delay().Address(0x0A, 0x10000).Delay();
  VolumeAndPitch(phase5, V(0), V(40), 276);
  Untouched(phase5);
  SecondPass(phase5, voices, {0});
  EXPECT_EQ(voices.Phase5(), phase5.Accesses());
  EXPECT_EQ(voices.channel(0).VoiceAction, VoiceActionCode::kNothing);
  EXPECT_EQ(voices.state.SubTickPhase, 16u);
}

TEST(VoiceUpdateTest, ANewNoteOfAnotherSampleAlsoSetsItsBounds) {
  Voices voices;
  voices.Takes(0, 2);
  voices.channel(0).VoiceAction = VoiceActionCode::kStartNote;
  voices.channel(0).Volume = 20;
  voices.Phase4();
  CardTraffic phase5;
  phase5.Select(0).W8(0x00, 3).Delay().Address(0x0A, 0x20000).Delay();
  // The bounds are written with the voice still stopped (3); the second pass starts it with sample
  // 2's control value, 0.
  phase5.Address(0x04, 0x20000 + 300).Address(0x02, 0x20000).W8(0x00, 3);
  VolumeAndPitch(phase5, V(0), V(20), 276);
  Untouched(phase5);
  SecondPass(phase5, voices, {0});
  EXPECT_EQ(voices.Phase5(), phase5.Accesses());
}

TEST(VoiceUpdateTest, ASampleNamedAloneGoesOnWhereTheOldOnePlayed) {
  struct Case {
    uint16_t previous;      // 0: the first sample named in the channel
    uint32_t playing;       // card address the voice reads back
    uint32_t SampleOffset;  // where the new sample goes on
  };
  const Case cases[] = {
      {1, 0x10000 + 1000, 299},  // past the new sample's end: its last byte
      {1, 0x10000 + 200, 200},
      {1, 0x1FFF0 + 0x30, 0x20},  // only the low 16 bits count: 0x0020 - 0x0000
      {0, 0x12345, 0},            // no old sample to measure from: the start
  };
  for (const Case& c : cases) {
    Voices voices;
    voices.Takes(0, 2);
    voices.channel(0).PreviousSampleNumber = c.previous;
    voices.channel(0).Volume = 20;
    const EncodedAddress at = EncodeAddress(c.playing);
    // High half first, in the order phase 5 reads 0x8A and 0x8B.
    voices.bus.QueueRead(at.high);
    voices.bus.QueueRead(at.low | 0x1FF);  // a fraction, dropped
    CardTraffic phase4;
    phase4.Select(0).W8(0x0D, 3).W16(0x07, V(0)).W16(0x08, V(40)).W8(0x0D, 0x40);
    phase4.Select(1).Select(2).Select(3);
    EXPECT_EQ(voices.Phase4(), phase4.Accesses());
    CardTraffic phase5;
    phase5.Select(0).R16(0x8A, at.high).R16(0x8B, at.low | 0x1FF);
    phase5.Address(0x0A, 0x20000 + c.SampleOffset).Delay();
    // The control value here is sample 2's own, not 3: the voice is never stopped, so the second
    // pass has none to start.
    phase5.Address(0x04, 0x20000 + 300).Address(0x02, 0x20000).W8(0x00, 0).Delay();
    VolumeAndPitch(phase5, V(0), V(20), 276);
    Untouched(phase5);
    SecondPass(phase5, voices, {});
    EXPECT_EQ(voices.Phase5(), phase5.Accesses()) << c.playing;
  }
}

TEST(VoiceUpdateTest, ASampleNamedAgainOnlyMovesTheVolume) {
  Voices voices;
  voices.channel(0).VoiceAction = VoiceActionCode::kSampleChanged;
  voices.channel(0).OldVolume = 10;     // the sample's default volume is 40
  voices.channel(0).SampleOffset = 77;  // not used when the sample is the same
  CardTraffic phase4;
  // The sample is the one already playing, so the position stays and no ramp down is needed.
  phase4.Select(0).Select(1).Select(2).Select(3);
  EXPECT_EQ(voices.Phase4(), phase4.Accesses());
  CardTraffic phase5;
  VolumeAndPitch(phase5.Select(0), V(10), V(40), 276);
  Untouched(phase5);
  SecondPass(phase5, voices, {});
  EXPECT_EQ(voices.Phase5(), phase5.Accesses());
  EXPECT_EQ(voices.channel(0).SampleOffset, 0);
  EXPECT_EQ(voices.channel(0).VolumeLevel, 40);
}

TEST(VoiceUpdateTest, ASampleOffsetWithoutANoteMovesTheRunningVoice) {
  Voices voices;
  voices.channel(0).SampleOffset = 0x100;
  CardTraffic phase4;
  phase4.Select(0).W8(0x0D, 3).W16(0x07, V(0)).W16(0x08, V(40)).W8(0x0D, 0x40);
  phase4.Select(1).Select(2).Select(3);
  EXPECT_EQ(voices.Phase4(), phase4.Accesses());
  CardTraffic phase5;
  // 0x10000 + 0x100, with neither a stop nor new bounds; the ramp down in phase 4 comes before the
  // jump.
  phase5.Select(0).Address(0x0A, 0x10100).Delay();
  VolumeAndPitch(phase5, V(0), V(40), 276);
  Untouched(phase5);
  SecondPass(phase5, voices, {});
  EXPECT_EQ(voices.Phase5(), phase5.Accesses());
}

TEST(VoiceUpdateTest, AMutedChannelStillPlaysAtTheQuietestVolume) {
  Voices voices;
  // Bit 1 is clear, which mutes channel 1 and leaves the others heard.
  voices.state.ChannelMask = 0xFD;
  voices.channel(1).VoiceAction = VoiceActionCode::kStartNote;
  voices.channel(1).VolumeLevel = 40;
  voices.Phase4();
  CardTraffic phase5;
  VolumeAndPitch(phase5.Select(0), V(40), V(40), 276);
  phase5.Select(1).W8(0x00, 3).Delay().Address(0x0A, 0x10000).Delay();
  // The note is restarted as usual, but its target is V(0) whatever its Volume of 40, so the
  // volume takes a single direct write.
  VolumeAndPitch(phase5, V(0), V(0), 276);
  Untouched(phase5, 2);
  SecondPass(phase5, voices, {1});
  EXPECT_EQ(voices.Phase5(), phase5.Accesses());
  EXPECT_EQ(voices.channel(1).VolumeLevel, 0);
}

TEST(VoiceUpdateTest, VolumesScaleByTheChannelCountsScale) {
  struct Case {
    uint16_t VolumeScale, volume;
    int index;
  };
  // The index is volume x scale / 64 rounded to nearest, halves up: 63 x 48 / 64 = 47.25 gives 47,
  // 63 x 32 / 64 = 31.5 gives 32, and 1 x 32 / 64 = 0.5 gives 1, so volume 1 stays above the
  // quietest step.
  for (const Case c : {Case{64, 63, 63}, Case{48, 63, 47}, Case{32, 63, 32}, Case{32, 1, 1}, Case{48, 1, 1}}) {
    Voices voices;
    voices.state.VolumeScale = c.VolumeScale;
    // Set by hand, since phase 4 isn't run here.
    voices.channel(0).OldVolume = 0;
    voices.channel(0).Volume = c.volume;
    const std::vector<PortAccess> log = voices.Phase5();
    // Voice 0 ramps up from the quietest value to the scaled one.
    CardTraffic expected;
    VolumeAndPitch(expected.Select(0), V(0), V(c.index), 276);
    ASSERT_GE(log.size(), expected.Accesses().size());
    // Only voice 0's part is compared, because the scale changes the other voices' writes too. The
    // size check before it keeps the end iterator inside the log.
    EXPECT_EQ(std::vector<PortAccess>(log.begin(), log.begin() + expected.Accesses().size()), expected.Accesses())
        << c.VolumeScale << " " << c.volume;
  }
}

// The listener's channel volume scales what channel 1 sends, to the
// nearest (40 x v / 64), and 0 is the card's silence (volume 0, below the
// tables' quietest); the other channels go on as they were, and at 64 the
// channel is as it always was.
TEST(VoiceUpdateTest, TheListenersChannelVolumeScalesWhatTheChannelSends) {
  struct Case {
    uint8_t channel_volume;
    uint16_t card_volume;
  };
  for (const Case c : {Case{64, V(40)}, Case{48, V(30)}, Case{32, V(20)}, Case{1, V(1)}, Case{0, 0}}) {
    SCOPED_TRACE(int{c.channel_volume});
    Voices voices;
    voices.state.ChannelVolume[1] = c.channel_volume;
    CardTraffic expected;
    VolumeAndPitch(expected.Select(0), V(40), V(40), 276);
    VolumeAndPitch(expected.Select(1), V(40), c.card_volume, 276);
    Untouched(expected, 2);
    SecondPass(expected, voices, {});
    EXPECT_EQ(voices.Phase5(), expected.Accesses());
  }
}

TEST(VoiceUpdateTest, SixChannelsTouchSixVoices) {
  Voices voices;
  voices.state.ChannelCount = 6;
  for (int i = 0; i < 6; ++i) voices.channel(i).VoiceAction = VoiceActionCode::kStartNote;
  auto voices_of = [](const std::vector<PortAccess>& log) {
    std::vector<int> selected;
    for (const PortAccess& a : log)
      if (a.port == 0x322) selected.push_back(a.value);
    return selected;
  };
  EXPECT_EQ(voices_of(voices.Phase4()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(voices_of(voices.Phase5()), (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(voices.state.SubTickPhase, 64u);
}

}  // namespace
}  // namespace mireldan
