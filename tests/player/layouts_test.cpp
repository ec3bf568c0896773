// The layouts the tracker replay reads beside the intro's, each in a module
// made here: how many channels play, each channel's own note, the patterns in
// the order the song names them, and what the checks say of a layout a
// replay does not read.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/module_check.h"
#include "player/card_tables.h"
#include "player/rows.h"
#include "player/signatures.h"
#include "player/trace.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

struct Layout {
  const char* signature;
  int channels;
  bool pairs = false;  // FLT8's halves
  bool mark = false;   // 00 40 00 00 behind the signature
};

// Every layout of up to 8 channels the peers read, as openmpt123 and libxmp
// count their channels.
const Layout kLayouts[] = {
    {"2CHN", 2},       {"3CHN", 3},
    {"4CHN", 4},       {"5CHN", 5},
    {"7CHN", 7},       {"CD61", 6},
    {"CD81", 8},       {"FA04", 4, false, true},
    {"FA06", 6},       {"FA08", 8, false, true},
    {"FLT8", 8, true}, {"TDZ1", 1},
    {"TDZ2", 2},       {"TDZ3", 3},
    {"M!K!", 4},
};

// Pattern p's note in channel c: a period of its own for every pattern and channel.
uint16_t PeriodOf(int pattern, int channel) { return PeriodTable[0][(pattern == 0 ? 12 : 2) + channel]; }

// Positions 0 and 1 play patterns 1 and 0; every channel has a note on row 0,
// and a break on row 1 ends each pattern there.
std::vector<uint8_t> Song(const Layout& layout) {
  ModuleBuilder module(layout.signature, layout.channels);
  module.Sample(1, {.words = 2000, .volume = 40, .loop_start = 0, .loop_length = 2000});
  module.Song(2, 0, {1, 0});
  if (layout.pairs) module.PatternPairs();
  if (layout.mark) module.MarkAfterSignature();
  for (int pattern = 0; pattern < 2; ++pattern) {
    for (int c = 0; c < layout.channels; ++c) module.Note(pattern, 0, c, {1, PeriodOf(pattern, c), 0, 0});
    module.Note(pattern, 1, layout.channels - 1, {0, 0, 0xD, 0});
  }
  return module.Bytes();
}

struct Played {
  std::vector<TraceLine> rows;                // the row ticks of one pass
  std::vector<uint8_t> pans;                  // of voices 0..7, after the first tick
  std::array<uint16_t, kMaxChannels> used{};  // each channel record's sample at the end
  uint16_t volume_scale = 0;
};

Played Play(const std::vector<uint8_t>& bytes) {
  auto machine = ModuleMachine({}, ReplayMode::kTracker);
  Played played;
  EXPECT_EQ(machine->LoadModule(bytes), kLoaded);
  played.volume_scale = machine->State().VolumeScale;
  SongPass pass;
  machine->Play(
      [&](const PlayerState& state) {
        const TraceLine line = TakeTraceLine(state);
        if (played.rows.size() == 1 && played.pans.empty())
          for (uint8_t v = 0; v < kMaxChannels; ++v) played.pans.push_back(machine->Card().VoiceAt(v).Pan());
        if (!pass.Continues(line)) return false;
        if (line.tick == 0) played.rows.push_back(line);
        for (int c = 0; c < kMaxChannels; ++c) played.used[c] = state.Channels[c].SampleNumber;
        return true;
      },
      1193182 / 1193 * 10);
  return played;
}

TEST(LayoutsTest, EachPlaysItsChannelsInTheSongsOrder) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.signature);
    const Played played = Play(Song(layout));
    ASSERT_EQ(played.rows.size(), 4u);  // rows 0 and 1 of the two positions
    for (size_t r = 0; r < played.rows.size(); ++r) {
      const TraceLine& line = played.rows[r];
      const int position = static_cast<int>(r / 2), pattern = position == 0 ? 1 : 0;
      EXPECT_EQ(line.channel_count, layout.channels);
      EXPECT_EQ(line.order, position);
      EXPECT_EQ(line.pattern, pattern);
      EXPECT_EQ(line.row, r % 2);
      for (int c = 0; c < layout.channels; ++c) {
        EXPECT_EQ(line.channels[c].sample, 1) << "channel " << c;
        EXPECT_EQ(line.channels[c].period, PeriodOf(pattern, c)) << "position " << position << " channel " << c;
      }
    }
    // Channel records past the count play nothing.
    for (int c = layout.channels; c < kMaxChannels; ++c) EXPECT_EQ(played.used[c], 0) << "channel " << c;
    // The trackers' order, left, right, right, left, for every count.
    for (int c = 0; c < layout.channels; ++c)
      EXPECT_EQ(played.pans[c], TrackerPanPosition(TrackerPans[c % 4])) << "voice " << c;
    // The scale falls by 8 a channel past 4, as 6CHN's 48 and 8CHN's 32 do.
    EXPECT_EQ(played.volume_scale, layout.channels <= 4 ? 64 : 64 - 8 * (layout.channels - 4));
  }
}

// A file cut anywhere before the end of the patterns its song plays is too
// short, and from there on it loads (the samples it lacks are silence); each
// plays on without fault.
TEST(LayoutsTest, AFileCutWithinThePlayedPatternsIsTooShort) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.signature);
    const std::vector<uint8_t> whole = Song(layout);
    const size_t patterns_end = (layout.mark ? 1088 : 1084) + 2 * 256u * layout.channels;
    std::vector<size_t> cuts = {1084, 1086, patterns_end - 1, patterns_end, patterns_end + 3};
    for (size_t cut = 1100; cut < patterns_end; cut += 397) cuts.push_back(cut);
    for (const size_t cut : cuts) {
      const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      auto machine = ModuleMachine({}, ReplayMode::kTracker);
      EXPECT_EQ(machine->LoadModule(bytes), cut < patterns_end ? kFileTooShort : kLoaded) << "cut at " << cut;
      machine->Play([](const PlayerState&) { return true; }, 5000);
    }
  }
}

// Without the mark, a Digital Tracker file's patterns begin behind the
// signature; four bytes that are not the mark are its first note.
TEST(LayoutsTest, DigitalTrackerPatternsWithOrWithoutTheMark) {
  for (const char* signature : {"FA04", "FA06", "FA08"}) {
    SCOPED_TRACE(signature);
    const int channels = signature[3] - '0';
    const Played marked = Play(Song({signature, channels, false, true}));
    const Played plain = Play(Song({signature, channels, false, false}));
    ASSERT_EQ(marked.rows.size(), plain.rows.size());
    for (size_t r = 0; r < marked.rows.size(); ++r)
      for (int c = 0; c < channels; ++c) EXPECT_EQ(marked.rows[r].channels[c].period, plain.rows[r].channels[c].period);
  }
}

// FLT8: the order table's entries are halved, and an odd one plays the pair
// it belongs to; the halves of a pair play side by side.
TEST(LayoutsTest, PatternPairsPlayInOrder) {
  ModuleBuilder module("FLT8", 8);
  module.Sample(1, {.words = 2000, .volume = 40, .loop_start = 0, .loop_length = 2000});
  module.PatternPairs().Song(3, 0, {2, 0, 1});
  for (int pattern = 0; pattern < 3; ++pattern) {
    module.Note(pattern, 0, pattern, {1, PeriodTable[0][pattern], 0, 0});
    module.Note(pattern, 0, 7 - pattern, {1, PeriodTable[0][10 + pattern], 0, 0});
    module.Note(pattern, 1, 0, {0, 0, 0xD, 0});
  }
  std::vector<uint8_t> bytes = module.Bytes();
  bytes[952 + 2] = 3;  // the right half's number of pair 1 names pair 1 as well
  const Played played = Play(bytes);
  const std::vector<int> patterns = {2, 0, 1};
  ASSERT_EQ(played.rows.size(), 6u);
  for (size_t position = 0; position < patterns.size(); ++position) {
    const TraceLine& line = played.rows[2 * position];
    const int pattern = patterns[position];
    EXPECT_EQ(line.pattern, pattern);
    EXPECT_EQ(line.channels[pattern].period, PeriodTable[0][pattern]) << position;
    EXPECT_EQ(line.channels[7 - pattern].period, PeriodTable[0][10 + pattern]) << position;
  }
}

// A layout a replay does not read is named with its channels; one the
// tracker replay reads is named so in the seed replay.
TEST(LayoutsTest, TheChecksNameALayoutNotRead) {
  struct Refusal {
    const char* signature;
    ReplayMode mode;
    const char* reason;  // empty: it plays
  };
  const Refusal cases[] = {
      {"CD81", ReplayMode::kSeed,
       "signature 'CD81' names a layout this player does not read in the seed replay (8 channels; the tracker "
       "replay reads it)"},
      {"TDZ1", ReplayMode::kSeed,
       "signature 'TDZ1' names a layout this player does not read in the seed replay (1 channel; the tracker "
       "replay reads it)"},
      {"FLT8", ReplayMode::kTracker, ""},
      {"8CHN", ReplayMode::kSeed, ""},
      {"9CHN", ReplayMode::kTracker, "signature '9CHN' names a layout this player does not read (9 channels)"},
      {"12CH", ReplayMode::kTracker, "signature '12CH' names a layout this player does not read (12 channels)"},
      {"32CH", ReplayMode::kSeed, "signature '32CH' names a layout this player does not read (32 channels)"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.signature);
    // Its header fits the 15-sample layout too: the signature is what counts.
    std::vector<uint8_t> bytes = ModuleBuilder("M.K.").Sample(1, {.words = 8}).Bytes();
    std::copy_n(c.signature, 4, bytes.begin() + kSignatureAt);
    const ModuleCheck check = CheckModuleHeader(bytes, c.mode);
    EXPECT_EQ(check.reason, c.reason);
    EXPECT_EQ(check.verdict, *c.reason ? ModuleVerdict::kUnknownLayout : ModuleVerdict::kModule);
  }
}

// The family's names, read or not; other bytes name none.
TEST(LayoutsTest, ChannelsTheSignaturesName) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"M.K.", 4}, {"1CHN", 1}, {"9CHN", 9}, {"10CH", 10}, {"32CH", 32}, {"99CH", 99}, {"FLT8", 8},
      {"TDZ3", 3}, {"0CHN", 0}, {"05CH", 0}, {"1ACH", 0},  {"CHN4", 0},  {"WXYZ", 0},
  };
  for (const auto& [signature, channels] : cases)
    EXPECT_EQ(LayoutChannels(reinterpret_cast<const uint8_t*>(signature)), channels) << signature;
}

// The seed replay reads the intro's signatures alone: another layout's file
// is a 15-sample module to its loader, as before.
TEST(LayoutsTest, TheSeedLoaderReadsTheOthersAsFifteenSamples) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.signature);
    auto machine = ModuleMachine({}, ReplayMode::kSeed);
    machine->LoadModule(Song(layout));
    EXPECT_EQ(machine->State().HeaderHas31Samples, 0);
    EXPECT_EQ(machine->State().ChannelCount, 4);
  }
}

}  // namespace
}  // namespace mireldan
