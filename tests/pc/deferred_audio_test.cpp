// The card rendered in large pieces between port accesses makes the frames
// it makes when rendered at every timer period, and a read of the card sees
// it at its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/machine.h"
#include "platform/pc/interrupt_controller.h"
#include "player/card_io.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

struct Played {
  explicit Played(bool deferred)
      : machine({.sink = [this](const gf1::StereoFrame* f, size_t n) { frames.insert(frames.end(), f, f + n); },
                 .deferred = deferred}) {
    player.ResetCard();
    ModuleBuilder module;
    module.Sample(1, {.words = 3000});  // ends by itself: the card stops the voice
    module.Sample(2, {.words = 900, .loop_start = 100, .loop_length = 800});
    for (int row = 0; row < 64; row += 3)
      module.Note(0, row, row % 4, {uint8_t(1 + row % 2), uint16_t(150 + 4 * row), 0xA, 0x04});
    machine.LoadModule(module.Bytes());
    player.StartMusic();
  }
  // Runs the periods, reading voice 1's position through the ports now and then.
  std::vector<uint32_t> Run(int periods) {
    std::vector<uint32_t> positions;
    CardIo card(machine.Bus(), player.State().CardPort);
    for (int n = 1; n <= periods; ++n) {
      machine.Virtual().WaitUntil(machine.Timer().timer.NextPeriodEnd());
      if (n % 37) continue;
      card.SelectVoice(1);
      positions.push_back(uint32_t{card.ReadRegister16(CardRegister::kCurrentPositionHighRead)} << 16 |
                          card.ReadRegister16(CardRegister::kCurrentPositionLowRead));
    }
    machine.Audio().Flush();
    return positions;
  }

  std::vector<gf1::StereoFrame> frames;
  Machine machine;
  Player& player = machine.player();
};

TEST(DeferredAudioTest, MakesTheSameFramesAndReadsSeeTheCardAtItsTime) {
  auto eager = std::make_unique<Played>(false);
  auto deferred = std::make_unique<Played>(true);
  constexpr int kPeriods = 6000;  // 6 s of the player's 1000 Hz timer
  const std::vector<uint32_t> eager_positions = eager->Run(kPeriods);
  EXPECT_EQ(deferred->Run(kPeriods), eager_positions);
  // 20 voices: 30870 frames a second, the periods 1193 / 1193182 s apart.
  EXPECT_NEAR(double(eager->frames.size()), kPeriods * 1193.0 / 1193182 * 30870, 1);
  ASSERT_EQ(deferred->frames.size(), eager->frames.size());
  EXPECT_TRUE(deferred->frames == eager->frames);
  // Not a silent run that would match trivially.
  EXPECT_GT(std::count_if(eager->frames.begin(), eager->frames.end(), [](auto f) { return f.left != 0; }), 30870);
}

// The player's ports in a deferred render answer as the bus does: the card's
// ports in line, the others (the interrupt controller, nothing at all) on
// the bus, and a word that the card splits into bytes.
TEST(DeferredAudioTest, ThePortsInFrontOfTheCardAnswerAsTheBus) {
  PortBus bus;
  gf1::Card card;
  card.Attach(bus);
  CardAudio audio(card);
  audio.Defer(bus);
  InterruptController controller;
  controller.Attach(bus);
  DeferredCardPorts ports(bus, audio);
  constexpr uint16_t kBase = gf1::Card::kDefaultBase;
  struct Access {
    uint16_t port;
    bool word;
    uint16_t value;
  };
  const Access writes[] = {
      {kBase + 0x103, false, 0x4C},
      {kBase + 0x105, false, 0x01},  // reset: running
      {kBase + 0x102, false, 0x07},  // voice 7
      {kBase + 0x103, false, 0x01},
      {kBase + 0x104, true, 0x1234},  // frequency: a word register
      {kBase + 0x103, false, 0x0D},
      {kBase + 0x104, false, 0x55},  // ramp control: low byte latched,
      {kBase + 0x105, false, 0x21},  // the high byte writes
      {kBase + 0x103, false, 0x43},
      {kBase + 0x104, true, 0x0042},  // sample memory at 0x42
      {kBase + 0x107, false, 0x99},   // poked
      {kBase + 0x102, true, 0x0305},  // voice select and register select as two bytes
      {InterruptController::kMaskPort, false, 0xFE},
      {0x300, false, 0x12},  // nobody's
  };
  for (const Access& a : writes) {
    if (a.word) {
      ports.Out16(a.port, a.value);
    } else {
      ports.Out8(a.port, static_cast<uint8_t>(a.value));
    }
  }
  EXPECT_EQ(card.Memory().Peek(0x42), 0x99);
  EXPECT_EQ(card.VoiceAt(7).Frequency(), 0x1234);
  EXPECT_EQ(bus.In8(InterruptController::kMaskPort), 0xFE);
  const Access reads[] = {
      {kBase + 0x102, false, 0}, {kBase + 0x103, false, 0},
      {kBase + 0x105, false, 0}, {kBase + 0x104, true, 0},
      {kBase + 0x107, false, 0}, {kBase + 0x106, true, 0},
      {kBase + 0x000, false, 0}, {InterruptController::kMaskPort, false, 0},
      {0x300, false, 0},         {0x300, true, 0},
  };
  for (const Access& a : reads) {
    SCOPED_TRACE(a.port);
    if (a.word) {
      EXPECT_EQ(ports.In16(a.port), bus.In16(a.port));
    } else {
      EXPECT_EQ(ports.In8(a.port), bus.In8(a.port));
    }
  }
}

}  // namespace
}  // namespace mireldan
