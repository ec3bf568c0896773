// Sample memory as the player reaches it, PokeCardByte and PeekCardByte over
// the bus: 1 MiB, 20-bit addresses, no auto-increment.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "player/card_io.h"
#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

class MemoryTest : public testing::Test {
 protected:
  CardPorts ports;
  uint16_t base = Card::kDefaultBase;
  CardIo io{ports.bus, base};
};

// A distinct byte for each address written, so that two addresses which
// alias read back the later one.
uint8_t Marker(uint32_t address) { return static_cast<uint8_t>(address >> 16 ^ address ^ 0xA5); }

// Both sides of every 64 KiB boundary and the top byte: any address bit the
// card dropped would make two of them the same byte.
TEST_F(MemoryTest, PokeAndPeekRoundTripAtEveryBankEdge) {
  std::vector<uint32_t> addresses = {0x00000, 0xFFFFF};
  for (uint32_t edge = 0x10000; edge < 0x100000; edge += 0x10000) {
    addresses.push_back(edge - 1);
    addresses.push_back(edge);
  }
  for (uint32_t address : addresses) io.PokeCardByte(address, Marker(address));
  for (uint32_t address : addresses) EXPECT_EQ(io.PeekCardByte(address), Marker(address)) << std::hex << address;
}

// Register 0x44 takes address bits 23..16, the card decodes 19..16 of them.
TEST_F(MemoryTest, BitsAboveNineteenAreIgnored) {
  const std::vector<std::pair<uint32_t, uint32_t>> aliases = {
      {0x100000, 0x00000}, {0xFABCDE, 0xABCDE}, {0x1FFFFF, 0xFFFFF}, {0xF0FFFF, 0x0FFFF}};
  for (const auto& [written, read] : aliases) {
    io.PokeCardByte(written, 0x5A);
    EXPECT_EQ(io.PeekCardByte(read), 0x5A) << std::hex << written;
    EXPECT_EQ(io.PeekCardByte(written), 0x5A) << std::hex << written;
    io.PokeCardByte(read, 0x00);
  }
}

// Each access moves one byte at the address set, without incrementing it.
TEST_F(MemoryTest, DataPortDoesNotIncrement) {
  io.PokeCardByte(0x12345, 1);
  ports.bus.Out8(base + 0x107, 2);
  EXPECT_EQ(ports.bus.In8(base + 0x107), 2);
  EXPECT_EQ(io.PeekCardByte(0x12345), 2);
  EXPECT_EQ(io.PeekCardByte(0x12346), 0);
}

// The top point's partner in interpolation is address 0: a voice parked on
// the top byte halfway to the next sounds the mean of the two.
TEST_F(MemoryTest, TopOfMemoryInterpolatesTowardsAddressZero) {
  ports.Run();
  io.PokeCardByte(0xFFFFF, 0);
  io.PokeCardByte(0x00000, 100);
  ports.SetUpVoice(0, 0xFFFFF, 0xFFFFF, 0, 0xFFF0, 0);
  EXPECT_EQ(ports.Render(1)[0].left, 0);
  ports.Write16(CardRegister::kCurrentPositionLow, 0xFE00 | 256);
  const double half = ports.Render(1)[0].left;
  io.PokeCardByte(0xFFFFF, 100);
  ports.Write16(CardRegister::kCurrentPositionLow, 0xFE00);
  EXPECT_NEAR(half, ports.Render(1)[0].left / 2, 1);
}

}  // namespace
}  // namespace mireldan::gf1
