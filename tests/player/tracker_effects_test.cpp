// The tracker replay, effect by effect, over small modules built here. The
// expected values are the classic trackers' arithmetic, worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/module_check.h"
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
// 1 where the tick (re)starts the sample on channel 0.
uint16_t Starts(const Tick& t) { return t.state.Channels[0].VoiceAction == VoiceActionCode::kStartNote; }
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
    // 012 on B-3 in a ProTracker file: one step past the table is the 0 that
    // closes ProTracker's row (silence), two steps its first note, C-1.
    {"ArpeggioPastTheTableInProTrackersTable",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, 113, 0x0, 0x12});
     },
     6,
     PeriodAmong({113, 856}),
     {113, 0, 856, 113, 0, 856}},
    // ED3 at speed 3 never comes within its row: the next row, without a
    // note, takes the delayed note's pitch (G-2) at its first tick, and the
    // sample playing goes on; ED2 starts the note at tick 2.
    {"NoteDelayPastTheSpeedComesWithTheNextRow",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xF, 0x03});
       m.Note(0, 1, 0, {0, kG2, 0xE, 0xD3});
     },
     9,
     Period,
     {kC2, kC2, kC2, kC2, kC2, kC2, kG2, kG2, kG2}},
    {"NoteDelayPastTheSpeedStartsNothing",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xF, 0x03});
       m.Note(0, 1, 0, {0, kG2, 0xE, 0xD3});
     },
     9,
     Starts,
     {1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"NoteDelayWithinTheSpeed",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xF, 0x03});
       m.Note(0, 1, 0, {0, kG2, 0xE, 0xD2});
     },
     9,
     Starts,
     {1, 0, 0, 0, 0, 1, 0, 0, 0}},
    // E93 counts the row's ticks from 0: the note starts at tick 0 and again
    // at 3. On a row without a note it restarts the sample at 0 as well. In a
    // row held by EE1 the count starts over: the repeat's tick 0 is the
    // note's own row again (no restart), its tick 3 restarts.
    {"RetriggerCountsTicksFromTheRow",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, kC2, 0xE, 0x93});
       m.Note(0, 0, 1, {0, 0, 0xE, 0xE1});
       m.Note(0, 1, 0, {0, 0, 0xE, 0x93});
     },
     18,
     Starts,
     {1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}},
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
// 8xx runs 00..FF, unless every 8xx of the module lies in 00..80 (or is A4):
// then 80 is right and A4 the centre, as the trackers that write them mean.
TEST(TrackerEffectsTest, PanningMovesTheVoice) {
  struct PanCase {
    uint8_t effect, parameter;
    uint8_t elsewhere;  // another 8xx of the module, on a later row; 0 for none
    uint8_t position;
  };
  for (const PanCase& c : {PanCase{0x8, 0x00, 0xFF, 0}, PanCase{0x8, 0xFF, 0, 15}, PanCase{0x8, 0x80, 0xFF, 8},
                           PanCase{0x8, 0x40, 0xC0, 4}, PanCase{0xE, 0x84, 0, 4}, PanCase{0xE, 0x8F, 0, 15},
                           PanCase{0x8, 0x80, 0, 15}, PanCase{0x8, 0x40, 0, 8}, PanCase{0x8, 0x20, 0x10, 4},
                           PanCase{0x8, 0x00, 0x80, 0}, PanCase{0x8, 0xA4, 0x80, 8}, PanCase{0x8, 0xA4, 0xA5, 10}}) {
    ModuleBuilder module = OneSample();
    module.Note(0, 0, 0, {1, kC2, c.effect, c.parameter});
    if (c.elsewhere) module.Note(0, 10, 1, {0, 0, 0x8, c.elsewhere});
    const std::vector<Tick> ticks = Play(module.Bytes(), 3);
    EXPECT_EQ(ticks[1].pan0, c.position) << int(c.effect) << " " << int(c.parameter) << " " << int(c.elsewhere);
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
// The tick that reads the Fxx still lasts as the tempo before (125: 20 ms):
// ProTracker's timer takes a new rate when its running count ends.
TEST(TrackerEffectsTest, TicksLastExactlyTwoAndAHalfSecondsOverTheTempo) {
  constexpr double kPeriodS = 1193.0 / 1193182.0;
  for (const uint8_t tempo : {97, 125, 127, 255}) {
    ModuleBuilder module = OneSample();
    module.Note(0, 0, 0, {1, kC2, 0xF, tempo});
    module.Note(0, 0, 1, {0, 0, 0xF, 0x01});
    const std::vector<Tick> ticks = Play(module.Bytes(), 2002);
    const double first = (ticks[1].state.InterruptCount - ticks[0].state.InterruptCount) * kPeriodS;
    EXPECT_NEAR(first, 2.5 / 125, 2 * kPeriodS) << int(tempo);
    const double seconds = (ticks[2001].state.InterruptCount - ticks[1].state.InterruptCount) * kPeriodS;
    // Each end of the span falls on a period: two periods either way at most.
    EXPECT_NEAR(seconds, 2000 * 2.5 / tempo, 2 * kPeriodS) << int(tempo);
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
// (2 / 64); 64 at full scale is 5 dB above the seed's loudest entry, and
// volume 0 is the card's silence (gain 0), not its quietest step (-67 dB).
TEST(TrackerEffectsTest, VolumeIsLinear) {
  auto gain = [](uint16_t value) {
    const uint16_t v = value >> 4;
    return v == 0 ? 0.0 : (256.0 + (v & 0xFF)) * std::pow(2.0, v >> 8) / (1 << 24);
  };
  EXPECT_NEAR(20 * std::log10(gain(TrackerVolume(64, 64)) / gain(VolumeTable[63])), 5.0, 0.01);
  for (uint16_t volume = 1; volume <= 64; ++volume)
    EXPECT_NEAR(20 * std::log10(gain(TrackerVolume(volume, 64)) / gain(TrackerVolume(64, 64))),
                20 * std::log10(volume / 64.0), 0.03)
        << volume;
  EXPECT_EQ(gain(TrackerVolume(0, 64)), 0.0);
}

// What the patterns show decides whose rules apply: ProTracker's for four
// channels under M.K. or M!K! with every note in its table's 108..907.
TEST(TrackerEffectsTest, ProTrackerFileByWhatThePatternsShow) {
  struct FileCase {
    const char* signature;
    int channels;
    uint16_t period;
    uint8_t protracker;
  };
  for (const FileCase& c : {FileCase{"M.K.", 4, 856, 1}, FileCase{"M!K!", 4, 108, 1}, FileCase{"M.K.", 4, 907, 1},
                            FileCase{"M.K.", 4, 107, 0}, FileCase{"M.K.", 4, 1712, 0}, FileCase{"FLT4", 4, 428, 0},
                            FileCase{"6CHN", 6, 428, 0}, FileCase{"8CHN", 8, 428, 0}}) {
    ModuleBuilder module(c.signature, c.channels);
    module.Sample(1, {.words = 100});
    module.Note(0, 0, 0, {1, 428});
    module.Note(0, 5, 1, {1, c.period});
    auto machine = ModuleMachine({}, ReplayMode::kTracker);
    ASSERT_EQ(machine->LoadModule(module.Bytes()), kLoaded);
    EXPECT_EQ(machine->State().ProTrackerFile, c.protracker) << c.signature << " " << c.period;
  }
}

// Past B-3 the PC trackers' arpeggio plays B-3 once more, then comes back
// from the row's second note; ProTracker's is in the case table above.
TEST(TrackerEffectsTest, ArpeggioPastTheTableInThePcTrackers) {
  ModuleBuilder module("6CHN", 6);
  module.Sample(1, {.words = 4000, .volume = 64, .loop_start = 0, .loop_length = 4000});
  module.Note(0, 0, 0, {1, 113, 0x0, 0x12});
  const std::vector<Tick> ticks = Play(module.Bytes(), 3);
  std::vector<uint16_t> heard;
  for (const Tick& t : ticks) heard.push_back(HeardPeriodOf(t, {113, 808}));
  EXPECT_EQ(heard, (std::vector<uint16_t>{113, 113, 808}));
}

// Notes above B-3 in the PC trackers' files play at their own period, down
// to 14, moved by the finetune as B-3 is (+4: 113 to 110); in ProTracker's a
// note is one of its table's.
TEST(TrackerEffectsTest, HighOctavesOfThePcTrackers) {
  struct OctaveCase {
    const char* signature;
    int channels;
    uint16_t period;
    uint8_t finetune;
    uint16_t heard;
  };
  for (const OctaveCase& c :
       {OctaveCase{"6CHN", 6, 80, 0, 80}, OctaveCase{"8CHN", 8, 28, 0, 28}, OctaveCase{"M.K.", 4, 60, 0, 60},
        OctaveCase{"6CHN", 6, 60, 4, 58}, OctaveCase{"6CHN", 6, 10, 0, 14}, OctaveCase{"M.K.", 4, 113, 4, 110}}) {
    ModuleBuilder module(c.signature, c.channels);
    module.Sample(1, {.words = 4000, .finetune = c.finetune, .volume = 64, .loop_start = 0, .loop_length = 4000});
    module.Note(0, 0, 0, {1, c.period});
    const std::vector<Tick> ticks = Play(module.Bytes(), 1);
    EXPECT_EQ(ticks[0].state.Channels[0].Period, c.heard) << c.signature << " " << c.period;
    EXPECT_EQ(ticks[0].state.Channels[0].Frequency, TrackerFrequencyForPeriod(c.heard)) << c.period;
  }
}

// The card plays a period at the Amiga's PAL pitch, 3546894.6 Hz / period
// bytes a second: over ProTracker's table the median error is within half
// a cent and each note within half a step of the card's 1/512 of a byte a
// frame, at 30870 Hz with the reset's 20 voices and at 617400 Hz over the
// voices a wider song makes the card run.
TEST(TrackerEffectsTest, PitchIsTheAmigasToTheCardsStep) {
  struct Width {
    const char* signature;
    int channels;
    double card_rate_hz;
  };
  for (const Width& w : {Width{"M.K.", 4, 30870}, Width{"9CHN", 9, 617400 / 21.0}, Width{"16CH", 16, 617400 / 28.0},
                         Width{"32CH", 32, 617400 / 32.0}}) {
    SCOPED_TRACE(w.signature);
    ModuleBuilder module(w.signature, w.channels);
    module.Sample(1, {.words = 4000, .volume = 64, .loop_start = 0, .loop_length = 4000}).Note(0, 0, 0, {1, kC2});
    auto machine = ModuleMachine({}, ReplayMode::kTracker);
    ASSERT_EQ(machine->LoadModule(module.Bytes()), kLoaded);
    const FrequencyTable& table = machine->State().Frequencies;
    std::vector<double> cents;
    for (const auto& row : TrackerPeriodTable)
      for (const uint16_t p : row) {
        const double step = table[p] >> 1;
        const double heard_hz = step / 512 * w.card_rate_hz, wanted_hz = 3546894.6 / p;
        cents.push_back(1200 * std::log2(heard_hz / wanted_hz));
        EXPECT_LE(std::abs(heard_hz - wanted_hz), 0.5 / 512 * w.card_rate_hz + 1e-9) << p;
      }
    std::sort(cents.begin(), cents.end());
    EXPECT_NEAR(cents[cents.size() / 2], 0, 0.5);
  }
}

// Samples play whole in the tracker replay, up to the format's 131070 bytes,
// their loops too; the seed replay keeps the 16-bit columns' 65534. Behind a
// sample the tracker replay puts a 0, which a voice at its end holds.
TEST(TrackerEffectsTest, WholeSamples) {
  struct WholeCase {
    ReplayMode mode;
    uint32_t kept;
  };
  for (const WholeCase& c : {WholeCase{ReplayMode::kTracker, 131056}, WholeCase{ReplayMode::kSeed, 65534}}) {
    ModuleBuilder module;
    module.Sample(1, {.words = 65528, .volume = 64, .loop_start = 50000, .loop_length = 10000});
    module.Sample(2, {.words = 60000});
    module.Note(0, 0, 0, {1, kC2}).Note(0, 0, 1, {2, kC2});
    auto machine = ModuleMachine({}, c.mode);
    ASSERT_EQ(machine->LoadModule(module.Bytes()), kLoaded);
    const PlayerState& state = machine->State();
    EXPECT_EQ(state.LongSamples.Length[0], c.kept);
    EXPECT_EQ(state.LongSamples.Length[1], std::min<uint32_t>(120000, c.kept));
    EXPECT_EQ(state.Samples.Length[0], 65534u);
    EXPECT_EQ(state.Samples.Address[1], c.kept + 1);
    const gf1::SampleMemory& memory = machine->Card().Memory();
    EXPECT_EQ(memory.Peek(c.kept - 1), ModuleBuilder::SampleByte(1, c.kept - 1));
    EXPECT_EQ(SamplesCutLine(ReadModuleHeader(module.Bytes(), c.mode), state),
              c.mode == ReplayMode::kSeed ? "samples cut: 1 to 65534 bytes, 2 to 65534 bytes" : "");
    if (c.mode == ReplayMode::kSeed) continue;
    EXPECT_EQ(memory.Peek(c.kept), 0);
    int ticks = 0;
    machine->Play([&](const PlayerState&) { return ++ticks < 2; }, 1000);
    // Loop from 100000 to 120000 bytes; the one-shot's end at its length.
    EXPECT_EQ(machine->Card().VoiceAt(0).LoopStart() >> 9, 100000u);
    EXPECT_EQ(machine->Card().VoiceAt(0).End() >> 9, 120000u);
    EXPECT_EQ(machine->Card().VoiceAt(1).End() >> 9, c.kept + 1 + 120000);
  }
}

// 9xx in ProTracker's files moves the sample's start: a note with 9xx starts
// at the start so far plus the offset and leaves the start moved twice as
// far; 9xx without a note moves it once; a sample number puts it back. The PC
// trackers start the row's note at the offset, nothing more.
TEST(TrackerEffectsTest, SampleOffsetTwiceInProTrackersFiles) {
  struct OffsetCase {
    const char* signature;
    int channels;
    std::vector<uint32_t> starts;  // at each row tick, speed 1
  };
  for (const OffsetCase& c : {OffsetCase{"M.K.", 4, {0xB00, 0x1600, 0x1600, 0x2100, 0x2100, 0x200}},
                              OffsetCase{"6CHN", 6, {0xB00, 0, 0, 0, 0, 0}}}) {
    ModuleBuilder module(c.signature, c.channels);
    module.Sample(1, {.words = 10000, .volume = 64, .loop_start = 0, .loop_length = 10000});
    module.Note(0, 0, 0, {1, kC2, 0x9, 0x0B}).Note(0, 0, 1, {0, 0, 0xF, 0x01});
    module.Note(0, 1, 0, {0, kC2});
    module.Note(0, 2, 0, {0, 0, 0x9, 0x00});
    module.Note(0, 3, 0, {0, kC2});
    module.Note(0, 4, 0, {1, 0, 0x9, 0x02});
    module.Note(0, 5, 0, {0, kC2});
    const std::vector<Tick> ticks = Play(module.Bytes(), 6);
    std::vector<uint32_t> starts;
    for (const Tick& t : ticks) starts.push_back(t.state.Tracker[0].Offset);
    EXPECT_EQ(starts, c.starts) << c.signature;
  }
}

// ProTracker's sample swap, on voice 0 as the card has it after each tick:
// a sample named without a note plays once the sample playing reaches its
// end (or its loop's), from the new loop; a new sample without a loop ends
// the playing there; with nothing playing the new loop starts at once.
struct VoiceAtTick {
  uint32_t loop_start, end, position;  // card addresses
  bool halted;
  uint16_t volume;
};
struct SwapCase {
  const char* name;
  std::function<void(ModuleBuilder&)> notes;
  size_t ticks;
  // Given the voice after each tick and the samples' card addresses.
  std::function<void(const std::vector<VoiceAtTick>&, const SampleTable&)> check;
};

class SampleSwap : public testing::TestWithParam<SwapCase> {};

TEST_P(SampleSwap, AsProTrackerDoes) {
  const SwapCase& c = GetParam();
  // 1: a loop over all its 2000 bytes; 2: 1200 bytes, looped from 200 to
  // 1000, volume 16; 3: empty; 4: 2000 bytes once.
  ModuleBuilder module;
  module.Sample(1, {.words = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  module.Sample(2, {.words = 600, .volume = 16, .loop_start = 100, .loop_length = 400});
  module.Sample(4, {.words = 1000, .volume = 64, .loop_start = 0, .loop_length = 1});
  c.notes(module);
  auto machine = ModuleMachine({}, ReplayMode::kTracker);
  ASSERT_EQ(machine->LoadModule(module.Bytes()), kLoaded);
  ASSERT_EQ(machine->State().ProTrackerFile, 1);
  std::vector<VoiceAtTick> voice;
  // The voice as the tick before left it: looked at from the next tick on,
  // when its phases have run.
  machine->Play(
      [&](const PlayerState& state) {
        const gf1::Voice& v = machine->Card().VoiceAt(0);
        voice.push_back(
            {v.LoopStart() >> 9, v.End() >> 9, v.Position() >> 9, gf1::Halted(v.Control()), state.Channels[0].Volume});
        return voice.size() < c.ticks;
      },
      c.ticks * 200);
  ASSERT_EQ(voice.size(), c.ticks);
  c.check(voice, machine->State().Samples);
}

// At 428 a 2000-byte sample lasts 2000 / 8287 s: about 12 ticks.
const SwapCase kSwapCases[] = {
    {"ToALoopedSampleAtTheLoopsEnd",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, 428}).Note(0, 1, 0, {2, 0});
     },
     30,
     [](const std::vector<VoiceAtTick>& v, const SampleTable& s) {
       EXPECT_EQ(v[7].volume, 16) << "the new volume at once";
       EXPECT_EQ(v[7].loop_start, s.Address[1] + 200);
       EXPECT_EQ(v[7].end, s.Address[0] + 2000) << "the old loop plays to its end";
       EXPECT_GE(v[7].position, s.Address[0]);
       EXPECT_LT(v[7].position, s.Address[0] + 2000);
       EXPECT_EQ(v[29].end, s.Address[1] + 1000);
       EXPECT_GE(v[29].position, s.Address[1] + 200);
       EXPECT_LT(v[29].position, s.Address[1] + 1000);
       EXPECT_FALSE(v[29].halted);
     }},
    {"ToASampleWithoutALoopEndsThePlaying",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, 428}).Note(0, 1, 0, {4, 0});
     },
     30,
     [](const std::vector<VoiceAtTick>& v, const SampleTable& s) {
       EXPECT_FALSE(v[7].halted);
       EXPECT_TRUE(v[29].halted);
       EXPECT_EQ(v[29].position, s.Address[0] + 2000) << "stopped at the old sample's end";
     }},
    {"AfterAOneShotHasStoppedTheNewLoopStartsAtOnce",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {4, 428}).Note(0, 3, 0, {2, 0});
     },
     21,
     [](const std::vector<VoiceAtTick>& v, const SampleTable& s) {
       EXPECT_TRUE(v[18].halted);
       EXPECT_FALSE(v[20].halted);
       EXPECT_GE(v[20].position, s.Address[1] + 200);
       EXPECT_LT(v[20].position, s.Address[1] + 1000);
     }},
    {"FromAnEmptySlotBackToARealOne",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, 428}).Note(0, 1, 0, {3, 0}).Note(0, 3, 0, {2, 0});
     },
     21,
     [](const std::vector<VoiceAtTick>& v, const SampleTable& s) {
       EXPECT_TRUE(v[18].halted) << "the empty slot ends the playing at the loop's end";
       EXPECT_FALSE(v[20].halted);
       EXPECT_GE(v[20].position, s.Address[1] + 200);
       EXPECT_LT(v[20].position, s.Address[1] + 1000);
     }},
    {"RetriggerBesideALoneSampleSwapsAtOnce",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, 428}).Note(0, 1, 0, {2, 0, 0xE, 0x93});
     },
     8,
     [](const std::vector<VoiceAtTick>& v, const SampleTable& s) {
       EXPECT_GE(v[7].position, s.Address[1]);
       EXPECT_LT(v[7].position, s.Address[1] + 200);
       EXPECT_EQ(v[7].end, s.Address[1] + 1000);
     }},
    {"TonePortamentoWithAnotherSample",
     [](ModuleBuilder& m) {
       m.Note(0, 0, 0, {1, 428}).Note(0, 1, 0, {2, 214, 0x3, 0x08});
     },
     30,
     [](const std::vector<VoiceAtTick>& v, const SampleTable& s) {
       EXPECT_EQ(v[7].volume, 16);
       EXPECT_EQ(v[7].loop_start, s.Address[1] + 200);
       EXPECT_LT(v[7].position, s.Address[0] + 2000) << "no restart";
       EXPECT_EQ(v[29].end, s.Address[1] + 1000);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SampleSwap, testing::ValuesIn(kSwapCases),
                         [](const testing::TestParamInfo<SwapCase>& c) { return std::string(c.param.name); });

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
    EXPECT_EQ(CountClipped(loud, 2), 4u) << "every sample at full scale counts";
  }
  const gf1::StereoFrame below[2] = {{32766, -32767}, {0, 1}};
  EXPECT_EQ(CountClipped(below, 2), 0u);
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
