// The synthesiser sounds only when it runs with its output enabled and the
// line output is on; holding it in reset silences and clears the voices.
#include <gtest/gtest.h>

#include <vector>

#include "platform/interrupt_lock.h"
#include "player/card_reset.h"
#include "player/card_tables.h"
#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

struct OutputCase {
  const char* name;
  std::vector<uint8_t> reset_writes;
  uint8_t mix_control;
  bool sounds;
  uint8_t reset_read;
};

class OutputTest : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputTest, SoundsOnlyWhenRunningWithOutputOn) {
  const OutputCase& c = GetParam();
  constexpr uint32_t kDc = 0x100;
  CardPorts ports;
  for (uint8_t value : c.reset_writes) ports.Write8(CardRegister::kReset, value);
  ports.PokeBytes(kDc, std::vector<uint8_t>{100, 100});
  ports.SetUpVoice(0, kDc, kDc + 1, 0, VolumeTable[63], 7);
  ports.WriteMixControl(c.mix_control);
  const StereoFrame frame = ports.Render(4).back();
  EXPECT_EQ(frame.left != 0 && frame.right != 0, c.sounds);
  if (!c.sounds) {
    EXPECT_EQ(frame, (StereoFrame{0, 0}));
  }
  EXPECT_EQ(ports.Read8(0x4C), c.reset_read);
}

INSTANTIATE_TEST_SUITE_P(Sequences, OutputTest,
                         testing::Values(OutputCase{"PowerOn", {}, 0x00, false, 0x00},
                                         OutputCase{"RunWithoutOutput", {0, 1}, 0x00, false, 0x01},
                                         // Leaving reset clears the output enable: 3 must come again.
                                         OutputCase{"StraightToThree", {0, 3}, 0x00, false, 0x01},
                                         OutputCase{"ThePlayersOrder", {0, 1, 3}, 0x00, true, 0x03},
                                         OutputCase{"LineInputOff", {0, 1, 3}, 0x01, true, 0x03},
                                         OutputCase{"LineOutputOff", {0, 1, 3}, 0x02, false, 0x03},
                                         OutputCase{"BothOff", {0, 1, 3}, 0x03, false, 0x03},
                                         OutputCase{"HeldAgain", {0, 1, 3, 0}, 0x00, false, 0x00}),
                         CaseName{});

// Holding the synthesiser in reset stops every voice and ramp, sets volume 0
// and pan 7 and goes back to 14 voices; sample memory keeps its contents.
TEST(ResetTest, ClearsTheVoicesAndKeepsSampleMemory) {
  CardPorts ports;
  ports.Run();
  ports.Poke(0xABCDE, 0x42);
  ports.SetUpVoice(3, 0x1000, 0x2000, 0x0400, VolumeTable[63], 2);
  ports.Write8(CardRegister::kVoiceControl, 0);
  ports.Write8(CardRegister::kVolumeRampControl, 0);
  ASSERT_EQ(ports.card.OutputRateHz(), 30870);
  ports.WriteReset({0, 1, 3});
  EXPECT_EQ(ports.card.OutputRateHz(), 44100);
  ports.SelectVoice(3);
  EXPECT_EQ(ports.Read8(0x80), 0x03);
  EXPECT_EQ(ports.Read8(0x8D), 0x03);
  EXPECT_EQ(ports.Read16(0x89), 0);
  EXPECT_EQ(ports.Read8(0x8C), 7);
  EXPECT_EQ(ports.Peek(0xABCDE), 0x42);
}

class NoInterrupts final : public InterruptLock {
 public:
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
};

// The player's own reset, from a card left playing loud: 20 voices at
// 30870 Hz, the output on, every voice stopped with its ramp stopped, voices
// 0..19 at the quietest volume with the fast ramp rate.
TEST(ResetTest, ThePlayersResetLeavesTheCardReadyToPlay) {
  CardPorts ports;
  ports.Run();
  ports.PokeBytes(0x100, std::vector<uint8_t>(64, 100));
  for (uint8_t voice = 0; voice < 32; ++voice) {
    ports.SetUpVoice(voice, 0x100, 0x13F, 0x0400, 0xF000, 0);
    ports.Write8(CardRegister::kVoiceControl, 0x08);
  }
  ASSERT_NE(ports.Render(1)[0], (StereoFrame{0, 0}));

  uint16_t base = Card::kDefaultBase;
  CardIo io(ports.bus, base);
  NoInterrupts interrupts;
  FrequencyTable frequencies{};
  ResetAndInitialiseCard(io, interrupts, frequencies);

  EXPECT_EQ(ports.card.ActiveVoices(), 20);
  EXPECT_EQ(ports.card.OutputRateHz(), 30870);
  EXPECT_EQ(ports.Read8(0x4C), 0x03);
  EXPECT_TRUE(ports.card.Audible());
  for (uint8_t voice = 0; voice < 32; ++voice) {
    ports.SelectVoice(voice);
    EXPECT_EQ(ports.Read8(0x80) & 0x03, 0x03) << "voice " << int(voice);
    EXPECT_EQ(ports.Read8(0x8D) & 0x03, 0x03) << "voice " << int(voice);
    EXPECT_EQ(ports.Read16(0x89), voice < 20 ? VolumeTable[0] : 0) << "voice " << int(voice);
    EXPECT_EQ(ports.Read8(0x86), voice < 20 ? 0x3F : 0) << "voice " << int(voice);
  }
  EXPECT_EQ(ports.Render(1)[0], (StereoFrame{0, 0})) << "what played before is silent";
}

// Register access through the data ports: 16-bit registers take the word (or a
// latched low byte and then the high byte), 8-bit ones the high byte alone;
// reads mirror that.
TEST(PortTest, DataWordAndHighByteRules) {
  CardPorts ports;
  const uint16_t base = ports.card.Base();
  ports.SelectVoice(5);

  ports.bus.Out8(base + 0x103, 0x01);  // frequency control, in two byte writes
  ports.bus.Out8(base + 0x104, 0x34);
  EXPECT_EQ(ports.Read16(0x81), 0) << "a low byte alone only latches";
  ports.bus.Out8(base + 0x103, 0x01);
  ports.bus.Out8(base + 0x105, 0x12);
  EXPECT_EQ(ports.Read16(0x81), 0x1234);

  ports.Write16(CardRegister::kPanPosition, 0x0C05);  // an 8-bit register takes the high byte
  EXPECT_EQ(ports.Read8(0x8C), 0x0C);

  ports.Write16(CardRegister::kCurrentVolume, 0xDF8F);  // bits 3..0 do not exist
  EXPECT_EQ(ports.Read16(0x89), 0xDF80);
  ports.Write16(CardRegister::kLoopStartLow, 0x8A1F);  // nor do bits 4..0 of a bound
  EXPECT_EQ(ports.Read16(0x83), 0x8A00);
  ports.Write16(CardRegister::kCurrentPositionLow, 0x8A1F);  // the position keeps 9 fraction bits
  EXPECT_EQ(ports.Read16(0x8B), 0x8A1F);
  ports.Write16(CardRegister::kCurrentPositionHigh, 0xE246);  // address bits 19..7 in bits 12..0
  EXPECT_EQ(ports.Read16(0x8A), 0x0246);

  ports.Write8(CardRegister::kActiveVoices, 0xD3);
  EXPECT_EQ(ports.Read8(0x8E), 0xF3);
  EXPECT_EQ(ports.Read8(0x8F), 0xE0) << "no voice interrupt pending";
  EXPECT_EQ(ports.bus.In8(base + 0x006), 0) << "interrupt status";
  EXPECT_EQ(ports.bus.In8(base + 0x000), 0xFF) << "the mix control is write only";
}

// The card answers at any base; the select ports are per card.
TEST(PortTest, MovesWithItsBase) {
  CardPorts ports(0x240);
  ports.Poke(0x1234, 0x77);
  EXPECT_EQ(ports.Peek(0x1234), 0x77);
  EXPECT_EQ(ports.bus.DeviceAt(0x220 + 0x107), nullptr);
  EXPECT_EQ(ports.bus.DeviceAt(0x240 + 0x107), &ports.card);
}

}  // namespace
}  // namespace mireldan::gf1
