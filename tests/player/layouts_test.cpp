// The layouts the tracker replay reads beside the intro's, each in a module
// made here: how many channels play, each channel's own note, the patterns in
// the order the song names them, and what the checks say of a layout a
// replay does not read.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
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

// Every layout the peers read, as openmpt123 and libxmp count their
// channels: those of up to 8, and xCHN and xxCH up to the card's 32 voices.
const Layout kLayouts[] = {
    {"2CHN", 2},       {"3CHN", 3},
    {"4CHN", 4},       {"5CHN", 5},
    {"7CHN", 7},       {"CD61", 6},
    {"CD81", 8},       {"FA04", 4, false, true},
    {"FA06", 6},       {"FA08", 8, false, true},
    {"FLT8", 8, true}, {"TDZ1", 1},
    {"TDZ2", 2},       {"TDZ3", 3},
    {"M!K!", 4},       {"9CHN", 9},
    {"10CH", 10},      {"16CH", 16},
    {"20CH", 20},      {"21CH", 21},
    {"32CH", 32},
};

// Pattern p's note in channel c: a sample and period of its own for every
// pattern and channel (the table's 36 notes hold 24 channels a sample).
uint8_t SampleOf(int channel) { return static_cast<uint8_t>(1 + channel / 24); }
uint16_t PeriodOf(int pattern, int channel) { return PeriodTable[0][(pattern == 0 ? 12 : 2) + channel % 24]; }

// The music's loudness each layout asks for: 64 up to 4 channels, 8 less a
// channel past that to 8's 32, and past 8 the same 256 shared by them all.
uint16_t ScaleOf(int channels) {
  if (channels <= 4) return 64;
  if (channels <= 8) return static_cast<uint16_t>(64 - 8 * (channels - 4));
  return static_cast<uint16_t>((256 + channels / 2) / channels);
}

// Positions 0 and 1 play patterns 1 and 0; every channel has a note on row 0,
// and a break on row 1 ends each pattern there.
std::vector<uint8_t> Song(const Layout& layout) {
  ModuleBuilder module(layout.signature, layout.channels);
  for (int sample = 1; sample <= SampleOf(layout.channels - 1); ++sample)
    module.Sample(sample, {.words = 2000, .volume = 40, .loop_start = 0, .loop_length = 2000});
  module.Song(2, 0, {1, 0});
  if (layout.pairs) module.PatternPairs();
  if (layout.mark) module.MarkAfterSignature();
  for (int pattern = 0; pattern < 2; ++pattern) {
    for (int c = 0; c < layout.channels; ++c) module.Note(pattern, 0, c, {SampleOf(c), PeriodOf(pattern, c), 0, 0});
    module.Note(pattern, 1, layout.channels - 1, {0, 0, 0xD, 0});
  }
  return module.Bytes();
}

struct Played {
  std::vector<TraceLine> rows;                // the row ticks of one pass
  std::vector<uint8_t> pans;                  // of every voice, after the first tick
  std::vector<uint16_t> volumes;              // of every voice, at the second row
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
        if (played.rows.size() == 2 && played.volumes.empty())
          for (uint8_t v = 0; v < kCardVoices; ++v)
            played.volumes.push_back(machine->Card().VoiceAt(v).Ramp().Volume());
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
        EXPECT_EQ(line.channels[c].sample, SampleOf(c)) << "channel " << c;
        EXPECT_EQ(line.channels[c].period, PeriodOf(pattern, c)) << "position " << position << " channel " << c;
      }
    }
    // Channel records past the count play nothing.
    for (int c = layout.channels; c < kMaxChannels; ++c) EXPECT_EQ(played.used[c], 0) << "channel " << c;
    // The trackers' order, left, right, right, left, for every count.
    for (int c = 0; c < layout.channels; ++c)
      EXPECT_EQ(played.pans[c], TrackerPanPosition(TrackerPans[c % 4])) << "voice " << c;
    EXPECT_EQ(played.volume_scale, ScaleOf(layout.channels));
    // Every channel's voice sounds its note at the sample's volume, the
    // channels past 8 and 16 (past the published mask, past 16 bits) too.
    for (int c = 0; c < layout.channels; ++c)
      EXPECT_EQ(played.volumes[c], TrackerVolume(40, played.volume_scale) >> 4) << "voice " << c;  // 12 of its bits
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
      {"9CHN", ReplayMode::kTracker, ""},
      {"12CH", ReplayMode::kTracker, ""},
      {"32CH", ReplayMode::kTracker, ""},
      {"9CHN", ReplayMode::kSeed,
       "signature '9CHN' names a layout this player does not read in the seed replay (9 channels; the tracker "
       "replay reads it)"},
      {"10CH", ReplayMode::kSeed,
       "signature '10CH' names a layout this player does not read in the seed replay (10 channels; the tracker "
       "replay reads it)"},
      {"32CH", ReplayMode::kSeed,
       "signature '32CH' names a layout this player does not read in the seed replay (32 channels; the tracker "
       "replay reads it)"},
      // Past the card's voices no replay reads it.
      {"33CH", ReplayMode::kTracker, "signature '33CH' names a layout this player does not read (33 channels)"},
      {"64CH", ReplayMode::kSeed, "signature '64CH' names a layout this player does not read (64 channels)"},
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

// How a song shares the card's 32 voices with the effect samples: the card
// runs a voice for each channel and up to 12 for effects, and its output rate
// falls as 617400 Hz over the voices it runs (14 give 44100 Hz).
TEST(LayoutsTest, WiderSongsRunMoreVoicesAtTheCardsLowerRate) {
  struct Share {
    const char* signature;
    int channels;
    double card_rate_hz;
    int effect_voices;
  };
  const Share cases[] = {
      {"M.K.", 4, 30870, 12},      // the reset's 20 voices
      {"8CHN", 8, 30870, 12},      //
      {"9CHN", 9, 29400, 12},      // 21 voices
      {"16CH", 16, 22050, 12},     // 28
      {"20CH", 20, 19293.75, 12},  // all 32
      {"24CH", 24, 19293.75, 8},   //
      {"32CH", 32, 19293.75, 0},   //
  };
  constexpr uint16_t kEffectRateHz = 22050;
  for (const Share& c : cases) {
    SCOPED_TRACE(c.signature);
    const std::vector<uint8_t> bytes = Song({c.signature, c.channels});
    auto machine = ModuleMachine({}, ReplayMode::kTracker);
    const std::vector<uint8_t> bang(400, 0x40);
    ASSERT_EQ(machine->Samples().RegisterEffectSample(bang.data(), 400, 63, 0, 0, 0), 0);
    ASSERT_EQ(machine->LoadModule(bytes), kLoaded);
    EXPECT_EQ(machine->Card().OutputRateHz(), c.card_rate_hz);
    EXPECT_EQ(ModuleCardRateHz(ReadModuleHeader(bytes, ReplayMode::kTracker)), c.card_rate_hz);
    EXPECT_EQ(machine->Samples().EffectVoices(), c.effect_voices);
    // One turn round the effect voices and one more play: each lands above
    // the music's voices, the last on the first again, at its rate whatever
    // the card's (a frequency value steps 1/1024 of a point a frame; the
    // player's rate / 30 plays 0.5 % sharp); with none left nothing starts,
    // and no music voice is taken.
    const int music_voices = std::max(c.channels, 8);
    for (int play = 0; play <= c.effect_voices; ++play) {
      machine->Samples().PlayEffectSample(0, kEffectRateHz, 7, 0);
      for (uint8_t v = 0; v < kCardVoices; ++v) {
        const bool effect = v >= music_voices && v - music_voices <= std::min(play, c.effect_voices - 1);
        const double heard_hz = machine->Card().VoiceAt(v).Frequency() * c.card_rate_hz / 1024;
        EXPECT_EQ(std::abs(heard_hz - kEffectRateHz) < 0.01 * kEffectRateHz, effect)
            << "voice " << int{v} << " after play " << play;
      }
    }
    // The next song of 8 channels or fewer has the card's 20 voices again.
    ASSERT_EQ(machine->LoadModule(Song({"M.K.", 4})), kLoaded);
    EXPECT_EQ(machine->Card().OutputRateHz(), 30870);
    EXPECT_EQ(machine->Samples().EffectVoices(), 12);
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
