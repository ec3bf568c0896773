// The card rendered in large pieces between port accesses makes the frames
// it makes when rendered at every timer period, and a read of the card sees
// it at its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/machine.h"
#include "platform/pc/guarded_device.h"
#include "platform/pc/interrupt_controller.h"
#include "player/card_io.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

// The bus's ports with nothing more: a loader's block goes through them a
// poke at a time, as on the PC.
class BytePorts final : public PortIo {
 public:
  explicit BytePorts(PortIo& inner) : inner_(inner) {}
  uint8_t In8(uint16_t port) override { return inner_.In8(port); }
  uint16_t In16(uint16_t port) override { return inner_.In16(port); }
  void Out8(uint16_t port, uint8_t value) override { inner_.Out8(port, value); }
  void Out16(uint16_t port, uint16_t value) override { inner_.Out16(port, value); }

 private:
  PortIo& inner_;
};

struct Played {
  // Eager, the loader pokes its samples a byte at a time through the ports.
  explicit Played(bool deferred)
      : machine({.sink = [this](const gf1::StereoFrame* f, size_t n) { frames.insert(frames.end(), f, f + n); },
                 .deferred = deferred,
                 .player_ports = deferred ? std::function<PortIo&(PortBus&)>()
                                          : [this](PortBus& bus) -> PortIo& { return bytes.emplace(bus); }}) {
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
  std::optional<BytePorts> bytes;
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
  // The deferred loader's samples went into card memory in one block, the
  // eager one's a byte at a time through the ports.
  EXPECT_EQ(std::memcmp(deferred->machine.Card().Memory().Points(), eager->machine.Card().Memory().Points(),
                        gf1::SampleMemory::kSizeBytes + gf1::SampleMemory::kReadPadding),
            0);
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

// One card and the way the player's ports reach it.
enum class Route { kBytes, kBus, kDeferred, kLocked };
struct UploadedCard {
  explicit UploadedCard(Route route) : audio(card), guarded(card, lock) {
    card.Attach(bus);
    if (route == Route::kDeferred) audio.Defer(bus);
    if (route == Route::kLocked) guarded.Replace(bus);
    ports = route == Route::kBytes      ? static_cast<PortIo*>(&bytes)
            : route == Route::kDeferred ? static_cast<PortIo*>(&deferred)
                                        : &bus;
  }
  PortBus bus;
  gf1::Card card;
  CardAudio audio;
  std::mutex lock;
  GuardedDevice guarded;
  BytePorts bytes{bus};
  DeferredCardPorts deferred{bus, audio};
  PortIo* ports;
};

// Blocks at the bottom and the top of memory, wrapping over the top (whose
// partner byte mirrors address 0), with address bits above 19, over a voice
// held still on a point the block replaces, empty, and longer than the
// memory; taken whole by the card on the bus, behind a render's deferred
// ports and behind the real-time device lock, and poked a byte at a time.
TEST(DeferredAudioTest, ABlockUploadLeavesTheCardAsBytePokesDo) {
  struct Block {
    uint32_t address;
    uint32_t count;
  };
  const Block blocks[] = {{0x00000, 5000}, {0x3FF00, 0x300}, {0xFFF00, 0x180},   {0xFABCDE, 700},
                          {0x20000, 0},    {0x40010, 64},    {0x7FFF0, 0x100010}};
  std::vector<std::unique_ptr<UploadedCard>> cards;
  for (Route route : {Route::kBytes, Route::kBus, Route::kDeferred, Route::kLocked})
    cards.push_back(std::make_unique<UploadedCard>(route));
  const auto render = [](UploadedCard& c, size_t frames) {
    std::vector<gf1::StereoFrame> out(frames);
    c.card.Render(out.data(), frames);
    return out;
  };
  for (auto& c : cards) {
    CardIo io(*c->ports, gf1::Card::kDefaultBase);
    for (uint8_t reset : {0, 1, 3}) io.WriteRegister8(CardRegister::kReset, reset);
    io.WriteMixControl(0);
    // Voice 2 stopped on 0x40020: it adds that point's level, held still.
    io.SelectVoice(2);
    io.WriteRegister8(CardRegister::kVoiceControl, kVoiceStop);
    io.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, 0x40020);
    io.WriteRegister16(CardRegister::kCurrentVolume, 0xF000);
    // Voice 5 loops over the blocks at the bottom of memory.
    io.SelectVoice(5);
    io.WriteAddress(CardRegister::kLoopStartHigh, CardRegister::kLoopStartLow, 0x10);
    io.WriteAddress(CardRegister::kEndHigh, CardRegister::kEndLow, 0x1300);
    io.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, 0x10);
    io.WriteRegister16(CardRegister::kFrequencyControl, 0x0C00);
    io.WriteRegister16(CardRegister::kCurrentVolume, 0xE000);
    io.WriteRegister8(CardRegister::kVoiceControl, kVoiceLoop);
    render(*c, 300);
  }
  UploadedCard& poked = *cards[0];
  uint32_t seed = 12345;
  for (const Block& block : blocks) {
    SCOPED_TRACE(block.address);
    std::vector<uint8_t> bytes(block.count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    for (auto& c : cards)
      CardIo(*c->ports, gf1::Card::kDefaultBase).PokeCardBytes(block.address, bytes.data(), block.count);
    const std::vector<gf1::StereoFrame> heard = render(poked, 200);
    EXPECT_NE(heard.back().left, 0);  // not a silence that would match trivially
    for (size_t route = 1; route < cards.size(); ++route) {
      SCOPED_TRACE(route);
      UploadedCard& c = *cards[route];
      EXPECT_EQ(std::memcmp(poked.card.Memory().Points(), c.card.Memory().Points(),
                            gf1::SampleMemory::kSizeBytes + gf1::SampleMemory::kReadPadding),
                0);
      // The selected register, and the data port at the address last set.
      for (uint16_t offset : {0x103, 0x107})
        EXPECT_EQ(c.bus.In8(gf1::Card::kDefaultBase + offset), poked.bus.In8(gf1::Card::kDefaultBase + offset));
      EXPECT_TRUE(render(c, 200) == heard);
    }
  }
}

}  // namespace
}  // namespace mireldan
