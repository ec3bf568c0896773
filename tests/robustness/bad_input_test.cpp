// Module files that are broken, files that are no modules, and ULTRASND
// values that name no card: each has one defined outcome, and none may fault,
// hang or report a load that did not happen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "platform/host/posix_files.h"
#include "player/loader.h"
#include "player/rows.h"
#include "tests/player/module_builder.h"
#include "tests/player/player_rig.h"

namespace mireldan {
namespace {

constexpr uint32_t kPlayPeriods = 3000;

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Loaded as the intro loads its module.
std::unique_ptr<PlayerRig> Loaded(const std::vector<uint8_t>& module) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->player.ResetCard();
  rig->Load(module, "kel-chip.mod");
  return rig;
}

// Checks that the outcome is told consistently, then plays. The caller
// checks the status.
std::unique_ptr<PlayerRig> LoadAndPlay(const std::vector<uint8_t>& module) {
  auto rig = Loaded(module);
  EXPECT_EQ(rig->player.ModuleLoaded(), rig->player.LoadStatus() == kLoaded);
  EXPECT_EQ(rig->files.StillOpen(), 0);
  if (!rig->player.ModuleLoaded()) {
    EXPECT_EQ(rig->memory.Outstanding(), 0u);
  }
  rig->player.StartMusic();
  rig->RunPeriods(kPlayPeriods);
  if (rig->player.ModuleLoaded()) {
    EXPECT_EQ(rig->state.InterruptCount, kPlayPeriods);
  }
  return rig;
}

void StopAndCheckReleased(PlayerRig& rig) {
  rig.player.StopMusic();
  rig.player.ResetCard();
  EXPECT_EQ(rig.memory.Outstanding(), 0u);
}

// A song of two positions, a note on each, and a sample.
ModuleBuilder TwoPatterns() {
  return ModuleBuilder()
      .Sample(1, {.words = 100})
      .Song(2, 0, {0, 1})
      .Note(0, 0, 0, {1, 428, 0, 0})
      .Note(1, 0, 1, {1, 214, 0, 0});
}

struct FileCase {
  const char* what;
  std::vector<uint8_t> bytes;
  uint16_t status;
};

TEST(BadInputTest, FilesThatEndEarlyOrNameHugeSongsLoadAsDefined) {
  const std::vector<uint8_t> whole = TwoPatterns().Bytes();
  constexpr size_t kPatterns = 1084;
  ModuleBuilder last_pattern;
  last_pattern.Song(1, 0, {255}).Note(255, 0, 0, {0, 428, 0, 0});
  ModuleBuilder last_pattern_8(std::string("8CHN"), 8);
  last_pattern_8.Song(1, 0, {255}).Note(255, 0, 7, {0, 428, 0, 0});
  const FileCase cases[] = {
      {"empty", {}, kFileTooShort},
      {"10 bytes", std::vector<uint8_t>(10, 0x41), kFileTooShort},
      {"shorter than the 15-sample header", std::vector<uint8_t>(599, 0), kFileTooShort},
      // The signature is cut off, and read as 15 samples it holds no pattern.
      {"cut within the 31-sample header", Cut(whole, 1083), kFileTooShort},
      {"header and no patterns", Cut(whole, kPatterns), kFileTooShort},
      {"second of two played patterns cut short", Cut(whole, kPatterns + 1024 + 500), kFileTooShort},
      {"order 255 with one pattern in the file", Cut(last_pattern.Bytes(), kPatterns + 1024), kFileTooShort},
      {"order 255 with all 256 patterns", last_pattern.Bytes(), kLoaded},
      {"order 255 of 8 channels with all 256 patterns", last_pattern_8.Bytes(), kLoaded},
      // Patterns whole, the samples' data missing: silence, not a failure.
      {"sample data cut short", Cut(whole, kPatterns + 2048 + 50), kLoaded},
      {"sample data missing", Cut(whole, kPatterns + 2048), kLoaded},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto rig = LoadAndPlay(c.bytes);
    EXPECT_EQ(rig->player.LoadStatus(), c.status);
    StopAndCheckReleased(*rig);
  }
}

TEST(BadInputTest, SampleDataTheFileLacksReadsAsSilence) {
  ModuleBuilder module;
  module.Sample(1, {.words = 100}).Sample(2, {.words = 50}).Note(0, 0, 0, {1, 428, 0, 0});
  const std::vector<uint8_t> whole = module.Bytes();
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->player.ResetCard();
  // The whole module first, so the card memory holds sound where the cut
  // one must leave silence.
  rig->Load(whole, "whole.mod");
  ASSERT_EQ(rig->player.LoadStatus(), kLoaded);
  constexpr size_t kKept = 60;
  rig->Load(Cut(whole, module.SampleDataAt(1) + kKept), "cut.mod");
  ASSERT_EQ(rig->player.LoadStatus(), kLoaded);
  const SampleTable& samples = rig->state.Samples;
  EXPECT_EQ(samples.Length[0], 200);
  EXPECT_EQ(samples.Length[1], 100);
  const gf1::SampleMemory& memory = rig->card.Memory();
  for (uint32_t n = 0; n < kKept; ++n) ASSERT_EQ(memory.Peek(samples.Address[0] + n), ModuleBuilder::SampleByte(1, n));
  // The rest of sample 1, its copied last byte, and all of sample 2 with its copy.
  for (uint32_t a = samples.Address[0] + kKept; a < samples.Address[1] + 101; ++a) ASSERT_EQ(memory.Peek(a), 0) << a;
  StopAndCheckReleased(*rig);
}

// Each pattern's first row sets speed 1 and breaks to the next position, so
// every row tick reads a new position.
std::vector<uint8_t> PositionsSong(uint8_t length, uint8_t restart) {
  ModuleBuilder module;
  std::vector<uint8_t> orders(128);
  for (int p = 0; p < 128; ++p) {
    orders[p] = static_cast<uint8_t>(p);
    module.Note(p, 0, 0, {0, 0, 0xF, 1}).Note(p, 0, 1, {0, 0, 0xD, 0});
  }
  return module.Song(length, restart, orders).Bytes();
}

struct SongCase {
  uint8_t length, restart;
  std::vector<int> positions;  // the first ones played
};

std::vector<int> Counting(int from, int to) {
  std::vector<int> positions;
  for (int p = from; p <= to; ++p) positions.push_back(p);
  return positions;
}

std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BadInputTest, SongLengthsAndRestartsOutsideTheTablePlayPositionsInsideIt) {
  const SongCase cases[] = {
      {0, 0, {0, 0, 0, 0}},  // every load wraps at once
      {0, 5, {5, 5, 5}},
      {3, 119, {0, 1, 2, 119, 119, 119}},  // the last restart taken
      {3, 120, {0, 1, 2, 0, 1, 2, 0}},
      {3, 255, {0, 1, 2, 0, 1}},
      {128, 2, Then(Counting(0, 127), {2, 3})},
      // The order table ends at 128 whatever the header says.
      {129, 2, Then(Counting(0, 127), {2, 3})},
      {255, 2, Then(Counting(0, 127), {2, 3})},
  };
  for (const SongCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << int{c.length} << " restart " << int{c.restart});
    auto rig = LoadAndPlay(PositionsSong(c.length, c.restart));
    ASSERT_EQ(rig->player.LoadStatus(), kLoaded);
    StopAndCheckReleased(*rig);
    // The same rows again, a row at a time.
    rig = Loaded(PositionsSong(c.length, c.restart));
    std::vector<int> played;
    for (size_t n = 0; n < c.positions.size(); ++n) {
      ProcessRow(rig->state);
      played.push_back(rig->state.OrderIndex - 1);
    }
    EXPECT_EQ(played, c.positions);
  }
}

struct NoteCase {
  const char* what;
  uint8_t sample;
  uint16_t period;
  uint16_t sample_after;  // the channel's sample once the row is read
  uint16_t target_period;
  VoiceActionCode action;
};

TEST(BadInputTest, NotesOutsideTheTablesStayInside) {
  // Sample 1 of finetune -8, whose lowest note is 907; sample 31 of finetune 0.
  const NoteCase cases[] = {
      {"no note", 0, 0, 1, 0, VoiceActionCode::kNothing},
      {"period 1: above the highest note", 0, 1, 1, PeriodTable[8][35], VoiceActionCode::kStartNote},
      {"period 856", 0, 856, 1, 907, VoiceActionCode::kStartNote},
      // Longer than the lowest note: nearest to it.
      {"period 857", 0, 857, 1, 907, VoiceActionCode::kStartNote},
      {"period 4095", 0, 4095, 1, 907, VoiceActionCode::kStartNote},
      {"sample 31", 31, 428, 31, 428, VoiceActionCode::kStartNote},
      // Past the sample table: names no sample, the channel keeps its own.
      {"sample 32", 32, 428, 1, PeriodTable[8][12], VoiceActionCode::kStartNote},
      {"sample 255", 255, 0, 1, 0, VoiceActionCode::kNothing},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder module;
    module.Sample(1, {.words = 100, .finetune = 8, .volume = 20})
        .Sample(31, {.words = 100, .volume = 30})
        .Note(0, 0, 0, {1, 0, 0, 0})
        .Note(0, 1, 0, {c.sample, c.period, 0, 0});
    auto rig = LoadAndPlay(module.Bytes());
    ASSERT_EQ(rig->player.LoadStatus(), kLoaded);
    StopAndCheckReleased(*rig);
    rig = Loaded(module.Bytes());
    ProcessRow(rig->state);
    ChannelRecord& channel = rig->state.Channels[0];
    channel.VoiceAction = VoiceActionCode::kNothing;  // as phase 5 leaves it
    ProcessRow(rig->state);
    EXPECT_EQ(channel.SampleNumber, c.sample_after);
    EXPECT_EQ(channel.Volume, c.sample_after == 31 ? 30 : 20);
    EXPECT_EQ(channel.VoiceAction, c.action);
    EXPECT_EQ(channel.TargetPeriod, c.target_period);
    if (c.period) {
      EXPECT_EQ(channel.Period, c.target_period);
    }
  }
}

struct LoopCase {
  const char* what;
  std::string signature;  // empty: 15 samples, loop values in bytes
  SampleSpec sample;
  uint16_t length, loop_start, loop_length;  // bytes; a loop length of 2 or less does not loop
};

TEST(BadInputTest, LoopsBeyondTheSampleEndInsideIt) {
  const LoopCase cases[] = {
      {"loop longer than the rest", "M.K.", {.words = 100, .loop_start = 50, .loop_length = 100}, 200, 100, 100},
      {"loop from the end", "M.K.", {.words = 100, .loop_start = 100, .loop_length = 10}, 200, 200, 0},
      {"15 samples, loop longer than the rest",
       "",
       {.words = 100, .loop_start = 150, .loop_length = 100},
       200,
       150,
       50},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder module(c.signature);
    module.Sample(1, c.sample).Note(0, 0, 0, {1, 428, 0, 0});
    auto rig = LoadAndPlay(module.Bytes());
    ASSERT_EQ(rig->player.LoadStatus(), kLoaded);
    EXPECT_EQ(rig->state.Samples.Length[0], c.length);
    EXPECT_EQ(rig->state.Samples.LoopStart[0], c.loop_start);
    EXPECT_EQ(rig->state.Samples.LoopLength[0], c.loop_length);
    StopAndCheckReleased(*rig);
  }
}

struct NoLoopCase {
  const char* what;
  std::string signature;
  SampleSpec sample;
};

TEST(BadInputTest, LoopsStartingPastTheSampleEndDoNotLoop) {
  const NoLoopCase cases[] = {
      {"start past the end", "M.K.", {.words = 100, .loop_start = 150, .loop_length = 10}},
      {"start and length at their largest", "M.K.", {.words = 100, .loop_start = 0xFFFF, .loop_length = 0xFFFF}},
      {"15 samples, start past the end", "", {.words = 100, .loop_start = 300, .loop_length = 50}},
      {"empty sample with a loop", "M.K.", {.words = 0, .loop_start = 10, .loop_length = 10}},
  };
  for (const NoLoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleBuilder module(c.signature);
    module.Sample(1, c.sample).Note(0, 0, 0, {1, 428, 0, 0});
    auto rig = LoadAndPlay(module.Bytes());
    ASSERT_EQ(rig->player.LoadStatus(), kLoaded);
    const SampleTable& samples = rig->state.Samples;
    EXPECT_LE(samples.LoopStart[0], samples.Length[0]);
    EXPECT_LE(samples.LoopLength[0], 2);
    // The voice never plays past the sample's end.
    EXPECT_EQ(rig->state.Channels[0].VoiceControl, kVoicePlayOnce);
    StopAndCheckReleased(*rig);
  }
}

// The module file on the host's disk, where the intro looks for it.
struct DiskMachine {
  PosixFiles files;
  Machine machine{{.files = &files}};
  Player& player = machine.player();
};

class DiskTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() / ("mireldan-bad-input-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    path_ = (directory_ / "kel-chip.mod").string();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // The load as the intro makes it, then the music started and run.
  void LoadAndPlay(DiskMachine& m) const {
    m.player.InitPlayer();
    m.player.ResetCard();
    m.player.LoadModule(path_.data(), static_cast<uint8_t>(path_.size()));
    m.player.StartMusic();
    for (int n = 0; n < 100; ++n) m.machine.Virtual().WaitUntil(m.machine.Timer().timer.NextPeriodEnd());
    EXPECT_EQ(m.player.MusicPlaying(), 0);
    m.player.StopMusic();
    m.player.ResetCard();
    EXPECT_EQ(m.machine.Memory().Outstanding(), 0u);
  }

  std::filesystem::path directory_;
  std::string path_;
};

TEST_F(DiskTest, ADirectoryNamedLikeTheModuleIsNotLoaded) {
  std::filesystem::create_directory(path_);
  auto m = std::make_unique<DiskMachine>();
  LoadAndPlay(*m);
  EXPECT_EQ(m->player.ModuleLoaded(), 0);
  EXPECT_NE(m->player.LoadStatus(), kLoaded);
}

// As DOS refuses to open a directory as a file.
TEST_F(DiskTest, ADirectoryNamedLikeTheModuleDoesNotOpen) {
  std::filesystem::create_directory(path_);
  auto m = std::make_unique<DiskMachine>();
  LoadAndPlay(*m);
  EXPECT_EQ(m->player.LoadStatus(), kFileDidNotOpen);
}

// A FIFO would hold the open until a writer came, a device never end: the
// program must not wait on either.
TEST_F(DiskTest, AFifoOrADeviceNamedLikeTheModuleDoesNotOpenAndIsNotWaitedFor) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "device");
    std::filesystem::remove(path_);
    if (fifo)
      ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
    else
      std::filesystem::create_symlink("/dev/zero", path_);
    alarm(10);  // a wait ends the test here
    auto m = std::make_unique<DiskMachine>();
    LoadAndPlay(*m);
    alarm(0);
    EXPECT_EQ(m->player.LoadStatus(), kFileDidNotOpen);
  }
}

TEST_F(DiskTest, AnUnreadableModuleDoesNotOpen) {
  const std::vector<uint8_t> module = TwoPatterns().Bytes();
  std::ofstream(path_, std::ios::binary)
      .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  chmod(path_.c_str(), 0);
  if (access(path_.c_str(), R_OK) == 0) GTEST_SKIP() << "this user reads files whatever their mode";
  auto m = std::make_unique<DiskMachine>();
  LoadAndPlay(*m);
  EXPECT_EQ(m->player.ModuleLoaded(), 0);
  EXPECT_EQ(m->player.LoadStatus(), kFileDidNotOpen);
}

// An installed program keeps its module in its data folder: a plain name
// missing here is found there, the working directory's own file first.
TEST_F(DiskTest, APlainNameMissingHereIsFoundInTheFallbackFolder) {
  const auto write = [](const std::filesystem::path& path, uint8_t byte) { std::ofstream(path).put(char(byte)); };
  const std::filesystem::path here = directory_ / "here";
  std::filesystem::create_directory(here);
  write(directory_ / "kel-chip.mod", 1);
  write(directory_ / "other.mod", 2);
  write(here / "kel-chip.mod", 3);
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(here);
  PosixFiles files(directory_.string());
  const auto first_byte = [&](const char* name) {
    uint16_t handle = 0;
    if (!files.Open(name, &handle)) return -1;
    uint8_t byte = 0;
    files.Read(handle, &byte, 1);
    files.Close(handle);
    return int{byte};
  };
  EXPECT_EQ(first_byte("kel-chip.mod"), 3);
  EXPECT_EQ(first_byte("other.mod"), 2);
  EXPECT_EQ(first_byte("./other.mod"), -1);  // a path is taken as it is written
  EXPECT_EQ(first_byte("missing.mod"), -1);
  std::filesystem::current_path(was);
}

TEST(BadInputTest, ANameWithNoRoomForItsEndLeavesNoEarlierSuccess) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->Load(TwoPatterns().Bytes(), "kel-chip.mod");
  ASSERT_EQ(rig->player.LoadStatus(), kLoaded);
  const int opened = rig->files.OpenAttempts();
  const std::string name(255, 'k');
  rig->player.LoadModule(name.data(), 255);
  EXPECT_EQ(rig->files.OpenAttempts(), opened);
  EXPECT_EQ(rig->player.ModuleLoaded(), 0);
  EXPECT_NE(rig->player.LoadStatus(), kLoaded);
  EXPECT_EQ(rig->memory.Outstanding(), 0u);
}

struct UltrasndCase {
  std::optional<std::string> value;
  uint16_t card_port;
};

// The card reset's port traffic, which a card base names.
std::vector<PortAccess> ResetTraffic(const std::optional<std::string>& ultrasnd) {
  auto rig = std::make_unique<PlayerRig>();
  rig->environment.Set("ULTRASND", ultrasnd);
  rig->player.InitPlayer();
  rig->player.ResetCard();
  return rig->ports.Log();
}

TEST(BadInputTest, UltrasndThatNamesNoCardBaseKeepsTheDefault) {
  const std::string long_value = "240," + std::string(251, '9');
  const UltrasndCase cases[] = {
      {"", 0x220},
      {"2", 0x220},
      {"24", 0x220},
      {"240", 0x220},
      {"240;1,1,5,5", 0x220},  // no comma fourth
      {",,,,", 0x220},         // a comma as the digit
      {"2 0,1,1,5,5", 0x220},  // a blank as the digit
      {"2/0,1,1,5,5", 0x220},  // just below "0"
      {"2:0,1,1,5,5", 0x220},  // just above "9"
      {"2A0,1,1,5,5", 0x220},  // hexadecimal
      {"2\xff"
       "0,1,1,5,5",
       0x220},  // a byte above 127
      {"2\t0,1,1,5,5", 0x220},
      {"200,1,1,5,5", 0x220},  // digits that name no base of the card
      {"270,1,1,5,5", 0x220},
      {"290,1,1,5,5", 0x220},
      {"240,", 0x240},  // four characters are enough
      {"x4y,", 0x240},  // the first and third are not looked at
      {"230,1,1,5,5", 0x230},
      {"250,1,1,5,5", 0x250},
      {long_value, 0x240},            // 255 characters
      {long_value + "99999", 0x240},  // longer: the platform keeps the first 255
      {std::string(300, ','), 0x220},
  };
  const std::vector<PortAccess> default_traffic = ResetTraffic(std::nullopt);
  for (const UltrasndCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.value.value_or("(absent)") << '"');
    auto rig = std::make_unique<PlayerRig>();
    rig->environment.Set("ULTRASND", c.value);
    rig->player.InitPlayer();
    EXPECT_EQ(*rig->player.Info().CardPort, c.card_port);
    // A value that names no base leaves the card's writes where they were.
    if (c.card_port == kDefaultCardPort) {
      EXPECT_EQ(ResetTraffic(c.value), default_traffic);
    }
  }
}

}  // namespace
}  // namespace mireldan
