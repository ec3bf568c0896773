// Sample memory through registers 0x43/0x44 and port 0x107: 1 MiB, 20-bit
// addresses, no auto-increment.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

TEST(MemoryTest, PokeAndPeekRoundTripAcrossBanks) {
  constexpr std::array<uint32_t, 10> kAddresses = {0x00000, 0x0FFFF, 0x10000, 0x1FFFF, 0x20000,
                                                   0x3FFFF, 0x40000, 0x7FFFF, 0x80000, 0xFFFFF};
  CardPorts ports;
  for (size_t i = 0; i < kAddresses.size(); ++i) ports.Poke(kAddresses[i], static_cast<uint8_t>(0xA0 + i));
  for (size_t i = 0; i < kAddresses.size(); ++i) EXPECT_EQ(ports.Peek(kAddresses[i]), 0xA0 + i) << std::hex << kAddresses[i];
}

// Register 0x44 decodes address bits 19..16 only: higher bits alias.
TEST(MemoryTest, BitsAboveNineteenAreIgnored) {
  constexpr std::array<std::pair<uint32_t, uint32_t>, 3> kAliases = {
      {{0x100000, 0x00000}, {0xFABCDE, 0xABCDE}, {0x1FFFFF, 0xFFFFF}}};
  CardPorts ports;
  for (const auto& [written, read] : kAliases) {
    ports.Poke(written, 0x5A);
    EXPECT_EQ(ports.Peek(read), 0x5A) << std::hex << written;
    ports.Poke(read, 0x00);
  }
}

// Each access moves one byte at the address set, without incrementing it.
TEST(MemoryTest, DataPortDoesNotIncrement) {
  CardPorts ports;
  ports.Poke(0x12345, 1);
  ports.bus.Out8(0x220 + 0x107, 2);
  EXPECT_EQ(ports.Peek(0x12345), 2);
  EXPECT_EQ(ports.Peek(0x12346), 0);
}

}  // namespace
}  // namespace mireldan::gf1
