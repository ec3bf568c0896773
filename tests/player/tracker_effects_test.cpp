// The tracker replay, effect by effect, over small modules built here. The
// expected values are the classic trackers' arithmetic, worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/stereo_mix.h"
#include "player/card_tables.h"
#include "player/rows.h"
#include "player/timer.h"
#include "player/trace.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

constexpr uint16_t kC2 = 428, kDSharp2 = 360, kG2 = 285;

struct Tick {
  PlayerState state;
  TraceLine line;
  uint8_t pan0;  // the card's pan position of voice 0, after the tick's card writes
};

std::vector<Tick> Play(const std::vector<uint8_t>& module, size_t ticks, ReplayMode mode = ReplayMode::kTracker) {
  auto machine = ModuleMachine({}, mode);
  EXPECT_EQ(machine->LoadModule(module), kLoaded);
  std::vector<Tick> out;
  machine->Play(
      [&](const PlayerState& state) {
        if (!out.empty()) out.back().pan0 = machine->Card().VoiceAt(0).Pan();
        out.push_back({state, TakeTraceLine(state), 0});
        return out.size() < ticks;
      },
      ticks * 200);
  return out;
}

ModuleBuilder OneSample(uint8_t volume = 64) {
  return ModuleBuilder().Sample(1, {.words = 4000, .volume = volume, .loop_start = 0, .loop_length = 4000});
}

struct Case {
  const char* name;
  std::function<void(ModuleBuilder&)> notes;
  size_t ticks;
  std::function<uint16_t(const Tick&)> value;
  std::vector<uint16_t> expected;  // from tick 0
};

uint16_t HeardPeriodOf(const Tick& t, const std::vector<uint16_t>& periods) {
  for (uint16_t p : periods)
    if (t.state.Frequencies[p] == t.state.Channels[0].Frequency) return p;
  return 0;
}
std::function<uint16_t(const Tick&)> PeriodAmong(std::vector<uint16_t> periods) {
  return [periods](const Tick& t) { return HeardPeriodOf(t, periods); };
}
uint16_t Volume(const Tick& t) { return t.state.Channels[0].Volume; }
uint16_t HeardVolume(const Tick& t) {
  return static_cast<uint16_t>(std::clamp<int>(t.state.Channels[0].Volume + t.state.Tracker[0].TremoloDelta, 0, 64));
}
uint16_t Row(const Tick& t) { return t.line.row; }
uint16_t Period(const Tick& t) { return t.state.Channels[0].Period; }

class TrackerEffects : public testing::TestWithParam<Case> {};

TEST_P(TrackerEffects, PlayAsTheTrackersDo) {
  const Case& c = GetParam();
  ModuleBuilder module = OneSample();
  c.notes(module);
  const std::vector<Tick> ticks = Play(module.Bytes(), c.ticks);
  ASSERT_EQ(ticks.size(), c.ticks);
  std::vector<uint16_t> got;
  for (const Tick& t : ticks) got.push_back(c.value(t));
  got.resize(c.expected.size());
  EXPECT_EQ(got, c.expected);
}

const Case kCases[] = {
    // 037 cycles base, +3 and +7 semitones; the row after, with no effect,
    // is back at the base note from its first tick.
    {"ArpeggioReturnsToTheBaseNote",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0x0, 0x37});
     },
     12,
     PeriodAmong({kC2, kDSharp2, kG2}),
     {kC2, kDSharp2, kG2, kC2, kDSharp2, kG2, kC2, kC2, kC2, kC2, kC2, kC2}},
    // E12 on a row without a note: two units up at once, on the row tick.
    {"FineSlideOnTheRowTick",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2});
       m.Note(0, 1, 0, {0, 0, 0xE, 0x12});
     },
     8,
     PeriodAmong({kC2, 426}),
     {kC2, kC2, kC2, kC2, kC2, kC2, 426, 426}},
    // Volumes run 0..64: C40 is 64, C50 too, and EA1 from 63 reaches 64.
    {"VolumeUpTo64",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xC, 0x40});
       m.Note(0, 1, 0, {0, 0, 0xC, 0x50});
       m.Note(0, 2, 0, {0, 0, 0xC, 0x3F});
       m.Note(0, 3, 0, {0, 0, 0xE, 0xA1});
     },
     19,
     Volume,
     {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 63, 63, 63, 63, 63, 63, 64}},
    // 784 at volume 32: the position moves 4 x 8 a tick and the offset is
    // sine x 4 / 64, used before it moves: 0, 11, 15, 11, then the lower
    // half; the row tick plays the volume itself.
    {"TremoloAroundTheVolume",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xC, 0x20});
       m.Note(0, 1, 0, {0, 0, 0x7, 0x84});
       m.Note(0, 2, 0, {0, 0, 0x7, 0x00});
     },
     14,
     HeardVolume,
     {32, 32, 32, 32, 32, 32, 32, 32, 43, 47, 43, 32, 32, 21}},
    // E62 at row 1 after E60 at row 0: rows 0 1 0 1 0 1 2.
    {"PatternLoopPlaysTheRowsThreeTimes",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xE, 0x60});
       m.Note(0, 1, 0, {0, 0, 0xE, 0x62});
       m.Note(0, 0, 1, {0, 0, 0xF, 0x01});
     },
     7,
     Row,
     {0, 1, 0, 1, 0, 1, 2}},
    // The loop start is the channel's own: channel 1's E60 at row 1 does not
    // move channel 0's, set at row 0.
    {"LoopStartPerChannel",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xE, 0x60});
       m.Note(0, 1, 1, {0, 0, 0xE, 0x60});
       m.Note(0, 2, 0, {0, 0, 0xE, 0x61});
       m.Note(0, 0, 2, {0, 0, 0xF, 0x01});
     },
     7,
     Row,
     {0, 1, 2, 0, 1, 2, 3}},
    // A break on the loop's last row leaves the loop: the next pattern's row 5.
    {"BreakInsideALoopWins",
     [](ModuleBuilder& m) {
       m.Song(2, 0, {0, 1});
       m.Note(0, 0, 0, {1, kC2, 0xE, 0x60});
       m.Note(0, 1, 0, {0, 0, 0xE, 0x61});
       m.Note(0, 1, 1, {0, 0, 0xD, 0x05});
       m.Note(0, 0, 2, {0, 0, 0xF, 0x01});
     },
     4,
     Row,
     {0, 1, 5, 6}},
    // EE2 at speed 2: the row lasts 3 x 2 ticks and its slide (102) goes on
    // at each of them but the very first, two units a tick; the next row
    // starts where it ended.
    {"PatternDelayHoldsTheRowAndItsEffects",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xF, 0x02});
       m.Note(0, 1, 0, {0, 0, 0x1, 0x02});
       m.Note(0, 1, 1, {0, 0, 0xE, 0xE2});
     },
     9,
     Period,
     {kC2, kC2, kC2, 426, 424, 422, 420, 418, 418}},
    // An EEx row that loops: the loop counts the row once, not per repeat.
    {"LoopInsideADelayedRow",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xE, 0x60});
       m.Note(0, 0, 1, {0, 0, 0xF, 0x01});
       m.Note(0, 1, 0, {0, 0, 0xE, 0x61});
       m.Note(0, 1, 1, {0, 0, 0xE, 0xE1});
     },
     7,
     Row,
     {0, 1, 1, 0, 1, 1, 2}},
    // E51 plays the row's own note at finetune +1: C-2 is 425.
    {"FinetuneSetForTheNote",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xE, 0x51});
     },
     1,
     Period,
     {425}},
    // E42 and 484: the square wave, 255 x 4 / 128 = 7 either way, used and
    // then moved on by 4 x 8 of 256 a tick: four ticks down in pitch, then up;
    // the row tick between plays the note itself.
    {"SquareVibrato",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xE, 0x42});
       m.Note(0, 1, 0, {0, 0, 0x4, 0x84});
       m.Note(0, 2, 0, {0, 0, 0x4, 0x00});
     },
     14,
     PeriodAmong({kC2, kC2 + 7, kC2 - 7}),
     {kC2, kC2, kC2, kC2, kC2, kC2, kC2, kC2 + 7, kC2 + 7, kC2 + 7, kC2 + 7, kC2 - 7, kC2, kC2 - 7}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrackerEffects, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

// A note keeps the vibrato where it stood when E4x has bit 2 (E44), and
// starts it over otherwise (E40).
TEST(TrackerEffectsTest, WaveformPositionAtANewNoteFollowsE4x) {
  for (const auto& [wave, kept] : {std::pair{0x40, false}, std::pair{0x44, true}}) {
    ModuleBuilder module = OneSample();
    module.Note(0, 0, 0, {1, kC2, 0xE, static_cast<uint8_t>(wave)});
    module.Note(0, 1, 0, {0, 0, 0x4, 0x84});
    module.Note(0, 2, 0, {1, kC2, 0x0, 0x00});
    const std::vector<Tick> ticks = Play(module.Bytes(), 13);
    EXPECT_EQ(ticks[12].state.Channels[0].VibratoPosition, kept ? 5 * 32 : 0) << std::hex << wave;
  }
}

// 8xx and E8x place the voice at the nearest of the card's 16 positions.
TEST(TrackerEffectsTest, PanningMovesTheVoice) {
  struct PanCase {
    uint8_t effect, parameter, position;
  };
  for (const PanCase& c : {PanCase{0x8, 0x00, 0}, PanCase{0x8, 0xFF, 15}, PanCase{0x8, 0x80, 8}, PanCase{0x8, 0x40, 4},
                           PanCase{0xE, 0x84, 4}, PanCase{0xE, 0x8F, 15}}) {
    ModuleBuilder module = OneSample();
    module.Note(0, 0, 0, {1, kC2, c.effect, c.parameter});
    const std::vector<Tick> ticks = Play(module.Bytes(), 3);
    EXPECT_EQ(ticks[1].pan0, c.position) << int(c.effect) << " " << int(c.parameter);
  }
}

// The classic order: left, right, right, left, and again for 8 channels.
TEST(TrackerEffectsTest, ChannelsStartInTheTrackersPanOrder) {
  ModuleBuilder module("8CHN", 8);
  module.Sample(1, {.words = 4000});
  auto machine = ModuleMachine({}, ReplayMode::kTracker);
  ASSERT_EQ(machine->LoadModule(module.Bytes()), kLoaded);
  const uint8_t expected[] = {0, 15, 15, 0, 0, 15, 15, 0};
  int ticks = 0;
  machine->Play([&](const PlayerState&) { return ++ticks < 2; }, 1000);
  for (uint8_t v = 0; v < 8; ++v) EXPECT_EQ(machine->Card().VoiceAt(v).Pan(), expected[v]) << int(v);
}

// At 97 BPM a tick lasts 2.5 / 97 s: 2000 ticks take 51.546 s, to the timer
// period (1193 / 1193182 s), where whole ticks a second (38) would give 52.6 s.
TEST(TrackerEffectsTest, TicksLastExactlyTwoAndAHalfSecondsOverTheTempo) {
  for (const uint8_t tempo : {97, 125, 127, 255}) {
    ModuleBuilder module = OneSample();
    module.Note(0, 0, 0, {1, kC2, 0xF, tempo});
    module.Note(0, 0, 1, {0, 0, 0xF, 0x01});
    const std::vector<Tick> ticks = Play(module.Bytes(), 2001);
    const double seconds = (ticks[2000].state.InterruptCount - ticks[0].state.InterruptCount) * 1193.0 / 1193182.0;
    // Each end of the span falls on a period: two periods either way at most.
    EXPECT_NEAR(seconds, 2000 * 2.5 / tempo, 2 * 1193.0 / 1193182.0) << int(tempo);
  }
}

// An hour of ticks at 127 BPM comes out within a period of the exact time.
TEST(TrackerEffectsTest, TempoDoesNotDriftOverAnHour) {
  const uint64_t periods = 3600ull * 1193182 / 1193;
  const uint64_t ticks = periods * TrackerTempoIncrement[127] >> 32;
  const double exact = 3600.0 * 127 / 2.5 * (3600ull * 1193182 / 1193) * 1193.0 / 1193182.0 / 3600.0;
  EXPECT_NEAR(static_cast<double>(ticks), exact, 1.0);
}

// The card's volume for 0..64 is in proportion: volume 2 is 30.1 dB below 64
// (2 / 64), and 64 at full scale is the card's loudest entry of the table.
TEST(TrackerEffectsTest, VolumeIsLinear) {
  auto gain = [](uint16_t value) {
    const uint16_t v = value >> 4;
    return (256.0 + (v & 0xFF)) * std::pow(2.0, v >> 8) / (1 << 24);
  };
  EXPECT_EQ(TrackerVolume(64, 64), VolumeTable[63]);
  for (uint16_t volume = 1; volume <= 64; ++volume)
    EXPECT_NEAR(20 * std::log10(gain(TrackerVolume(volume, 64)) / gain(VolumeTable[63])),
                20 * std::log10(volume / 64.0), 0.03)
        << volume;
  EXPECT_EQ(TrackerVolume(0, 64), VolumeTable[0]);
}

// M!K! is M.K. in the tracker replay; the seed one reads it as 15 samples.
TEST(TrackerEffectsTest, ManyPatternsSignature) {
  ModuleBuilder module("M!K!");
  module.Sample(20, {.words = 100});
  for (const auto& [mode, samples] : {std::pair{ReplayMode::kTracker, 31}, std::pair{ReplayMode::kSeed, 0}}) {
    auto machine = ModuleMachine({}, mode);
    const uint16_t status = machine->LoadModule(module.Bytes());
    if (samples == 31) {
      ASSERT_EQ(status, kLoaded);
      EXPECT_EQ(machine->State().HeaderHas31Samples, 1);
      EXPECT_EQ(machine->State().Samples.Length[19], 200);
    } else {
      EXPECT_EQ(machine->State().HeaderHas31Samples, 0);
    }
  }
}

// The listener's separation: 0 % makes both sides one, 100 % and 0 dB leaves
// the card's frames as they are, and +6.02 dB doubles them.
TEST(TrackerOutputTest, StereoSeparationAndGain) {
  const std::vector<gf1::StereoFrame> card = {{1000, -3000}, {-20000, 4000}, {0, 16000}, {12, 12}};
  auto mixed = [&](int percent, double db) {
    std::vector<gf1::StereoFrame> frames = card;
    StereoMix(percent, db).Apply(frames.data(), frames.size());
    return frames;
  };
  for (const gf1::StereoFrame& f : mixed(0, 0)) EXPECT_EQ(f.left, f.right);
  EXPECT_EQ(mixed(0, 0)[0].left, -1000);  // the two sides' mean
  EXPECT_TRUE(StereoMix(100, 0).PassesThrough());
  EXPECT_EQ(mixed(100, 0), card);
  EXPECT_EQ(mixed(100, 20 * std::log10(2.0))[1], (gf1::StereoFrame{-32768, 8000}));  // clipped at full scale
  EXPECT_EQ(mixed(50, 0)[0], (gf1::StereoFrame{0, -2000}));  // mean -1000, half the side of 2000
  // +24 dB, the most modplay takes: full scale times the factor passes 32
  // bits, and still clips.
  for (const int percent : {0, 100}) {
    gf1::StereoFrame loud[2] = {{32767, 32767}, {-32768, -32768}};
    StereoMix(percent, 24).Apply(loud, 2);
    EXPECT_EQ(loud[0], (gf1::StereoFrame{32767, 32767})) << percent;
    EXPECT_EQ(loud[1], (gf1::StereoFrame{-32768, -32768})) << percent;
  }
}

// The card's frames of a module in the tracker replay.
std::vector<gf1::StereoFrame> Render(const ModuleBuilder& module, int ticks) {
  std::vector<gf1::StereoFrame> frames;
  auto machine =
      ModuleMachine([&](const gf1::StereoFrame* f, size_t count) { frames.insert(frames.end(), f, f + count); },
                    ReplayMode::kTracker);
  EXPECT_EQ(machine->LoadModule(module.Bytes()), kLoaded);
  int n = 0;
  machine->Play([&](const PlayerState&) { return ++n < ticks; }, 100000);
  return frames;
}

// The loudest of each side from the second tick on, when the voices have
// taken their pans.
std::pair<int32_t, int32_t> Peaks(const std::vector<gf1::StereoFrame>& frames) {
  int32_t left = 0, right = 0;
  for (size_t i = frames.size() / 10; i < frames.size(); ++i) {
    left = std::max<int32_t>(left, std::abs(frames[i].left));
    right = std::max<int32_t>(right, std::abs(frames[i].right));
  }
  return {left, right};
}

// At 100 % the first channel is heard on the left alone, the second on the
// right alone (the card's positions 0 and 15): the other side has only what
// the idle voices hold at the card's quietest step, as with no note at all.
TEST(TrackerOutputTest, HardPansAtFullSeparation) {
  const auto [idle_left, idle_right] = Peaks(Render(OneSample(), 20));
  for (int channel : {0, 1}) {
    ModuleBuilder module = OneSample();
    module.Note(0, 0, channel, {1, kC2, 0xC, 0x40});
    const auto [left, right] = Peaks(Render(module, 20));
    EXPECT_GT(channel == 0 ? left : right, 1000) << channel;
    EXPECT_LE(channel == 0 ? right : left, channel == 0 ? idle_right : idle_left) << channel;
  }
}

// The meters show what each voice makes: volume 16 is 12 dB below volume 64,
// and a channel that plays nothing is silent.
TEST(TrackerOutputTest, MetersShowEachVoicesOutput) {
  ModuleBuilder module = OneSample();
  module.Note(0, 0, 0, {1, kC2, 0xC, 0x40});
  module.Note(0, 0, 1, {1, kC2, 0xC, 0x10});
  auto machine = ModuleMachine({}, ReplayMode::kTracker);
  ASSERT_EQ(machine->LoadModule(module.Bytes()), kLoaded);
  machine->MeterVoices(true);
  int n = 0;
  machine->Play([&](const PlayerState&) { return ++n < 20; }, 100000);
  const double loud = machine->TakeVoicePeakDb(0), quiet = machine->TakeVoicePeakDb(1);
  EXPECT_NEAR(loud - quiet, 20 * std::log10(4.0), 0.5);
  EXPECT_LT(loud, 0);
  EXPECT_GT(loud, -30);
  // The card's quietest step holds a stopped voice's point 90 dB down.
  EXPECT_LT(machine->TakeVoicePeakDb(2), -80);
  EXPECT_EQ(machine->TakeVoicePeakDb(0), -96);  // taken: it starts over
}

// The four-at-a-time path gives the plain loop's bits, full-scale frames and
// a count that leaves a remainder included.
TEST(TrackerOutputTest, StereoMixFastPathIsThePlainLoop) {
  std::vector<gf1::StereoFrame> card = {
      {INT16_MIN, INT16_MIN}, {INT16_MAX, INT16_MAX}, {INT16_MIN, INT16_MAX}, {INT16_MAX, INT16_MIN}, {0, 0}, {-1, 1}};
  uint32_t seed = 12345;
  while (card.size() < 1031) {
    seed = seed * 1664525 + 1013904223;
    card.push_back({static_cast<int16_t>(seed >> 16), static_cast<int16_t>(seed)});
  }
  for (const auto& [percent, db] : {std::pair{0, 0.0}, std::pair{70, 0.0}, std::pair{35, -12.5}, std::pair{100, 5.9},
                                    std::pair{70, 6.0}, std::pair{0, 24.0}}) {
    const StereoMix mix(percent, db);
    std::vector<gf1::StereoFrame> fast = card, plain = card;
    mix.Apply(fast.data(), fast.size());
    mix.ApplyPlain(plain.data(), plain.size());
    EXPECT_EQ(fast, plain) << percent << " % " << db << " dB";
  }
}

}  // namespace
}  // namespace mireldan
