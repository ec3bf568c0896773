// The player (player/card_io.h) and the emulated card (platform/gf1) each
// keep the card's ports and register numbers, as neither may include the
// other: the two maps must name the same registers with the same numbers,
// those of the card's published register set.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/gf1/card.h"
#include "platform/gf1/registers.h"
#include "platform/gf1/sample_memory.h"
#include "player/card_io.h"

namespace mireldan {
namespace {

using Enumerators = std::map<std::string, unsigned>;

// The enumerators of `enum class name` in a source file, as written there:
// what either side adds without the other shows up here.
Enumerators ReadEnum(const std::string& file, const std::string& name) {
  std::ifstream in(std::string(MIRELDAN_SOURCE_DIR) + "/" + file);
  EXPECT_TRUE(in) << file;
  // The body between the braces after "enum class NAME", comments dropped.
  std::string body;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find("//"));
    if (!inside) {
      inside = line.find("enum class " + name + " ") != std::string::npos && line.find('{') != std::string::npos;
      continue;
    }
    if (line.find('}') != std::string::npos) break;
    body += line + ',';
  }
  if (!inside) {
    ADD_FAILURE() << "no enum class " << name << " in " << file;
    return {};
  }
  // "kName = 0x12," entries.
  Enumerators found;
  std::istringstream entries(body);
  for (std::string entry; std::getline(entries, entry, ',');) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    std::istringstream left(entry.substr(0, equals));
    std::string enumerator;
    left >> enumerator;
    found[enumerator] = static_cast<unsigned>(std::stoul(entry.substr(equals + 1), nullptr, 0));
  }
  return found;
}

struct RegisterRow {
  const char* name;
  unsigned number;
  CardRegister player;
  gf1::CardRegister card;
};

struct PortRow {
  const char* name;
  unsigned offset;
  CardPortOffset player;
  gf1::CardPortOffset card;
};

#define REGISTER(name, number) \
  { #name, number, CardRegister::name, gf1::CardRegister::name }
#define PORT(name, offset) \
  { #name, offset, CardPortOffset::name, gf1::CardPortOffset::name }

// The card's register set as its documentation numbers it.
const RegisterRow kRegisters[] = {
    REGISTER(kVoiceControl, 0x00),
    REGISTER(kFrequencyControl, 0x01),
    REGISTER(kLoopStartHigh, 0x02),
    REGISTER(kLoopStartLow, 0x03),
    REGISTER(kEndHigh, 0x04),
    REGISTER(kEndLow, 0x05),
    REGISTER(kVolumeRampRate, 0x06),
    REGISTER(kVolumeRampStart, 0x07),
    REGISTER(kVolumeRampEnd, 0x08),
    REGISTER(kCurrentVolume, 0x09),
    REGISTER(kCurrentPositionHigh, 0x0A),
    REGISTER(kCurrentPositionLow, 0x0B),
    REGISTER(kPanPosition, 0x0C),
    REGISTER(kVolumeRampControl, 0x0D),
    REGISTER(kActiveVoices, 0x0E),
    REGISTER(kDmaControl, 0x41),
    REGISTER(kCardMemoryAddressLow, 0x43),
    REGISTER(kCardMemoryAddressHigh, 0x44),
    REGISTER(kTimerControl, 0x45),
    REGISTER(kSamplingControl, 0x49),
    REGISTER(kReset, 0x4C),
    REGISTER(kVoiceControlRead, 0x80),
    REGISTER(kCurrentVolumeRead, 0x89),
    REGISTER(kCurrentPositionHighRead, 0x8A),
    REGISTER(kCurrentPositionLowRead, 0x8B),
    REGISTER(kVolumeRampControlRead, 0x8D),
    REGISTER(kInterruptSource, 0x8F),
};

const PortRow kPorts[] = {
    PORT(kMixControl, 0x000), PORT(kInterruptStatus, 0x006), PORT(kVoiceSelect, 0x102),    PORT(kRegisterSelect, 0x103),
    PORT(kDataWord, 0x104),   PORT(kDataHigh, 0x105),        PORT(kCardMemoryData, 0x107),
};

#undef REGISTER
#undef PORT

Enumerators RegisterNumbers() {
  Enumerators named;
  for (const RegisterRow& row : kRegisters) named[row.name] = row.number;
  return named;
}

Enumerators PortOffsets() {
  Enumerators named;
  for (const PortRow& row : kPorts) named[row.name] = row.offset;
  return named;
}

TEST(RegisterMapTest, PlayerAndCardNumberEveryRegisterAsTheCardDoes) {
  for (const RegisterRow& row : kRegisters) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<unsigned>(row.player), row.number);
    EXPECT_EQ(static_cast<unsigned>(row.card), row.number);
  }
  for (const PortRow& row : kPorts) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<unsigned>(row.player), row.offset);
    EXPECT_EQ(static_cast<unsigned>(row.card), row.offset);
  }
}

// Neither side names a register or port the other lacks.
TEST(RegisterMapTest, PlayerAndCardNameTheSameRegistersAndPorts) {
  const Enumerators registers = RegisterNumbers(), ports = PortOffsets();
  EXPECT_EQ(ReadEnum("player/card_io.h", "CardRegister"), registers);
  EXPECT_EQ(ReadEnum("platform/gf1/registers.h", "CardRegister"), registers);
  EXPECT_EQ(ReadEnum("player/card_io.h", "CardPortOffset"), ports);
  EXPECT_EQ(ReadEnum("platform/gf1/registers.h", "CardPortOffset"), ports);
}

TEST(RegisterMapTest, PlayerAndCardAgreeOnTheDefaultBaseAndTheMemorySize) {
  EXPECT_EQ(kDefaultCardPort, 0x220);
  EXPECT_EQ(gf1::Card::kDefaultBase, 0x220);
  EXPECT_EQ(kCardMemoryBytes, 1u << 20);  // 20 address bits
  EXPECT_EQ(gf1::SampleMemory::kSizeBytes, 1u << 20);
}

}  // namespace
}  // namespace mireldan
