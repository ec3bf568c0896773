#pragma once
// The card's ports (offsets from its base) and the synthesiser's register
// numbers. A register is read at its write number + 0x80. The player keeps
// the same map under the same names in player/card_io.h, as neither may
// include the other; tests/gf1/register_map_test.cpp holds the two equal.
#include <array>
#include <cstdint>

namespace mireldan::gf1 {

enum class CardPortOffset : uint16_t {
  kMixControl = 0x000,  // write: mix control; read: open bus
  kInterruptStatus = 0x006,
  kVoiceSelect = 0x102,
  kRegisterSelect = 0x103,
  kDataWord = 0x104,  // a byte access here latches the low byte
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
  kActiveVoices = 0x0E,  // global, although it sits among the voice registers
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
  kInterruptSource = 0x8F,  // read only
};

inline constexpr uint8_t kReadOffset = 0x80;
inline constexpr uint8_t kVoiceCount = 32;

// 16-bit registers are completed by the data word (or the high byte after a
// latched low byte); all others take the data high byte alone.
inline constexpr std::array<bool, 128> kWordRegister = [] {
  std::array<bool, 128> word{};
  for (CardRegister reg :
       {CardRegister::kFrequencyControl, CardRegister::kLoopStartHigh, CardRegister::kLoopStartLow,
        CardRegister::kEndHigh, CardRegister::kEndLow, CardRegister::kCurrentVolume, CardRegister::kCurrentPositionHigh,
        CardRegister::kCurrentPositionLow, CardRegister::kCardMemoryAddressLow})
    word[static_cast<uint8_t>(reg)] = true;
  word[0x42] = true;  // DMA start address, accepted and ignored
  return word;
}();

// Bits of voice control (0x00) and volume ramp control (0x0D); the two share
// their layout but for bit 2.
enum class ControlBit : uint8_t {
  kStopped = 0x01,     // status, set by the chip at a boundary or on a stop request
  kStop = 0x02,        // stop request
  kSixteenBit = 0x04,  // voice control: 16-bit data
  kRollover = 0x04,    // ramp control: the voice runs on past its end
  kLoop = 0x08,
  kBidirectional = 0x10,
  kIrqEnable = 0x20,
  kDecreasing = 0x40,  // direction, flipped by the chip in bidirectional loops
  kIrqPending = 0x80,
};

constexpr uint8_t Bits(ControlBit bit) { return static_cast<uint8_t>(bit); }
constexpr bool Has(uint8_t control, ControlBit bit) { return (control & Bits(bit)) != 0; }
// Either stop bit halts the voice (or ramp).
constexpr bool Halted(uint8_t control) {
  return (control & (Bits(ControlBit::kStopped) | Bits(ControlBit::kStop))) != 0;
}

}  // namespace mireldan::gf1
