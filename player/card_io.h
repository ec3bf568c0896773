#pragma once
// The card's ports and the synthesiser register operations built on them.
// Every card access of the player goes through here. The emulated card keeps
// these ports and registers under the same names, and the same base and
// memory size, in platform/gf1, which the player may not include; a test
// holds the two equal.
#include <cstdint>

#include "platform/ports.h"

namespace mireldan {

inline constexpr uint16_t kDefaultCardPort = 0x220;
// Read only as a delay; it sits at this address whatever the card's base.
inline constexpr uint16_t kFixedDelayPort = 0x300;
// The card decodes 20 address bits.
inline constexpr uint32_t kCardMemoryBytes = 0x100000;
// The voices the reset makes active.
inline constexpr uint8_t kActiveCardVoices = 20;

enum class CardPortOffset : uint16_t {
  kMixControl = 0x000,  // write: mix control; read: a delay
  kInterruptStatus = 0x006,
  kVoiceSelect = 0x102,
  kRegisterSelect = 0x103,
  kDataWord = 0x104,
  kDataHigh = 0x105,
  kCardMemoryData = 0x107,
};

enum class CardRegister : uint8_t {
  kVoiceControl = 0x00,
  kFrequencyControl = 0x01,
  kLoopStartHigh = 0x02,
  kLoopStartLow = 0x03,
  kEndHigh = 0x04,
  kEndLow = 0x05,
  kVolumeRampRate = 0x06,
  kVolumeRampStart = 0x07,
  kVolumeRampEnd = 0x08,
  kCurrentVolume = 0x09,
  kCurrentPositionHigh = 0x0A,
  kCurrentPositionLow = 0x0B,
  kPanPosition = 0x0C,
  kVolumeRampControl = 0x0D,
  kActiveVoices = 0x0E,
  kDmaControl = 0x41,
  kCardMemoryAddressLow = 0x43,
  kCardMemoryAddressHigh = 0x44,
  kTimerControl = 0x45,
  kSamplingControl = 0x49,
  kReset = 0x4C,
  kVoiceControlRead = 0x80,
  kCurrentVolumeRead = 0x89,
  kCurrentPositionHighRead = 0x8A,
  kCurrentPositionLowRead = 0x8B,
  kVolumeRampControlRead = 0x8D,
  kInterruptSource = 0x8F,
};

// Values of the voice control register.
inline constexpr uint8_t kVoiceStop = 3;
inline constexpr uint8_t kVoicePlayOnce = 0;
inline constexpr uint8_t kVoiceLoop = 8;
// Values of the volume ramp control register.
inline constexpr uint8_t kRampStop = 3;
inline constexpr uint8_t kRampUp = 0;
inline constexpr uint8_t kRampDown = 0x40;

// A card-memory address as the voice position registers hold it.
struct EncodedAddress {
  uint16_t high;  // address bits 19..7 in bits 12..0
  uint16_t low;   // address bits 6..0 in bits 15..9, no fraction
  bool operator==(const EncodedAddress&) const = default;
};

constexpr EncodedAddress EncodeAddress(uint32_t address) {
  return {static_cast<uint16_t>(address >> 7), static_cast<uint16_t>((address & 0x7F) << 9)};
}

// The fraction in bits 8..0 of the low word is dropped.
constexpr uint32_t DecodeAddress(uint16_t high, uint16_t low) { return uint32_t{high} << 7 | low >> 9; }

class CardIo {
 public:
  // card_port is read at every access, so a new base takes effect at once.
  CardIo(PortIo& ports, const uint16_t& card_port) : ports_(ports), card_port_(card_port) {}

  void SelectVoice(uint8_t voice);
  void WriteRegister8(CardRegister r, uint8_t value);
  void WriteRegister16(CardRegister r, uint16_t value);
  uint8_t ReadRegister8(CardRegister r);
  uint16_t ReadRegister16(CardRegister r);
  // A voice address register pair (high, then low).
  void WriteAddress(CardRegister high, CardRegister low, uint32_t address);
  void CardDelay();
  // The longer delay of a voice stop: reads of the fixed port.
  void FixedPortDelay();
  void WriteMixControl(uint8_t value);
  uint8_t ReadInterruptStatus();
  void PokeCardByte(uint32_t address, uint8_t value);
  // PokeCardByte for each byte in turn, or one block where the ports take it.
  void PokeCardBytes(uint32_t address, const uint8_t* bytes, uint32_t count);
  uint8_t PeekCardByte(uint32_t address);

 private:
  uint16_t Port(CardPortOffset offset) const { return static_cast<uint16_t>(card_port_ + uint16_t(offset)); }
  void SetCardMemoryAddress(uint32_t address);

  PortIo& ports_;
  const uint16_t& card_port_;
};

}  // namespace mireldan
