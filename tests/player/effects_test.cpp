/*
 * Plays small modules built in memory and checks tick by tick what the effects do to the player.
 * Play keeps a copy of the whole state after each tick, so a test picks a tick by number: at the
 * default speed of 6, ticks 0 to 5 are row 0 and 6 to 11 row 1. Period is the stored pitch and
 * Frequency the table value heard for it; Heard and AsHeard compare the two, which shows when a
 * changed period is refreshed. The final test reads the song's text trace instead of the states.
 */
#include "player/effects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/song_trace.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

// Row 0 of the period table, by note index, for reading the cases below.
constexpr uint16_t kC2 = 428, kDSharp2 = 360, kE2 = 339, kF2 = 320, kG2 = 285, kC3 = 214;
constexpr uint16_t kMinPeriod = 113, kMaxPeriod = 856;  // of finetune 0

// The player's state right after each tick, from the first.
std::vector<PlayerState> Play(const ModuleBuilder& module, size_t ticks) {
  auto player = ModuleMachine();
  EXPECT_EQ(player->LoadModule(module.Bytes()), kLoaded);
  std::vector<PlayerState> states;
  player->Play(
      [&](const PlayerState& state) {
        states.push_back(state);
        return states.size() < ticks;
      },
      ticks * 100);
  EXPECT_EQ(states.size(), ticks);
  return states;
}

ModuleBuilder OneSample(uint16_t words = 2000) { return ModuleBuilder().Sample(1, {.words = words, .volume = 40}); }

// Channel 0's frequency value at ticks from .. from + count - 1.
std::vector<uint16_t> Heard(const std::vector<PlayerState>& ticks, size_t from, size_t count) {
  std::vector<uint16_t> values;
  for (size_t t = from; t < from + count; ++t) values.push_back(ticks[t].Channels[0].Frequency);
  return values;
}

// What those periods sound as, through the player's frequency table.
std::vector<uint16_t> AsHeard(const std::vector<PlayerState>& ticks, std::vector<uint16_t> periods) {
  // The vector is a copy, free to be overwritten. A period of 0 reads entry 0, which is how the
  // cases write the silence of a cut note.
  for (uint16_t& p : periods) p = ticks[0].Frequencies[p];
  return periods;
}

std::vector<uint16_t> Field(const std::vector<PlayerState>& ticks, size_t from, size_t count,
                            uint16_t ChannelRecord::*field) {
  std::vector<uint16_t> values;
  for (size_t t = from; t < from + count; ++t) values.push_back(ticks[t].Channels[0].*field);
  return values;
}

TEST(EffectsTest, ArpeggioSoundsItsNotesOnTheOtherTicksOnly) {
  // Row 0: C-2 with 047. Row 1, no note: 035. Row 2: nothing at all.
  const auto ticks = Play(
      OneSample().Note(0, 0, 0, {1, kC2, 0x0, 0x47}).Note(0, 1, 0, {0, 0, 0x0, 0x35}).Note(0, 2, 0, {0, 0, 0x0, 0x00}),
      18);
  EXPECT_EQ(Heard(ticks, 0, 6), AsHeard(ticks, {kC2, kE2, kG2, kC2, kE2, kG2}));
  // Without a note the row tick keeps what the last tick left.
  EXPECT_EQ(Heard(ticks, 6, 6), AsHeard(ticks, {kG2, kDSharp2, kF2, kC2, kDSharp2, kF2}));
  // Parameter 00 refreshes nothing: the frequency of F-2 left by the last arpeggio tick lasts the
  // whole row, although the stored period is still C-2.
  EXPECT_EQ(Heard(ticks, 12, 6), AsHeard(ticks, std::vector<uint16_t>(6, kF2)));
  EXPECT_EQ(ticks[17].Channels[0].Period, kC2);
}

// An arpeggio tick adds the high or low half of the parameter to the note's index and takes that
// note from the sample's finetune row, indexes 0 to 35. From 24, adding 15 gives 39, which is held
// at 35, period 113.
TEST(EffectsTest, ArpeggioNotesStayInsideTheRow) {
  struct Case {
    uint8_t finetune;
    uint16_t period;
    uint8_t parameter;
    std::vector<uint16_t> heard;  // ticks 1..3
  };
  const Case cases[] = {
      // C-3 is note 24; +15 and +12 pass note 35 and sound it.
      {0, kC3, 0xFC, {kMinPeriod, kMinPeriod, kC3}},
      // Finetune -8 plays C-1 at 907, past the note index table: counted as
      // note 0 of the row.
      {8, 856, 0x12, {856, 808, 907}},
  };
  for (const Case& c : cases) {
    const auto ticks = Play(ModuleBuilder()
                                .Sample(1, {.words = 100, .finetune = c.finetune})
                                .Note(0, 0, 0, {1, c.period, 0x0, c.parameter}),
                            4);
    EXPECT_EQ(Heard(ticks, 1, 3), AsHeard(ticks, c.heard)) << int(c.parameter);
  }
}

// E11 takes 1 off the period on the row's first tick, after that tick has refreshed the frequency.
// Row 1 therefore still sounds 428 with 427 stored, and row 2 sounds 427 with 426 stored.
TEST(EffectsTest, FineSlideIsHeardFromTheNextRefresh) {
  const auto ticks = Play(
      OneSample().Note(0, 0, 0, {1, kC2, 0, 0}).Note(0, 1, 0, {0, 0, 0xE, 0x11}).Note(0, 2, 0, {0, 0, 0xE, 0x11}), 18);
  EXPECT_EQ(Heard(ticks, 6, 6), AsHeard(ticks, std::vector<uint16_t>(6, kC2)));
  EXPECT_EQ(Heard(ticks, 12, 6), AsHeard(ticks, std::vector<uint16_t>(6, kC2 - 1)));
  EXPECT_EQ(ticks[17].Channels[0].Period, kC2 - 2);
}

TEST(EffectsTest, TonePortamentoWithoutASpeedHoldsThePeriod) {
  // A vibrato row first, so that the recomputed frequency shows.
  const auto ticks = Play(OneSample().Note(0, 0, 0, {1, kC2, 0x4, 0x48}).Note(0, 1, 0, {0, kC3, 0x3, 0x00}), 12);
  // The vibrato has left the frequency off the note. Tick 6 keeps it, and ticks 7 to 11 take it
  // from the period again. That stays at 428 because no slide speed was given, though the target
  // is noted.
  EXPECT_NE(Heard(ticks, 5, 1), AsHeard(ticks, {kC2}));
  EXPECT_EQ(Heard(ticks, 6, 1), Heard(ticks, 5, 1));
  EXPECT_EQ(Heard(ticks, 7, 5), AsHeard(ticks, std::vector<uint16_t>(5, kC2)));
  EXPECT_EQ(ticks[11].Channels[0].TargetPeriod, kC3);
}

TEST(EffectsTest, TonePortamentoSlidesToItsTargetAndRemembersTheSpeed) {
  const auto ticks = Play(
      OneSample().Note(0, 0, 0, {1, 404, 0, 0}).Note(0, 1, 0, {0, kC2, 0x3, 0x05}).Note(0, 2, 0, {0, 381, 0x3, 0x00}),
      18);
  // The note in the slide's cell does not start.
  EXPECT_NE(ticks[6].Channels[0].VoiceAction, VoiceActionCode::kStartNote);
  // The first tick of a row does not move. Steps of 5 reach 424, and the next would be 429, so it
  // stops on the target 428. Row 2 goes the other way with the remembered 5, from 423 down to 403.
  EXPECT_EQ(Field(ticks, 6, 6, &ChannelRecord::Period), (std::vector<uint16_t>{404, 409, 414, 419, 424, 428}));
  EXPECT_EQ(Heard(ticks, 7, 5), AsHeard(ticks, {409, 414, 419, 424, 428}));
  EXPECT_EQ(Field(ticks, 12, 6, &ChannelRecord::Period), (std::vector<uint16_t>{428, 423, 418, 413, 408, 403}));
}

// The offset goes only into the frequency; the period stays 428. At speed 4 the position moves 16
// a tick, but not on a row's first tick, so tick 7 continues at 96 after the 80 of tick 5.
TEST(EffectsTest, VibratoFollowsTheHalfSineAndItsMemories) {
  // 448: speed 4, depth 8. Then 600 slides the volume and keeps vibrating
  // with the remembered values.
  const auto ticks = Play(OneSample().Note(0, 0, 0, {1, kC2, 0x4, 0x48}).Note(0, 1, 0, {0, 0, 0x6, 0x00}), 12);
  // Offsets floor(table x 8 / 128) at positions 16, 32, 48, 64, 80.
  EXPECT_EQ(Heard(ticks, 0, 6), AsHeard(ticks, {kC2, kC2 - 6, kC2 - 11, kC2 - 14, kC2 - 15, kC2 - 14}));
  // Positions 96 .. 160: the second half of the cycle lowers the pitch.
  EXPECT_EQ(Heard(ticks, 7, 5), AsHeard(ticks, {kC2 - 11, kC2 - 6, kC2, kC2 + 6, kC2 + 11}));
  EXPECT_EQ(ticks[11].Channels[0].Period, kC2);
}

// Five of the six ticks slide. With 0xFF the period goes from 428 to 173 and then to the limit
// 113, or to 683 and then 856; with 0x10 it moves 5 * 16 = 80 and meets no limit. Finetunes 7 and
// 8 have rows of their own, with limits at 108 and 907.
TEST(EffectsTest, SlidesStopAtTheLimitsOfTheSamplesRow) {
  struct Case {
    uint8_t finetune;
    uint8_t effect, parameter;
    uint16_t last_period;
  };
  const Case cases[] = {
      {0, 0x1, 0xFF, kMinPeriod}, {0, 0x2, 0xFF, kMaxPeriod}, {8, 0x2, 0xFF, 907},
      {7, 0x1, 0xFF, 108},        {0, 0x1, 0x10, kC2 - 80},
  };
  for (const Case& c : cases) {
    const auto ticks = Play(ModuleBuilder()
                                .Sample(1, {.words = 100, .finetune = c.finetune})
                                .Note(0, 0, 0, {1, kC2, c.effect, c.parameter}),
                            6);
    EXPECT_EQ(ticks[5].Channels[0].Period, c.last_period) << int(c.effect) << " " << int(c.parameter);
    EXPECT_EQ(Heard(ticks, 5, 1), AsHeard(ticks, {c.last_period}));
  }
}

TEST(EffectsTest, SlideUpAfterANoteCutStartsFromTheTopOfTheRow) {
  const auto ticks = Play(OneSample().Note(0, 0, 0, {1, kC2, 0xE, 0xC1}).Note(0, 1, 0, {0, 0, 0x1, 0x02}), 8);
  EXPECT_EQ(ticks[1].Channels[0].Period, 0);
  EXPECT_EQ(ticks[1].Channels[0].Frequency, 0);
  EXPECT_EQ(ticks[1].Channels[0].Volume, 40);  // the cut keeps the volume
  // The cut set the period to 0. Taking 2 from that must give the row's smallest period, not a
  // negative or wrapped value.
  EXPECT_EQ(ticks[7].Channels[0].Period, kMinPeriod);
}

TEST(EffectsTest, SetVolumeHoldsAt63) {
  const std::pair<uint8_t, uint16_t> cases[] = {{0x40, 63}, {0xFF, 63}, {0x00, 0}, {0x3F, 63}, {0x20, 32}};
  for (const auto& [parameter, volume] : cases) {
    const auto ticks = Play(OneSample().Note(0, 0, 0, {1, kC2, 0xC, parameter}), 1);
    EXPECT_EQ(ticks[0].Channels[0].Volume, volume) << int(parameter);
  }
}

TEST(EffectsTest, VolumeSlidesByTick) {
  struct Case {
    uint8_t effect, parameter;
    uint8_t start;
    std::vector<uint16_t> volumes;  // ticks 0..5
  };
  // Effect A moves by one nibble, 5 and 6 by the difference: 0x1F is +1 a tick for A but 1 - 15 =
  // -14 for the others, hence 32, 18, 4, 0. These begin on tick 1. EA and EB act on tick 0 only,
  // so 60 + 15 is held at 63 for the row.
  const Case cases[] = {
      {0xA, 0x1F, 32, {32, 33, 34, 35, 36, 37}},  // the upward nibble wins
      {0xA, 0x05, 12, {12, 7, 2, 0, 0, 0}},      {0xA, 0xF0, 40, {40, 55, 63, 63, 63, 63}},
      {0x5, 0x1F, 32, {32, 18, 4, 0, 0, 0}},  // both nibbles count
      {0x6, 0x1F, 32, {32, 18, 4, 0, 0, 0}},     {0x5, 0xF3, 40, {40, 52, 63, 63, 63, 63}},
      {0xE, 0xAF, 60, {63, 63, 63, 63, 63, 63}}, {0xE, 0xBF, 10, {0, 0, 0, 0, 0, 0}},
      {0xE, 0xA3, 20, {23, 23, 23, 23, 23, 23}},
  };
  for (const Case& c : cases) {
    const auto ticks = Play(
        ModuleBuilder().Sample(1, {.words = 100, .volume = c.start}).Note(0, 0, 0, {1, kC2, c.effect, c.parameter}), 6);
    EXPECT_EQ(Field(ticks, 0, 6, &ChannelRecord::Volume), c.volumes) << int(c.effect) << " " << int(c.parameter);
  }
}

// The high nibble counts tens and the low one units, even when it is above 9: 0x1F is 10 + 15 =
// 25.
TEST(EffectsTest, PatternBreakReadsTwoDecimalDigits) {
  struct Case {
    uint8_t parameter;
    uint16_t row;
  };
  // 0x5E would be row 64: held at the last row, as 0x64 and above are.
  const Case cases[] = {{0x10, 10}, {0x1F, 25}, {0x63, 63}, {0x64, 63}, {0x99, 63}, {0x5E, 63}, {0x00, 0}};
  for (const Case& c : cases) {
    const auto ticks = Play(OneSample().Song(2, 0, {0, 1}).Note(0, 0, 0, {1, kC2, 0xD, c.parameter}), 7);
    // OrderNumber is one more than the position being played: 2 stands for position 1.
    EXPECT_EQ(ticks[6].OrderNumber, 2) << int(c.parameter);
    EXPECT_EQ(ticks[6].CurrentRow, c.row) << int(c.parameter);
  }
}

// D32 gives row 3 * 10 + 2 = 32 and B05 gives position 5. The loop swaps the channels that hold
// them, so neither command may undo the other, whichever channel it stands in.
TEST(EffectsTest, PositionJumpAndPatternBreakCombineInEitherOrder) {
  for (int jump_channel : {0, 1}) {
    const auto ticks = Play(OneSample()
                                .Song(7, 0, {0, 1, 1, 1, 1, 2, 1})
                                .Note(0, 0, jump_channel, {0, 0, 0xB, 0x05})
                                .Note(0, 0, 1 - jump_channel, {0, 0, 0xD, 0x32}),
                            7);
    EXPECT_EQ(ticks[6].OrderNumber, 6) << jump_channel;  // position 5
    EXPECT_EQ(ticks[6].CurrentRow, 32) << jump_channel;
  }
}

// 0x40 is position 64 of a three-position song. The restart given to Song is 1, which shows as
// OrderNumber 2.
TEST(EffectsTest, PositionJumpPastTheSongGoesToTheRestart) {
  const auto ticks = Play(OneSample().Song(3, 1, {0, 1, 2}).Note(0, 0, 0, {0, 0, 0xB, 0x40}), 7);
  EXPECT_EQ(ticks[6].OrderNumber, 2);
  EXPECT_EQ(ticks[6].CurrentRow, 0);
}

// Parameters below 0x20 set the speed, with 0 ignored, and the others the tempo: 32 * 2 / 5 is 12
// ticks a second. The increment is that rate over 1000 as a 32-bit fraction, rounded down: 2^32 *
// 12 / 1000 = 0x03126E97. A tick comes every 1000 / 12 = 83.3 periods, hence 83 or 84.
TEST(EffectsTest, SpeedAndTempo) {
  struct Case {
    uint8_t parameter;
    uint16_t speed;
    uint32_t tempo_increment;
    uint32_t fewest_periods, most_periods;  // between two ticks
  };
  const Case cases[] = {
      {0x00, 6, 0x0CCCCCCC, 20, 20}, {0x01, 1, 0x0CCCCCCC, 20, 20}, {0x1F, 31, 0x0CCCCCCC, 20, 20},
      {0x20, 6, 0x03126E97, 83, 84}, {0x7D, 6, 0x0CCCCCCC, 20, 20}, {0xFF, 6, 0x1A1CAC08, 9, 10},
      {0x21, 6, 0x0353F7CE, 76, 77},  // 13 a second, like 0x22
  };
  for (const Case& c : cases) {
    const auto ticks = Play(OneSample().Note(0, 0, 0, {1, kC2, 0xF, c.parameter}), 40);
    EXPECT_EQ(ticks[0].Speed, c.speed) << int(c.parameter);
    EXPECT_EQ(ticks[39].TempoIncrement, c.tempo_increment) << int(c.parameter);
    uint32_t fewest = ~0u, most = 0;
    for (size_t t = 2; t < ticks.size(); ++t) {
      fewest = std::min(fewest, ticks[t].InterruptCount - ticks[t - 1].InterruptCount);
      most = std::max(most, ticks[t].InterruptCount - ticks[t - 1].InterruptCount);
    }
    EXPECT_EQ(fewest, c.fewest_periods) << int(c.parameter);
    EXPECT_EQ(most, c.most_periods) << int(c.parameter);
    // The new speed already governs the row that set it.
    for (uint16_t t = 0; t < 40; ++t) EXPECT_EQ(ticks[t].CurrentRow, t / c.speed) << int(c.parameter) << " tick " << t;
  }
}

// The ticks at which channel 0's voice was told to start a note.
std::vector<int> NoteStarts(const std::vector<PlayerState>& ticks) {
  std::vector<int> starts;
  for (size_t t = 0; t < ticks.size(); ++t)
    if (ticks[t].Channels[0].VoiceAction == VoiceActionCode::kStartNote) starts.push_back(static_cast<int>(t));
  return starts;
}

// Row 1 starts at tick 6, so E92 fires at 6, 8 and 10. ED6 and EDF name ticks that a row of six
// does not reach: their note does not start and C-2 sounds on. After EC3 the last three ticks have
// frequency 0.
TEST(EffectsTest, RetriggerCutAndDelayCountTheTicksOfTheRow) {
  struct Case {
    std::string name;
    uint8_t parameter;
    std::vector<int> starts;      // ticks of row 1 (6 to 11) at which the note starts
    std::vector<uint16_t> heard;  // row 1
  };
  const Case cases[] = {
      {"E90", 0x90, {6}, std::vector<uint16_t>(6, kC3)}, {"E92", 0x92, {6, 8, 10}, std::vector<uint16_t>(6, kC3)},
      {"EC0", 0xC0, {6}, std::vector<uint16_t>(6, kC3)}, {"EC3", 0xC3, {6}, {kC3, kC3, kC3, 0, 0, 0}},
      {"ED0", 0xD0, {6}, std::vector<uint16_t>(6, kC3)}, {"ED2", 0xD2, {8}, {kC2, kC2, kC3, kC3, kC3, kC3}},
      {"ED6", 0xD6, {}, std::vector<uint16_t>(6, kC2)},  {"EDF", 0xDF, {}, std::vector<uint16_t>(6, kC2)},
  };
  for (const Case& c : cases) {
    const auto ticks = Play(OneSample().Note(0, 0, 0, {1, kC2, 0, 0}).Note(0, 1, 0, {1, kC3, 0xE, c.parameter}), 12);
    std::vector<int> starts = NoteStarts(ticks);
    starts.erase(starts.begin());  // row 0's note
    EXPECT_EQ(starts, c.starts) << c.name;
    EXPECT_EQ(Heard(ticks, 6, 6), AsHeard(ticks, c.heard)) << c.name;
  }
}

TEST(EffectsTest, NoteDelayRestartsTheLastNoteWithoutOneInItsCell) {
  const auto ticks = Play(OneSample().Note(0, 0, 0, {1, kC2, 0x1, 0x04}).Note(0, 1, 0, {0, 0, 0xE, 0xD3}), 12);
  // Five slides of 4 have taken the period to 408; the delayed restart at tick 9 brings back the
  // 428 the note was written with.
  EXPECT_EQ(ticks[8].Channels[0].Period, kC2 - 20);
  EXPECT_EQ(ticks[9].Channels[0].Period, kC2);
  EXPECT_EQ(ticks[9].Channels[0].VoiceAction, VoiceActionCode::kStartNote);
}

TEST(EffectsTest, RetriggerAtSpeedNineRestartsAtTicksThreeAndSix) {
  // The F09 on channel 1 already governs this row, so it has ticks 0 to 8. Tick 9 belongs to the
  // empty row 1 and starts nothing.
  const auto ticks = Play(OneSample().Note(0, 0, 0, {1, kC2, 0xE, 0x93}).Note(0, 0, 1, {0, 0, 0xF, 0x09}), 12);
  EXPECT_EQ(NoteStarts(ticks), (std::vector<int>{0, 3, 6}));
}

// The parameter counts steps of 256 bytes, while the builder's lengths are in words: 100 words are
// 200 bytes, so 256 is held at the last byte, 199. With a loop, (50 + 100) * 2 = 300 is the end,
// so 768 becomes 299.
TEST(EffectsTest, SampleOffsetStaysInsideTheSample) {
  struct Case {
    SampleSpec sample;
    uint8_t parameter;
    uint16_t offset;
  };
  const Case cases[] = {
      {{.words = 400}, 0x02, 0x200},
      {{.words = 100}, 0x01, 199},  // 256 is past the 200 bytes
      {{.words = 128}, 0x01, 255},  // exactly at the end
      {{.words = 400}, 0x00, 0},
      // A loop that ends at byte 300 ends the sample there.
      {{.words = 400, .loop_start = 50, .loop_length = 100}, 0x03, 299},
  };
  for (const Case& c : cases) {
    const auto ticks = Play(ModuleBuilder().Sample(1, c.sample).Note(0, 0, 0, {1, kC2, 0x9, c.parameter}), 2);
    EXPECT_EQ(ticks[0].Channels[0].SampleOffset, c.offset) << int(c.parameter);
    EXPECT_EQ(ticks[1].Channels[0].SampleOffset, 0);  // used on its own tick only
  }
}

TEST(EffectsTest, IgnoredEffectsChangeOnlyTheRefresh) {
  // After a vibrato row, 7xx, 8xx and E3y..E8y, EEy, EFy refresh the frequency
  // from the period and change nothing else that is heard.
  const std::pair<uint8_t, uint8_t> cases[] = {{0x7, 0x44}, {0x8, 0x80}, {0xE, 0x31}, {0xE, 0x52}, {0xE, 0x63},
                                               {0xE, 0x71}, {0xE, 0xE2}, {0xE, 0xF1}, {0xF, 0x00}};
  for (const auto& [effect, parameter] : cases) {
    const auto ticks =
        Play(OneSample().Note(0, 0, 0, {1, kC2, 0x4, 0x48}).Note(0, 1, 0, {0, 0, effect, parameter}), 12);
    EXPECT_EQ(Heard(ticks, 6, 6), AsHeard(ticks, std::vector<uint16_t>(6, kC2)))
        << int(effect) << " " << int(parameter);
    EXPECT_EQ(Field(ticks, 6, 6, &ChannelRecord::Volume), std::vector<uint16_t>(6, 40));
    EXPECT_EQ(ticks[11].Speed, 6);
    EXPECT_EQ(ticks[11].CurrentRow, 1);
  }
}

std::vector<std::vector<std::string>> TraceText(const ModuleBuilder& module, SongTrace* trace_out = nullptr) {
  auto player = ModuleMachine();
  EXPECT_EQ(player->LoadModule(module.Bytes()), kLoaded);
  const SongTrace trace = TraceSong(*player, 1'000'000);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  WriteTrace(trace, out);
  // open_memstream sets text and size when the stream is flushed or closed, so the close must come
  // before the copy. The buffer is the caller's to free.
  std::fclose(out);
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(std::string(text, size));
  std::free(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, '\t');) fields.push_back(field);
    lines.push_back(fields);
  }
  if (trace_out) *trace_out = trace;
  return lines;
}

TEST(TraceTest, OneLinePerTickUntilTheSongComesBack) {
  // Speed 2; position 1 jumps back to position 0 from its row 1.
  SongTrace trace;
  const auto lines = TraceText(OneSample()
                                   .Song(2, 0, {0, 3})
                                   .Note(0, 0, 0, {1, kC2, 0xF, 0x02})
                                   .Note(0, 0, 1, {0, 0, 0xF, 0x20})
                                   .Note(3, 1, 2, {0, 0, 0xB, 0x00}),
                               &trace);
  // The header, 64 rows of position 0, and rows 0 and 1 of position 1, at two ticks a row: 1 + 128
  // + 4 = 133.
  ASSERT_EQ(lines.size(), 1u + 64 * 2 + 2 * 2);
  std::vector<std::string> header = {"order", "pattern", "row", "tick", "speed", "tps"};
  for (const char* c : {"0", "1", "2", "3"})
    for (const char* name : {"s", "p", "f", "v"}) header.push_back(std::string(name) + c);
  EXPECT_EQ(lines[0], header);
  EXPECT_EQ((std::vector<std::string>(lines[1].begin(), lines[1].begin() + 10)),
            (std::vector<std::string>{"0", "0", "0", "0", "2", "12", "1", "428", lines[1][8], "40"}));
  EXPECT_NE(lines[1][8], "0");
  EXPECT_EQ(lines[2][3], "1");  // the other tick
  EXPECT_EQ((std::vector<std::string>(lines.back().begin(), lines.back().begin() + 4)),
            (std::vector<std::string>{"1", "3", "1", "1"}));
  EXPECT_TRUE(trace.complete);
  // At 12 ticks a second, 83 or 84 periods apart.
  EXPECT_GE(trace.end_period - trace.periods.back(), 83u);
  EXPECT_LE(trace.end_period - trace.periods.back(), 84u);
}

}  // namespace
}  // namespace mireldan
