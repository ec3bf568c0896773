/*
 * Loads modules made in memory through the player's loader and checks what arrives in the player
 * state, the pattern block and the emulated card's memory. Module bytes go from the builder
 * through the rig's load into a pattern block in host memory and sample data in card memory, and
 * the tests compare both with the bytes of the file. The player is initialised before each load,
 * since a load works on the state the player already holds. The failure tests limit the memory
 * budget or cut the file short, then check the status, that nothing stays allocated and which
 * fields had already changed.
 */
#include "player/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/player/fakes.h"
#include "tests/player/module_builder.h"
#include "tests/player/player_rig.h"

namespace mireldan {
namespace {

// One module loaded into a fresh player. The card top is set between initialising and loading
// because the loader puts the first sample there. The file is kept as a copy, so a temporary may
// be passed in and still be compared afterwards.
struct Loaded {
  explicit Loaded(const std::vector<uint8_t>& file, uint32_t effect_card_top = 0) : bytes(file) {
    rig->player.InitPlayer();
    rig->state.EffectCardTop = effect_card_top;
    rig->Load(file);
  }
  PlayerState& state() { return rig->state; }
  uint8_t CardByte(uint32_t address) const { return rig->card.Memory().Peek(address); }
  // The note bytes at `offset` of the pattern block against the file's.
  bool BlockHolds(size_t offset, size_t file_offset, size_t count) const {
    // No bounds are checked here: offset plus count must lie within the pattern block and
    // file_offset plus count within the file, and the block must exist, so check the load status
    // first.
    return std::memcmp(rig->state.PatternBlock + offset, bytes.data() + file_offset, count) == 0;
  }

  std::unique_ptr<PlayerRig> rig = std::make_unique<PlayerRig>();
  std::vector<uint8_t> bytes;
};

TEST(LoaderTest, An11PatternModuleHoldsItsPatternsThenItsSamples) {
  ModuleBuilder module;
  // The highest pattern named in the order table sets the count: 10 gives 11 patterns, though the
  // song has only two positions.
  module.Song(2, 0, {3, 10}).Sample(1, {.words = 50});
  // Row 63, channel 3 is the last cell of a pattern, so its parameter is the pattern's last byte.
  // For pattern 10 that is offset 1084 + 11 * 1024 - 1 = 12347, which holds 10.
  for (int p = 0; p < 11; ++p) module.Note(p, 63, 3, {1, uint16_t(113 + p), 0xC, uint8_t(p)});
  Loaded load(module.Bytes());
  ASSERT_EQ(load.state().LoadStatus, kLoaded);
  EXPECT_EQ(module.Patterns(), 11);
  EXPECT_EQ(load.state().PatternBlockBytes, 11u * 1024);
  EXPECT_TRUE(load.BlockHolds(0, 1084, 11 * 1024));
  EXPECT_EQ(load.bytes[12347], 10);  // the last note byte of pattern 10
  // The first sample's data begins at file offset 12348.
  EXPECT_EQ(module.SampleDataAt(1), 12348u);
  // 50 words are 100 bytes, and they start at card address 0 because the effect top was left at 0.
  for (uint32_t n = 0; n < 100; ++n) ASSERT_EQ(load.CardByte(n), load.bytes[12348 + n]) << n;
  EXPECT_EQ(load.state().SongLength, 2);
  EXPECT_EQ(load.state().OrderTable[1], 10);
  EXPECT_EQ(load.state().ChannelCount, 4);
  EXPECT_EQ(load.state().HeaderHas31Samples, 1);
}

struct SignatureCase {
  const char* signature;
  int channels;
  int volume_scale;
  int has_31_samples;
};

// A signature the default replay does not know turns the file into a 15-sample module of 4
// channels, even where its name suggests 8. For the known ones the scale drops by 8 for each
// channel past 4: 6 channels give 64 - 16 = 48.
TEST(LoaderTest, TheSignatureGivesChannelsScaleAndLayout) {
  const SignatureCase cases[] = {
      {"M.K.", 4, 64, 1}, {"FLT4", 4, 64, 1}, {"6CHN", 6, 48, 1}, {"8CHN", 8, 32, 1},
      {"OCTA", 8, 32, 1}, {"4CHN", 4, 64, 0}, {"CD81", 4, 64, 0}, {"FLT8", 4, 64, 0},
  };
  for (const SignatureCase& c : cases) {
    // An unknown signature: a 15-sample file with those four bytes in its patterns.
    ModuleBuilder module(c.has_31_samples ? c.signature : "", c.channels);
    module.Sample(1, {.words = 8});
    auto bytes = module.Bytes();
    // The 15-sample patterns begin at 600, so offset 1080 is byte 480 of pattern 0, the start of
    // row 30. The whole-block comparison below therefore covers these four bytes too.
    if (!c.has_31_samples) std::copy_n(c.signature, 4, bytes.begin() + 1080);
    Loaded load(bytes);
    EXPECT_EQ(load.state().ChannelCount, c.channels) << c.signature;
    EXPECT_EQ(load.state().VolumeScale, c.volume_scale) << c.signature;
    EXPECT_EQ(load.state().HeaderHas31Samples, c.has_31_samples) << c.signature;
    ASSERT_EQ(load.state().LoadStatus, kLoaded) << c.signature;
    if (c.has_31_samples) {
      // A pattern is 64 rows of 4 bytes a channel, hence 256 bytes for each channel.
      EXPECT_EQ(load.state().PatternBlockBytes, 256u * c.channels) << c.signature;
      EXPECT_EQ(load.CardByte(0), bytes[1084 + 256 * c.channels]) << c.signature;
    } else {
      EXPECT_TRUE(load.BlockHolds(0, 600, 1024)) << c.signature;
    }
  }
}

// In this layout the sample length still counts words, 100 giving 200 bytes, but the loop start of
// 10 is taken as it stands and not doubled. Of the finetune byte 0xF3 only the low four bits
// remain, 3.
TEST(LoaderTest, WithoutSignatureFifteenSamplesAndLoopsInBytes) {
  ModuleBuilder module("");
  module.Song(1, 0, {2}).Sample(1, {.words = 100, .finetune = 0xF3, .volume = 40, .loop_start = 10, .loop_length = 50});
  module.Sample(15, {.words = 4});
  const auto bytes = module.Bytes();
  Loaded load(bytes);
  ASSERT_EQ(load.state().LoadStatus, kLoaded);
  EXPECT_EQ(load.state().HeaderHas31Samples, 0);
  EXPECT_EQ(load.state().ChannelCount, 4);
  EXPECT_EQ(load.state().PatternBlockBytes, 3u * 1024);
  EXPECT_TRUE(load.BlockHolds(0, 600, 3 * 1024));
  const SampleTable& t = load.state().Samples;
  EXPECT_EQ(t.Length[0], 200);
  EXPECT_EQ(t.LoopStart[0], 10);
  EXPECT_EQ(t.LoopLength[0], 50);
  EXPECT_EQ(t.Finetune[0], 3);
  EXPECT_EQ(t.Volume[0], 40);
  // Sample 1 takes 200 bytes and one for its copy. Samples 2 to 14 are empty and take no card
  // memory, so sample 15 lands at 201.
  EXPECT_EQ(t.Address[14], 201u);
  EXPECT_EQ(load.CardByte(201), bytes[module.SampleDataAt(15)]);
}

// A 15-sample header fills only the first 15 table entries. Both loads must go through the same
// rig, or there would be no older entry 16 to survive.
TEST(LoaderTest, EntriesBeyondFifteenKeepWhatTheyHeld) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->Load(ModuleBuilder().Sample(16, {.words = 20, .volume = 33}).Bytes(), "a.mod");
  ASSERT_EQ(rig->state.Samples.Length[15], 40);
  rig->Load(ModuleBuilder("").Sample(1, {.words = 20}).Bytes(), "b.mod");
  ASSERT_EQ(rig->state.LoadStatus, kLoaded);
  EXPECT_EQ(rig->state.Samples.Length[15], 40);
  EXPECT_EQ(rig->state.Samples.Volume[15], 33);
}

TEST(LoaderTest, AnOrderEntryBeyondTheSongLengthCountsForThePatterns) {
  ModuleBuilder module;
  // All 128 order entries are searched for the highest pattern, not just the one the song plays:
  // the 5 in the last entry makes 6 patterns.
  module.Song(1, 0, {0}).Order(127, 5);
  Loaded load(module.Bytes());
  EXPECT_EQ(load.state().PatternBlockBytes, 6u * 1024);
}

// Each sample takes its length plus one byte. Sample 1 fills 0 to 99 with its copy at 100, sample
// 2 fills 101 to 150 with its copy at 151, and the top is then 152.
TEST(LoaderTest, SamplesFollowEachOtherWithACopyOfTheirLastByte) {
  ModuleBuilder module;
  module.Sample(1, {.words = 50}).Sample(2, {.words = 25});
  Loaded load(module.Bytes());
  const SampleTable& t = load.state().Samples;
  EXPECT_EQ(t.Address[0], 0u);
  EXPECT_EQ(t.Address[1], 101u);
  EXPECT_EQ(load.state().ModuleCardTop, 152u);
  EXPECT_EQ(load.CardByte(99), ModuleBuilder::SampleByte(1, 99));
  EXPECT_EQ(load.CardByte(100), load.CardByte(99));
  EXPECT_EQ(load.CardByte(151), ModuleBuilder::SampleByte(2, 49));
  EXPECT_EQ(load.state().EffectCardTop, 0u);  // the loader does not move it
}

// The start lies two bytes below 0x20000, so the sample's byte 2 must be the first one above the
// boundary.
TEST(LoaderTest, SamplesStartAtEffectCardTop) {
  Loaded load(ModuleBuilder().Sample(1, {.words = 50}).Bytes(), 0x1FFFE);
  EXPECT_EQ(load.state().Samples.Address[0], 0x1FFFEu);
  EXPECT_EQ(load.state().ModuleCardTop, 0x1FFFEu + 101);
  // Across the 64 KiB boundary without a gap.
  EXPECT_EQ(load.CardByte(0x20000), ModuleBuilder::SampleByte(1, 2));
}

// The empty sample takes no card memory, not even for a copy: sample 3 follows at 20 + 1 = 21. Its
// two bytes in the file must still be passed over, or sample 3 would begin with them.
TEST(LoaderTest, AOneWordSampleIsEmptyAndSkipsItsData) {
  ModuleBuilder module;
  module.Sample(1, {.words = 10}).Sample(2, {.words = 1}).Sample(3, {.words = 10});
  Loaded load(module.Bytes());
  const SampleTable& t = load.state().Samples;
  EXPECT_EQ(t.Length[1], 0);
  EXPECT_EQ(t.Address[1], 0u);  // unchanged
  EXPECT_EQ(t.Address[2], 21u);
  EXPECT_EQ(load.CardByte(21), ModuleBuilder::SampleByte(3, 0));
}

// The lower-case fields are header values in words, the capitalised ones the bytes expected in the
// sample table.
struct LoopCase {
  uint16_t words, loop_start, loop_length;  // as in a 31-sample header
  uint16_t LoopStart, LoopLength;
};

// The start is doubled and limited to the sample's length first, then the loop length to what
// remains behind it. In the first case 500 and 600 words become 1000 and 1200 bytes, and 2000 -
// 1000 leaves 1000.
TEST(LoaderTest, LoopsAreDoubledAndClampedToTheSample) {
  const LoopCase cases[] = {
      {1000, 500, 600, 1000, 1000},  // clamped from 1200
      {1000, 0, 1, 0, 2},            // does not loop
      {1000, 100, 200, 200, 400},
      {1000, 1200, 10, 2000, 0},  // starts past the end: no loop, start at the end
      {0, 0, 1, 0, 0},            // empty
  };
  for (const LoopCase& c : cases) {
    Loaded load(ModuleBuilder()
                    .Sample(1, {.words = c.words, .loop_start = c.loop_start, .loop_length = c.loop_length})
                    .Bytes());
    EXPECT_EQ(load.state().Samples.LoopStart[0], c.LoopStart) << c.words << " " << c.loop_start;
    EXPECT_EQ(load.state().Samples.LoopLength[0], c.LoopLength) << c.words << " " << c.loop_start;
  }
}

TEST(LoaderTest, PansFollowTheChannelCount) {
  struct PanCase {
    const char* signature;
    int channels;
    std::array<uint8_t, 16> pans;
  };
  const PanCase cases[] = {
      {"M.K.", 4, {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {"6CHN", 6, {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {"8CHN", 8, {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7}},
  };
  for (const PanCase& c : cases) {
    Loaded load(ModuleBuilder(c.signature, c.channels).Bytes());
    // Each voice's pan takes three port accesses, so 16 voices make 48. Voices past the channel
    // count are written too, with 7. The module has no sample data, so the pans end the log.
    CardTraffic expected;
    for (uint8_t v = 0; v < 16; ++v) expected.Select(v).W8(0x0C, c.pans[v]);
    const auto& log = load.rig->ports.Log();
    ASSERT_GE(log.size(), 48u);
    EXPECT_EQ(std::vector<PortAccess>(log.end() - 48, log.end()), expected.Accesses()) << c.signature;
  }
}

// The song position is reset before the file is opened, so speed, row and countdown change even on
// failure. The channel count waits for a header and keeps its 8.
TEST(LoaderTest, AFileThatDoesNotOpenChangesOnlyTheSongPosition) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->state.Speed = 3;
  rig->state.ChannelCount = 8;
  rig->player.LoadModule("none.mod", 8);
  EXPECT_EQ(rig->player.LoadStatus(), kFileDidNotOpen);
  EXPECT_EQ(rig->player.ModuleLoaded(), 0);
  EXPECT_EQ(rig->state.Speed, 6);
  EXPECT_EQ(rig->state.RowIndex, 64);
  EXPECT_EQ(rig->state.TickCountdown, 1);
  EXPECT_EQ(rig->state.ChannelCount, 8);
  EXPECT_TRUE(rig->ports.Log().empty());
}

TEST(LoaderTest, NoRoomForThePatternsGives3AndTouchesNoSample) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  // A marker value: the header's song fields are stored before the pattern memory is asked for,
  // the sample entries only afterwards, so a refusal must leave it alone.
  rig->state.Samples.Length[0] = 1234;
  rig->memory.SetBudget(1023);  // paragraphs: 16 patterns need 1024
  ModuleBuilder module("6CHN", 6);
  module.Song(7, 3, {0, 10}).Sample(1, {.words = 100});
  rig->Load(module.Bytes());
  EXPECT_EQ(rig->player.LoadStatus(), kNotEnoughMemory);
  EXPECT_EQ(rig->player.ModuleLoaded(), 0);
  EXPECT_EQ(rig->state.ChannelCount, 6);
  EXPECT_EQ(rig->state.VolumeScale, 48);
  EXPECT_EQ(rig->state.SongLength, 7);
  EXPECT_EQ(rig->state.RestartPosition, 3);
  EXPECT_EQ(rig->state.Samples.Length[0], 1234);
  EXPECT_EQ(rig->memory.Outstanding(), 0u);
  EXPECT_EQ(rig->files.StillOpen(), 0);
  // Only the pans reached the card.
  EXPECT_EQ(rig->ports.Log().size(), 48u);
}

// 128 patterns of 32 channels are 1 MiB, 65536 paragraphs: one more than a
// 16-bit count holds. The tracker replay takes them whole; card memory holds
// the samples alone.
TEST(LoaderTest, AMebibyteOfPatternsLoadsInTheTrackerReplay) {
  ModuleBuilder module("32CH", 32);
  module.Song(2, 0, {127, 0}).Sample(1, {.words = 50});
  // The note fills the last cell of the last pattern, so the block's final four bytes are not zero
  // and a block cut short would show in the comparison below.
  module.Note(127, 63, 31, {1, 113, 0xC, 0x21});
  const std::vector<uint8_t> bytes = module.Bytes();
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  // The mode must be set before the load, as it decides which signatures are read.
  rig->player.SetReplayMode(ReplayMode::kTracker);
  rig->Load(bytes);
  ASSERT_EQ(rig->player.LoadStatus(), kLoaded);
  constexpr uint32_t kMebibyte = 1u << 20;
  ASSERT_EQ(rig->state.PatternBlockBytes, kMebibyte);
  EXPECT_EQ(std::memcmp(rig->state.PatternBlock + kMebibyte - 4, bytes.data() + 1084 + kMebibyte - 4, 4), 0);
  EXPECT_EQ(module.SampleDataAt(1), 1084u + kMebibyte);
  for (uint32_t n = 0; n < 100; ++n) ASSERT_EQ(rig->card.Memory().Peek(n), bytes[1084 + kMebibyte + n]) << n;
}

TEST(LoaderTest, NoRoomForTheSampleBufferGives3AndWritesNoSample) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  // In paragraphs of 16 bytes, one pattern of 1024 bytes takes 64 and the buffer 4096, so the
  // budget is one paragraph short.
  rig->memory.SetBudget(64 + 4095);  // the patterns fit, the 64 KiB buffer does not
  rig->Load(ModuleBuilder().Sample(1, {.words = 100}).Bytes());
  EXPECT_EQ(rig->player.LoadStatus(), kNotEnoughMemory);
  EXPECT_EQ(rig->player.ModuleLoaded(), 0);
  EXPECT_EQ(rig->memory.Outstanding(), 0u);  // the pattern block went back at once
  EXPECT_EQ(rig->state.PatternBlock, nullptr);
  EXPECT_EQ(rig->ports.Log().size(), 48u);
}

// The song plays pattern 1, so both patterns must be complete: 1084 + 2048 bytes, and the last
// size is one less. With 1083 bytes the signature itself is cut, and below 600 not even the
// shorter header fits.
TEST(LoaderTest, AFileThatEndsInItsHeaderOrPatternsIsNotLoaded) {
  ModuleBuilder module;
  module.Song(1, 0, {1}).Sample(1, {.words = 10});
  const auto whole = module.Bytes();
  for (size_t size : {size_t{0}, size_t{599}, size_t{1083}, size_t{1084}, size_t{1084 + 2048 - 1}}) {
    auto rig = std::make_unique<PlayerRig>();
    rig->player.InitPlayer();
    rig->Load(std::vector<uint8_t>(whole.begin(), whole.begin() + size));
    EXPECT_EQ(rig->player.LoadStatus(), kFileTooShort) << size;
    EXPECT_EQ(rig->player.ModuleLoaded(), 0) << size;
    EXPECT_EQ(rig->memory.Outstanding(), 0u) << size;
    EXPECT_EQ(rig->files.StillOpen(), 0) << size;
  }
  // 600 bytes and more hold a 15-sample header; this one's patterns then end early.
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->Load(std::vector<uint8_t>(whole.begin(), whole.begin() + 1083));
  EXPECT_EQ(rig->state.HeaderHas31Samples, 0);
}

TEST(LoaderTest, PatternsTheSongNeverReachesMayBeMissing) {
  // Position 5 lies past the song's length of 2 and names pattern 9; the file
  // holds patterns 0 and 1 and the 20 bytes of the sample.
  ModuleBuilder module;
  module.Song(2, 0, {0, 1}).Sample(1, {.words = 10}).Note(1, 0, 0, {1, 428, 0, 0});
  auto bytes = module.Bytes();
  // The order table starts at 952, so this changes position 5. It raises the pattern count to 10
  // without adding any pattern data to the file.
  bytes[952 + 5] = 9;
  Loaded load(bytes);
  ASSERT_EQ(load.state().LoadStatus, kLoaded);
  EXPECT_EQ(load.state().PatternBlockBytes, 10u * 1024);
  EXPECT_TRUE(load.BlockHolds(0, 1084, 2048 + 20));  // the sample's bytes went to pattern 2
  // What the file lacks reads as empty rows, and the sample's data as silence.
  EXPECT_TRUE(std::all_of(load.state().PatternBlock + 2048 + 20, load.state().PatternBlock + 10240,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(load.state().Samples.Length[0], 20);
  EXPECT_EQ(load.CardByte(0), 0);
  // Once the song wraps to position 5, pattern 9 is played and must be there.
  bytes[951] = 5;
  // Byte 951 is the restart position. Playing pattern 9 needs 1084 + 10 * 1024 = 11324 bytes, and
  // the file has 1084 + 2048 + 20 = 3152.
  Loaded restart(bytes);
  EXPECT_EQ(restart.state().LoadStatus, kFileTooShort);
}

TEST(LoaderTest, SampleDataMissingAtTheEndReadsAsSilence) {
  ModuleBuilder module;
  module.Sample(1, {.words = 10}).Sample(2, {.words = 10});
  auto bytes = module.Bytes();
  bytes.resize(module.SampleDataAt(2) + 5);
  Loaded load(bytes, 0);
  ASSERT_EQ(load.state().LoadStatus, kLoaded);
  // The length stays as the header gives it and is not cut to the 5 bytes present.
  EXPECT_EQ(load.state().Samples.Length[1], 20);
  for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(load.CardByte(21 + n), ModuleBuilder::SampleByte(2, n));
  // Sample 2 starts at card address 21. Offsets 5 to 19 are the missing bytes and 20 is the copy
  // of the last one, silent as well.
  for (uint32_t n = 5; n < 21; ++n) EXPECT_EQ(load.CardByte(21 + n), 0) << n;
}

TEST(LoaderTest, ASampleThatWouldPassTheEndOfCardMemoryStaysEmpty) {
  ModuleBuilder module;
  module.Sample(1, {.words = 100}).Sample(2, {.words = 10}).Sample(3, {.words = 50});
  // 128 bytes are left below 1 MiB: the 200 bytes of sample 1 and their copy
  // do not fit, the 20 of sample 2 and then the 100 of sample 3 do.
  Loaded load(module.Bytes(), 0xFFF80);
  // Sample 1 would need 201 bytes. Sample 2 takes 21, up to 0xFFF95, and sample 3 takes 101, up to
  // 0xFFFFA, still below 0x100000. One refusal does not end the loading, and the refused sample's
  // data is passed over in the file.
  const SampleTable& t = load.state().Samples;
  EXPECT_EQ(t.Length[0], 0);
  EXPECT_EQ(t.Length[1], 20);
  EXPECT_EQ(t.Address[1], 0xFFF80u);
  EXPECT_EQ(load.CardByte(0xFFF80), ModuleBuilder::SampleByte(2, 0));
  EXPECT_EQ(t.Length[2], 100);
  EXPECT_EQ(t.Address[2], 0xFFF95u);
  EXPECT_EQ(load.state().ModuleCardTop, 0xFFF95u + 101);
  EXPECT_EQ(load.CardByte(0), 0);  // nothing wrapped round to the bottom
}

// 40000 words are 80000 bytes, more than the table's lengths hold. The loop is clamped against the
// shortened sample: it starts at 200, so 65534 - 200 = 65334 remain of its 78000 bytes.
TEST(LoaderTest, ASampleOf32768WordsOrMoreKeepsItsFirst65534Bytes) {
  ModuleBuilder module;
  module.Sample(1, {.words = 40000, .loop_start = 100, .loop_length = 39000}).Sample(2, {.words = 10});
  Loaded load(module.Bytes());
  const SampleTable& t = load.state().Samples;
  EXPECT_EQ(t.Length[0], 65534);
  EXPECT_EQ(t.LoopStart[0], 200);
  EXPECT_EQ(t.LoopLength[0], 65334);
  EXPECT_EQ(t.Address[1], 65535u);
  // The next sample's data is read from where it lies in the file.
  EXPECT_EQ(load.CardByte(65535), ModuleBuilder::SampleByte(2, 0));
}

}  // namespace
}  // namespace mireldan
