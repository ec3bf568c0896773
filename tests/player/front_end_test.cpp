/*
 * Runs the player's public calls on a fresh rig of fakes and checks what they leave in the state,
 * the port log, the timer, its interrupt vector and the memory count. Each test calls InitPlayer
 * first, as it settles the card port that later calls write to. The other calls depend on each
 * other: a start needs a loaded module, and a stop, whether asked for or caused by a new load or
 * by a reset while playing, also unloads the module.
 */
#include "player/front_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "player/loader.h"
#include "tests/player/fakes.h"
#include "tests/player/module_builder.h"
#include "tests/player/player_rig.h"

namespace mireldan {
namespace {

// One pattern with a single note of sample 1, whose 50 words make 100 bytes: enough to load and
// play.
std::vector<uint8_t> SmallModule() {
  return ModuleBuilder().Sample(1, {.words = 50}).Note(0, 0, 0, {1, 428, 0, 0}).Bytes();
}

// An absent variable (nullopt) and an empty one are separate cases, though both end at the default
// port.
struct UltrasndCase {
  std::optional<std::string> value;
  uint16_t card_port;
};

// The digit is taken only if the value is long enough, has its comma fourth and names a port the
// card can use; otherwise 0x220 stands. For "240,1,1,11,7" the 4 gives 0x240. In "2?0" the
// character is 15 above '0' in ASCII, so plain subtraction would give 0x2F0.
TEST(FrontEndTest, UltrasndNamesTheBasePortByItsSecondCharacter) {
  const UltrasndCase cases[] = {
      {"240,1,1,11,7", 0x240},
      {"260,3,3,5,5", 0x260},
      {"210,1,1,5,5", 0x210},
      {"220", 0x220},          // too short
      {"240 1,1,5,5", 0x220},  // no comma fourth
      {std::nullopt, 0x220},   // absent
      {"", 0x220},
      // Characters that name no jumper setting of the card would aim its
      // writes at other devices: 0x200, 0x270, 0x2F0, 0x3F0...
      {"200,1,1,5,5", 0x220},
      {"270,1,1,5,5", 0x220},
      {"2?0,1,1,5,5", 0x220},
      {"2~0,1,1,5,5", 0x220},
  };
  for (const UltrasndCase& c : cases) {
    auto rig = std::make_unique<PlayerRig>();
    rig->environment.Set("ULTRASND", c.value);
    rig->player.InitPlayer();
    EXPECT_EQ(*rig->player.Info().CardPort, c.card_port) << c.value.value_or("(absent)");
    // Choosing the port must not touch the hardware: InitPlayer makes no port access.
    EXPECT_TRUE(rig->ports.Log().empty());
  }
}

// PlayerInfo hands a host raw pointers into the state, so its layout is an interface of its own.
// The test checks that the pointers are distinct, that nothing else is in the struct, and that
// reads and writes through them reach the live state.
TEST(FrontEndTest, PlayerInfoPointsAtTheStateInItsOrder) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  const PlayerInfo& info = rig->player.Info();
  PlayerState& s = rig->state;
  const std::vector<const void*> pointers = {info.CardPort,
                                             info.LoadStatus,
                                             info.VolumeScale,
                                             info.InterruptCount,
                                             info.ModuleCardTop,
                                             info.EffectCardTop,
                                             info.ChannelRecords,
                                             info.VolumeTable,
                                             info.SampleAddress,
                                             info.SampleLength,
                                             info.SampleVolume,
                                             info.SampleLoopStart,
                                             info.SampleLoopLength,
                                             info.EffectSampleAddress,
                                             info.EffectSampleLength,
                                             info.EffectSampleVolume,
                                             info.EffectSampleLoopStart,
                                             info.EffectSampleLoopLength};
  EXPECT_EQ(std::set<const void*>(pointers.begin(), pointers.end()).size(), 18u);
  // With 18 different pointers found above, this size leaves no room for another member or for
  // padding.
  EXPECT_EQ(sizeof(PlayerInfo), 18 * sizeof(void*));
  // What a host sees through them is what the player uses.
  *info.CardPort = 0x250;
  // The port is looked up at the time of the write, so the value changed through the pointer takes
  // effect without another InitPlayer.
  rig->player.SetMixControl(5);
  EXPECT_EQ(rig->ports.Log().back(), Out8(0x250, 5));
  rig->player.LoadModule("absent.mod", 10);
  EXPECT_EQ(*info.LoadStatus, kFileDidNotOpen);
  // Indexes 6 and 15 run on from VolumeScale into the fields laid out behind it. Moving or
  // inserting a field in that block of the state breaks hosts that read it this way, and this
  // check with them.
  EXPECT_EQ(info.VolumeScale[6], s.ChannelCount);  // the published block: VolumeScale .. TickCountdown
  EXPECT_EQ(info.VolumeScale[15], s.TickCountdown);
  EXPECT_EQ(info.VolumeTable[63], 0xDF80);
  // Comparing the address of a later element checks the element size as well as the start of the
  // array.
  EXPECT_EQ(&info.ChannelRecords[7], &s.Channels[7]);
  EXPECT_EQ(info.SampleLoopLength + 30, &s.Samples.LoopLength[30]);
  EXPECT_EQ(info.EffectSampleLoopLength + 62, &s.EffectSamples.LoopLength[62]);
}

TEST(FrontEndTest, ResetCardEndsWithTheMixControlValue) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->player.ResetCard();
  const auto& log = rig->ports.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], Out8(0x220, 0));
  EXPECT_EQ(log.back(), Out8(0x220, 1));  // line input off, output on
  // Only the low byte, 0x02, reaches the port. The value is also remembered, so the reset that
  // follows ends with it and not with the initial 1.
  rig->player.SetMixControl(0x0102);
  rig->player.ResetCard();
  EXPECT_EQ(rig->ports.Log().back(), Out8(0x220, 0x02));
}

TEST(FrontEndTest, StartMusicNeedsALoadedModuleAndRunsOnce) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  const InterruptVector system_clock = rig->vector.ReadTimerVector();
  rig->player.StartMusic();
  EXPECT_EQ(rig->player.MusicPlaying(), 0);
  // A refused start must leave the timer vector alone, not just report that nothing plays.
  EXPECT_EQ(rig->vector.ReadTimerVector(), system_clock);

  rig->Load(SmallModule());
  ASSERT_EQ(rig->player.ModuleLoaded(), 1);
  rig->player.StartMusic();
  EXPECT_EQ(rig->player.MusicPlaying(), 1);
  // The PC timer runs at about 1193182 Hz, so a divisor of 1193 gives close to 1000 interrupts a
  // second.
  EXPECT_EQ(rig->pc.timer.Divisor(), 1193u);
  const InterruptVector handler = rig->vector.ReadTimerVector();
  EXPECT_NE(handler, system_clock);
  // Some periods pass first, so that a second start which cleared the count would be noticed.
  rig->RunPeriods(100);
  const uint32_t count = rig->state.InterruptCount;
  rig->player.StartMusic();  // a second start changes nothing
  EXPECT_EQ(rig->state.InterruptCount, count);
  EXPECT_EQ(rig->vector.ReadTimerVector(), handler);
  // Had the second start saved the vector again, it would have saved the player's own handler, and
  // StopMusic would then put that back instead of the system's.
  EXPECT_EQ(rig->state.SavedTimerVector, system_clock);

  rig->player.StopMusic();
  EXPECT_EQ(rig->player.MusicPlaying(), 0);
  EXPECT_EQ(rig->player.ModuleLoaded(), 0);
  EXPECT_EQ(rig->vector.ReadTimerVector(), system_clock);
  // 65536 is the divisor the system clock runs on, about 18.2 interrupts a second.
  EXPECT_EQ(rig->pc.timer.Divisor(), 65536u);
  EXPECT_EQ(rig->memory.Outstanding(), 0u);
}

TEST(FrontEndTest, StopMusicWhenIdleReleasesNothing) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->player.StopMusic();
  EXPECT_EQ(rig->memory.Outstanding(), 0u);
  // An empty log shows that an idle stop does not reprogram the timer either.
  EXPECT_TRUE(rig->ports.Log().empty());
  EXPECT_EQ(rig->player.ModuleLoaded(), 0);
  EXPECT_EQ(rig->player.MusicPlaying(), 0);
}

// The name's length is judged after the old module has been stopped and released, so a refused
// name still costs the caller the module that was playing.
TEST(FrontEndTest, A255CharacterNameStopsAndReleasesButOpensNothing) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->Load(SmallModule());
  rig->player.StartMusic();
  ASSERT_EQ(rig->player.LoadStatus(), kLoaded);
  const int opens = rig->files.OpenAttempts();
  const std::string name(255, 'a');
  rig->player.LoadModule(name.data(), 255);
  EXPECT_EQ(rig->files.OpenAttempts(), opens);
  EXPECT_EQ(rig->player.ModuleLoaded(), 0);
  EXPECT_EQ(rig->player.MusicPlaying(), 0);
  EXPECT_EQ(rig->memory.Outstanding(), 0u);
  // The earlier success does not stand for this call.
  EXPECT_EQ(rig->player.LoadStatus(), kFileDidNotOpen);
}

TEST(FrontEndTest, LoadWhilePlayingReplacesTheModuleAndLeavesItStopped) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->Load(SmallModule(), "first.mod");
  rig->player.StartMusic();
  rig->RunPeriods(50);
  rig->Load(ModuleBuilder("8CHN", 8).Sample(1, {.words = 10}).Bytes(), "second.mod");
  EXPECT_EQ(rig->player.ModuleLoaded(), 1);
  EXPECT_EQ(rig->player.MusicPlaying(), 0);
  EXPECT_EQ(rig->state.ChannelCount, 8);
  // A count of 2 would mean that the first module's pattern block had leaked.
  EXPECT_EQ(rig->memory.Outstanding(), 1u);  // the new pattern block only
  EXPECT_EQ(rig->pc.timer.Divisor(), 65536u);
}

// The reset unloads a module only by way of stopping it: one that is loaded but idle stays loaded
// and can still be started afterwards.
TEST(FrontEndTest, ResetCardKeepsALoadedModuleAndStopsAPlayingOne) {
  auto rig = std::make_unique<PlayerRig>();
  rig->player.InitPlayer();
  rig->Load(SmallModule());
  rig->player.ResetCard();
  EXPECT_EQ(rig->player.ModuleLoaded(), 1);
  rig->player.StartMusic();
  EXPECT_EQ(rig->player.MusicPlaying(), 1);

  // The log is emptied so that its first entries are those of the reset under test.
  rig->ports.Clear();
  rig->player.ResetCard();
  EXPECT_EQ(rig->player.MusicPlaying(), 0);
  EXPECT_EQ(rig->player.ModuleLoaded(), 0);
  // The timer is given back before the card's reset begins.
  const auto& log = rig->ports.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], Out8(0x43, 0x36));
  // Two zero bytes load a divisor of 0, which the timer counts as 65536.
  EXPECT_EQ(log[1], Out8(0x40, 0));
  EXPECT_EQ(log[2], Out8(0x40, 0));
  EXPECT_EQ(rig->memory.Outstanding(), 0u);
}

}  // namespace
}  // namespace mireldan
