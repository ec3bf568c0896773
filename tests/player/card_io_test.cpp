/*
 * Checks the card's port traffic access by access. A recording bus takes the place of the
 * hardware: it answers reads from a queue and logs what goes through it, and the tests compare
 * that log with a sequence written out by hand. The register-level tests drive CardIo directly.
 * The reset tests go through ResetRun, which performs a complete reset while it is constructed, so
 * its log is ready as soon as the object exists.
 */
#include "player/card_io.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "player/card_reset.h"
#include "player/card_tables.h"
#include "tests/player/fakes.h"
#include "tests/support/recording_bus.h"

namespace mireldan {
namespace {

// Entries below period 108 stay 0, and the rest fall as the period grows: 3579364 / 428 / 30.3 is
// 276.0, while 907 and 908 come to 130.2 and 130.1 and so share the value 130.
TEST(CardTablesTest, FrequencyTableHasTheCardValuesOfThePeriods) {
  FrequencyTable table{};
  ComputeFrequencyTable(table);
  EXPECT_EQ(table[108], 1094);
  EXPECT_EQ(table[428], 276);
  EXPECT_EQ(table[856], 138);
  EXPECT_EQ(table[907], 130);
  EXPECT_EQ(table[908], 130);
  for (int p = 0; p < 108; ++p) EXPECT_EQ(table[p], 0) << p;
  // The rate it assumes: the Amiga's 3579364 Hz clock over the period, as a
  // step of 1/1024 point per frame at 30.3 kHz; rounding and the quotient's
  // dropped remainder (under 100/3030) keep it within 0.54 of that.
  for (int p = 108; p <= 908; ++p) EXPECT_NEAR(table[p], 3579364.0 / p / 30.3, 0.5 + 100.0 / 3030) << p;
}

TEST(CardTablesTest, PeriodsPastTheTableTakeItsLastEntry) {
  FrequencyTable table{};
  ComputeFrequencyTable(table);
  EXPECT_EQ(CardFrequency(table, 4095), 130);
  EXPECT_EQ(CardFrequency(table, 0), 0);
}

// The high word carries the address bits from 7 up and the low word the seven below them, shifted
// up by nine: 0x12345 >> 7 is 0x0246, and 0x45 << 9 is 0x8A00. The nine bits left under the
// address are the fraction.
TEST(CardIoTest, AddressesEncodeForThePositionRegistersAndBack) {
  EXPECT_EQ(EncodeAddress(0x12345), (EncodedAddress{0x0246, 0x8A00}));
  EXPECT_EQ(EncodeAddress(0x3FFFF), (EncodedAddress{0x07FF, 0xFE00}));
  EXPECT_EQ(DecodeAddress(0x0246, 0x8A00), 0x12345u);
  EXPECT_EQ(DecodeAddress(0x07FF, 0xFE00), 0x3FFFFu);
  // The fraction of a position read back is dropped.
  EXPECT_EQ(DecodeAddress(0x0246, 0x8A00 | 0x1FF), 0x12345u);
}

TEST(CardIoTest, RegisterAccessesSelectTheRegisterBeforeTheData) {
  RecordingBus bus;
  uint16_t base = 0x220;
  CardIo card(bus, base);
  // Queued answers are handed out in the order of the reads, so these three belong to
  // ReadRegister8, ReadRegister16 and PeekCardByte in turn.
  bus.QueueRead(0x5A);
  bus.QueueRead(0x1234);
  bus.QueueRead(0x77);
  card.SelectVoice(5);
  card.WriteRegister8(CardRegister::kPanPosition, 7);
  card.WriteRegister16(CardRegister::kFrequencyControl, 276);
  EXPECT_EQ(card.ReadRegister8(CardRegister::kVoiceControlRead), 0x5A);
  EXPECT_EQ(card.ReadRegister16(CardRegister::kCurrentPositionHighRead), 0x1234);
  card.PokeCardByte(0x12345, 0xAB);
  EXPECT_EQ(card.PeekCardByte(0x0F0001), 0x77);
  // One line per register access, as the register map reads.
  // clang-format off
  EXPECT_EQ(bus.Log(), (std::vector<PortAccess>{
                           Out8(0x322, 5),
                           Out8(0x323, 0x0C), Out8(0x325, 7),
                           Out8(0x323, 0x01), Out16(0x324, 276),
                           Out8(0x323, 0x80), In8(0x325, 0x5A),
                           Out8(0x323, 0x8A), In16(0x324, 0x1234),
                           Out8(0x323, 0x43), Out16(0x324, 0x2345),
                           Out8(0x323, 0x44), Out8(0x325, 0x01),
                           Out8(0x327, 0xAB),
                           Out8(0x323, 0x43), Out16(0x324, 0x0001),
                           Out8(0x323, 0x44), Out8(0x325, 0x0F),
                           In8(0x327, 0x77),
                       }));
  // clang-format on
}

TEST(CardIoTest, DelaysReadTheBasePortSixTimesAndTheFixedPortSeven) {
  RecordingBus bus;
  uint16_t base = 0x240;
  CardIo card(bus, base);
  card.CardDelay();
  card.FixedPortDelay();
  std::vector<PortAccess> expected(6, In8(0x240, 0xFF));
  expected.insert(expected.end(), 7, In8(0x300, 0xFF));
  EXPECT_EQ(bus.Log(), expected);
}

// The constructor's body runs after the members are built, so the lock already refers to the bus
// when the reset takes it.
struct ResetRun {
  explicit ResetRun(uint16_t base) : card_port(base) {
    CardIo card(bus, card_port);
    ResetAndInitialiseCard(card, interrupts, frequencies);
  }
  RecordingBus bus;
  uint16_t card_port;
  RecordingLock interrupts{bus};
  FrequencyTable frequencies{};
};

TEST(CardResetTest, RunsWithInterruptsOffFromMixControl3ToMixControl0) {
  ResetRun run(0x220);
  const auto& log = run.bus.Log();
  // The number after the @ is how many accesses were logged by then, so disable@0 together with
  // the full log size means that no access fell outside the hold.
  EXPECT_EQ(run.interrupts.Events(), (std::vector<std::string>{"disable@0", "enable@" + std::to_string(log.size())}));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), Out8(0x220, 3));
  EXPECT_EQ(log.back(), Out8(0x220, 0));
  EXPECT_EQ(run.frequencies[428], 276);
}

TEST(CardResetTest, StopsAll32VoicesDownwardsThenSetsUp20Upwards) {
  ResetRun run(0x220);
  std::vector<int> selects;
  for (const PortAccess& a : run.bus.Log())
    if (a.port == 0x322 && a.direction == IoDirection::kWrite) selects.push_back(a.value);
  std::vector<int> expected;
  for (int v = 31; v >= 0; --v) expected.push_back(v);
  for (int v = 0; v < 20; ++v) expected.push_back(v);
  EXPECT_EQ(selects, expected);
}

TEST(CardResetTest, IsTheWholeSequenceInOrder) {
  ResetRun run(0x230);
  CardTraffic expected(0x230);
  // Register 0x4C gets 0 and 1 with a delay after each, but its 3 only after the 32 voices are
  // stopped. Registers 0x41, 0x49 and 0x8F are read both before and after that loop.
  expected.Mix(3).W8(0x4C, 0).Delay().W8(0x4C, 1).Delay();
  expected.W8(0x41, 0).W8(0x45, 0).W8(0x49, 0).W8(0x0E, 0xD3);
  expected.Add(In8(0x236, 0xFF)).R8(0x41).R8(0x49).R8(0x8F);
  for (int v = 31; v >= 0; --v) expected.Select(uint8_t(v)).W8(0x00, 3).W8(0x0D, 3);
  expected.R8(0x41).R8(0x49).R8(0x8F).W8(0x4C, 3);
  for (int v = 0; v < 20; ++v) expected.Select(uint8_t(v)).W8(0x06, 0x3F).W16(0x09, 0x4E20);
  expected.Mix(0);
  EXPECT_EQ(run.bus.Log(), expected.Accesses());
}

std::set<uint16_t> PortsOf(const RecordingBus& bus) {
  std::set<uint16_t> ports;
  for (const PortAccess& a : bus.Log()) ports.insert(a.port);
  return ports;
}

TEST(CardIoTest, CardPortMovesEveryCardPortButNotTheFixedDelayPort) {
  auto exercise = [](uint16_t base) {
    ResetRun run(base);
    CardIo card(run.bus, run.card_port);
    card.PokeCardByte(1, 2);
    card.PeekCardByte(1);
    card.WriteMixControl(1);
    card.FixedPortDelay();
    return PortsOf(run.bus);
  };
  const std::set<uint16_t> at_220 = exercise(0x220), at_240 = exercise(0x240);
  EXPECT_EQ(at_220, (std::set<uint16_t>{0x220, 0x226, 0x300, 0x322, 0x323, 0x324, 0x325, 0x327}));
  std::set<uint16_t> moved;
  // Going from 0x220 to 0x240 adds 0x20 to a card port, so 0x327 becomes 0x347; 0x300 is the one
  // address that stays.
  for (uint16_t port : at_220) moved.insert(port == 0x300 ? port : uint16_t(port + 0x20));
  EXPECT_EQ(at_240, moved);
}

}  // namespace
}  // namespace mireldan
