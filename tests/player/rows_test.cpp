#include "player/rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/card_tables.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

// The player's state over a pattern block of its own, with samples 1 and 2
// in the table: 1 of 1000 bytes looped from 100 for 400, finetune -1 and
// volume 64; 2 of 600 bytes, not looped, finetune 0 and volume 20.
struct Rows {
  explicit Rows(uint16_t channels = 4, int patterns = 4) : block(size_t(patterns) * 256 * channels) {
    state.ChannelCount = channels;
    state.PatternBlock = block.data();
    state.PatternBlockBytes = static_cast<uint32_t>(block.size());
    state.SongLength = static_cast<uint8_t>(patterns);
    for (int n = 0; n < patterns; ++n) state.OrderTable[n] = static_cast<uint8_t>(n);
    state.RowIndex = kRowsPerPattern;
    ComputeFrequencyTable(state.Frequencies);
    SampleTable& s = state.Samples;
    s.Address[0] = 5000, s.Length[0] = 1000, s.Finetune[0] = 15, s.Volume[0] = 64, s.LoopStart[0] = 100,
    s.LoopLength[0] = 400;
    s.Address[1] = 7000, s.Length[1] = 600, s.Finetune[1] = 0, s.Volume[1] = 20, s.LoopStart[1] = 0,
    s.LoopLength[1] = 2;
  }
  void Put(int pattern, int row, int channel, NoteSpec note) {
    uint8_t* at = block.data() + (size_t(pattern) * 64 + row) * 4 * state.ChannelCount + 4 * channel;
    at[0] = static_cast<uint8_t>((note.sample & 0xF0) | (note.period >> 8 & 0x0F));
    at[1] = static_cast<uint8_t>(note.period);
    at[2] = static_cast<uint8_t>((note.sample & 0x0F) << 4 | (note.effect & 0x0F));
    at[3] = note.parameter;
  }
  ChannelRecord& channel(int i) { return state.Channels[i]; }

  std::vector<uint8_t> block;
  PlayerState state;
};

TEST(RowsTest, ANamedSampleIsTakenOver) {
  struct Case {
    uint8_t sample;
    uint16_t Volume, SampleEnd, LoopStart, LoopLength, VoiceControl, FinetuneRow;
    uint32_t SampleStart;
  };
  const Case cases[] = {
      {1, 63, 500, 100, 400, 8, 15, 5000},  // volume 64 plays as 63; the loop ends the sample
      {2, 20, 600, 0, 2, 0, 0, 7000},       // loop length 2: once to its length
  };
  for (const Case& c : cases) {
    Rows rows;
    rows.channel(0).Period = 300, rows.channel(0).Frequency = 99, rows.channel(0).SampleNumber = 2;
    rows.Put(0, 0, 0, {c.sample, 0, 0, 0});
    ProcessRow(rows.state);
    const ChannelRecord& ch = rows.channel(0);
    EXPECT_EQ(ch.Volume, c.Volume);
    EXPECT_EQ(ch.SampleEnd, c.SampleEnd);
    EXPECT_EQ(ch.LoopStart, c.LoopStart);
    EXPECT_EQ(ch.LoopLength, c.LoopLength);
    EXPECT_EQ(ch.VoiceControl, c.VoiceControl);
    EXPECT_EQ(ch.FinetuneRow, c.FinetuneRow);
    EXPECT_EQ(ch.SampleStart, c.SampleStart);
    EXPECT_EQ(ch.SampleNumber, c.sample);
    EXPECT_EQ(ch.PreviousSampleNumber, 2);
    // No note: the voice only changes sample, pitch stays.
    EXPECT_EQ(ch.VoiceAction, VoiceActionCode::kSampleChanged);
    EXPECT_EQ(ch.Period, 300);
    EXPECT_EQ(ch.Frequency, 99);
  }
}

TEST(RowsTest, NotesTakeTheFinetuneOfTheChannelsSample) {
  struct Case {
    uint8_t sample;  // 0: none named, sample 1 is in the channel already
    uint16_t period, TargetPeriod;
  };
  const Case cases[] = {
      {2, 428, 428},  // finetune 0
      {1, 113, 114},  // finetune -1, highest note
      {0, 113, 114},  // the finetune of the sample last named
      {1, 856, 862},
      {2, 500, 508},  // between notes: the lower of the two pitches
      // Past the index table's end: below the lowest note, so the lowest note.
      {2, 900, 856},
      {2, 4095, 856},
  };
  for (const Case& c : cases) {
    Rows rows;
    rows.channel(0).FinetuneRow = 15;
    rows.Put(0, 0, 0, {c.sample, c.period, 0, 0});
    ProcessRow(rows.state);
    const ChannelRecord& ch = rows.channel(0);
    EXPECT_EQ(ch.TargetPeriod, c.TargetPeriod) << c.period;
    EXPECT_EQ(ch.Period, c.TargetPeriod) << c.period;
    EXPECT_EQ(ch.Frequency, FrequencyForPeriod(c.TargetPeriod)) << c.period;
    EXPECT_EQ(ch.VoiceAction, VoiceActionCode::kStartNote) << c.period;
  }
}

TEST(RowsTest, TonePortamentoAndNoteDelayHoldTheNoteBack) {
  struct Case {
    uint8_t effect, parameter;
    VoiceActionCode VoiceAction;
    uint16_t Period, VolumeLevel;
  };
  const Case cases[] = {
      {0x3, 0x10, VoiceActionCode::kSampleChanged, 300, 20}, {0x5, 0x01, VoiceActionCode::kSampleChanged, 300, 20},
      {0xE, 0xD3, VoiceActionCode::kNothing, 300, 0},  // even though it named a sample
      {0xE, 0xD0, VoiceActionCode::kStartNote, 428, 0},      {0xE, 0xC3, VoiceActionCode::kStartNote, 428, 0},
  };
  for (const Case& c : cases) {
    Rows rows;
    rows.channel(0).Period = 300, rows.channel(0).VibratoPosition = 9;
    rows.Put(0, 0, 0, {2, 428, c.effect, c.parameter});
    ProcessRow(rows.state);
    const ChannelRecord& ch = rows.channel(0);
    EXPECT_EQ(ch.TargetPeriod, 428);
    EXPECT_EQ(ch.VoiceAction, c.VoiceAction) << int(c.effect);
    EXPECT_EQ(ch.Period, c.Period) << int(c.effect);
    EXPECT_EQ(ch.VolumeLevel, c.VolumeLevel) << int(c.effect);
    EXPECT_EQ(ch.VibratoPosition, c.VoiceAction == VoiceActionCode::kStartNote ? 0 : 9) << int(c.effect);
    EXPECT_EQ(ch.EffectNumber, c.effect);
    EXPECT_EQ(ch.EffectParameter, c.parameter);
  }
}

TEST(RowsTest, ToneOnAMutedChannelLeavesItsLevel) {
  Rows rows;
  rows.state.ChannelMask = 0xFE;
  rows.Put(0, 0, 0, {2, 428, 0x3, 0x10});
  rows.Put(0, 0, 1, {2, 428, 0x3, 0x10});
  ProcessRow(rows.state);
  EXPECT_EQ(rows.channel(0).VolumeLevel, 0);
  EXPECT_EQ(rows.channel(1).VolumeLevel, 20);
}

TEST(RowsTest, EffectsFrom7OnTakeBackTheFrequencyOfThePeriod) {
  struct Case {
    uint8_t effect, parameter;
    bool restored;
  };
  const Case cases[] = {
      {0x0, 0x00, false}, {0x4, 0x00, false}, {0x6, 0x00, false}, {0x7, 0x00, true},  {0x8, 0x00, true},
      {0xA, 0x00, true},  {0xE, 0x10, true},  {0xE, 0xC1, false}, {0xE, 0xD1, false}, {0xF, 0x06, true},
  };
  for (const Case& c : cases) {
    Rows rows;
    rows.channel(0).Period = 428, rows.channel(0).Frequency = 1;
    rows.Put(0, 0, 0, {0, 0, c.effect, c.parameter});
    ProcessRow(rows.state);
    EXPECT_EQ(rows.channel(0).Frequency, c.restored ? 276 : 1) << int(c.effect) << " " << int(c.parameter);
  }
}

TEST(RowsTest, SampleNumbersPastTheTableNameNoSample) {
  Rows rows;
  rows.channel(0).SampleNumber = 2, rows.channel(0).Volume = 7;
  rows.Put(0, 0, 0, {32, 428, 0, 0});
  rows.Put(0, 0, 1, {255, 0, 0, 0});
  ProcessRow(rows.state);
  EXPECT_EQ(rows.channel(0).SampleNumber, 2);
  EXPECT_EQ(rows.channel(0).Volume, 7);
  EXPECT_EQ(rows.channel(0).VoiceAction, VoiceActionCode::kStartNote);  // the note still plays
  EXPECT_EQ(rows.channel(1).SampleNumber, 0);
  EXPECT_EQ(rows.channel(1).VoiceAction, VoiceActionCode::kNothing);
}

TEST(RowsTest, RowsRunOnAcrossThe64KiBMarkOfTheBlock) {
  // A 6-channel pattern 42 starts 1024 bytes before 64 KiB; its row 42 begins
  // 16 bytes before, so channels 4 and 5 and the rows after lie beyond.
  Rows rows(6, 43);
  rows.state.OrderTable[0] = 42;
  rows.state.BreakRow = 42;
  rows.Put(42, 42, 0, {2, 428, 0, 0});
  rows.Put(42, 42, 4, {2, 214, 0, 0});
  rows.Put(42, 42, 5, {2, 113, 0, 0});
  rows.Put(42, 43, 0, {2, 856, 0, 0});
  ProcessRow(rows.state);
  EXPECT_EQ(rows.state.CurrentRow, 42);
  EXPECT_EQ(rows.channel(0).Period, 428);
  EXPECT_EQ(rows.channel(4).Period, 214);
  EXPECT_EQ(rows.channel(5).Period, 113);
  EXPECT_EQ(rows.state.RowPointer, 65536u + 8);
  ProcessRow(rows.state);
  EXPECT_EQ(rows.channel(0).Period, 856);
  EXPECT_EQ(rows.state.RowIndex, 44);
  EXPECT_EQ(rows.state.OrderNumber, 1);
}

TEST(RowsTest, ABreakRowEntersTheNextPatternThere) {
  struct Case {
    uint16_t BreakRow;
    uint16_t row;  // where the pattern is entered
  };
  // A pattern has 64 rows: breaks to 64 and 65 enter at its top.
  for (const Case c : {Case{10, 10}, Case{63, 63}, Case{64, 0}, Case{65, 0}}) {
    Rows rows(8, 2);
    rows.state.OrderIndex = 1;
    rows.state.BreakRow = c.BreakRow;
    ProcessRow(rows.state);
    EXPECT_EQ(rows.state.CurrentRow, c.row) << c.BreakRow;
    EXPECT_EQ(rows.state.RowPointer, 2048u + (c.row + 1) * 32u) << c.BreakRow;
    EXPECT_EQ(rows.state.BreakRow, 0) << c.BreakRow;
  }
}

TEST(RowsTest, TheSongWrapsToTheRestartPosition) {
  struct Case {
    uint8_t SongLength, RestartPosition;
    std::vector<int> positions;  // OrderNumber - 1 of the patterns loaded
  };
  const Case cases[] = {
      {3, 127, {0, 1, 2, 0, 1, 2, 0}},
      {3, 1, {0, 1, 2, 1, 2, 1, 2}},
      {3, 119, {0, 1, 2, 119, 119, 119}},  // below 120 it is taken as it is, past the song or not
      {200, 0, {0, 1, 2, 3}},              // the order table ends at 128
  };
  for (const Case& c : cases) {
    Rows rows(4, 4);
    rows.state.SongLength = c.SongLength;
    rows.state.RestartPosition = c.RestartPosition;
    std::vector<int> positions;
    for (size_t n = 0; n < c.positions.size(); ++n) {
      rows.state.RowIndex = kRowsPerPattern;
      ProcessRow(rows.state);
      positions.push_back(rows.state.OrderNumber - 1);
    }
    EXPECT_EQ(positions, c.positions) << int(c.SongLength) << " " << int(c.RestartPosition);
  }
  // A length past the table plays all 128 positions, then position 0.
  Rows rows(4, 4);
  rows.state.SongLength = 200;
  rows.state.OrderIndex = 127;
  ProcessRow(rows.state);
  EXPECT_EQ(rows.state.OrderNumber, 128);
  rows.state.RowIndex = kRowsPerPattern;
  ProcessRow(rows.state);
  EXPECT_EQ(rows.state.OrderNumber, 1);
}

TEST(RowsTest, OtherTicksCountAndStepTheArpeggio) {
  Rows rows;
  rows.Put(0, 0, 0, {2, 428, 0, 0});
  ProcessRow(rows.state);
  rows.channel(0).Volume = 33;
  for (int tick = 1; tick <= 4; ++tick) {
    ProcessOtherTick(rows.state);
    EXPECT_EQ(rows.channel(0).TickInRow, tick);
    EXPECT_EQ(rows.channel(0).ArpeggioStep, tick % 3);
    EXPECT_EQ(rows.channel(0).OldVolume, 33);
  }
  EXPECT_EQ(rows.channel(4).TickInRow, 0);  // only the module's channels
}

}  // namespace
}  // namespace mireldan
